// test-label: peer
// The media-server messages against a Python module written from their wire
// tables (testing/peers/media_pdu.py): the worked examples byte for byte,
// every type from our writers through the module's parser and builder back
// to our readers, and the same verdict on every cut of a message.
#include "transport/media/QvPduFormat.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <sstream>

#include "testing/QvHexText.h"
#include "testing/transport/MediaPduModule.h"
#include "transport/media/CQosControlPdu.h"
#include "transport/media/CQvAudioCommandAckPdu.h"
#include "transport/media/CQvAudioCommandPdu.h"
#include "transport/media/CQvJoinConferenceRequestPdu.h"
#include "transport/media/CQvJoinConferenceResponsePdu.h"
#include "transport/media/CQvKeepAliveRequestPdu.h"
#include "transport/media/CQvKeepAliveResponsePdu.h"
#include "transport/media/CQvLeaveConferenceRequestPdu.h"
#include "transport/media/CQvLeaveConferenceResponsePdu.h"
#include "transport/media/CQvNetworkQosPdu.h"
#include "transport/media/CQvP2PBindPdu.h"
#include "transport/media/CQvP2PBindResponsePdu.h"
#include "transport/media/CQvP2PSwitch.h"
#include "transport/media/CQvQualityPdu.h"
#include "transport/media/CQvTypeOnlyPdu.h"
#include "transport/media/CQvVideoCommandPdu.h"
#include "transport/media/CQvVideoDataRtcpPdu.h"
#include "transport/media/CQvVideoDataRtpPdu.h"

namespace {

using qvtest::Hex;
using qvtest::Unhex;

// The explicit length keeps zero bytes, which nearly any message contains; a plain C string would
// end at the first one.
std::string Bytes(const QvByteBuffer& buffer) {
  return std::string(buffer.Data(), buffer.Length());
}

// Fields as the Python module prints them: "name=value" in table order.
class Fields {
 public:
  // Returns the object, so that calls can be chained into one line of fields. Narrower integers
  // widen to 64 bits first, so an 8-bit value prints as a number and not as a character.
  Fields& operator()(const char* name, uint64_t value) { return Add(name, std::to_string(value)); }
  // Bytes are shown as hex, so a blank or an equals sign in a random text cannot break the line,
  // which Assemble splits at blanks.
  Fields& Text(const char* name, const std::string& bytes) { return Add(name, Hex(bytes)); }
  // Joins the columns of a row with ':' and the rows with ';', so {1, 2, 3} and {4, 5, 6} become
  // 1:2:3;4:5:6. The ';' is added only when something has been written before it; that works
  // because rows here have three or four columns and so write at least their colons, even when the
  // texts are empty.
  Fields& List(const char* name, const std::vector<std::vector<std::string>>& entries) {
    std::string value;
    for (const auto& entry : entries) {
      if (!value.empty()) value += ";";
      for (size_t i = 0; i < entry.size(); ++i) value += (i ? ":" : "") + entry[i];
    }
    return Add(name, value);
  }
  std::string str() const { return text_; }

 private:
  // The blank goes in front of each field but the first, so the line has none at its ends; the
  // tests compare whole lines, where one extra blank would count as a difference.
  Fields& Add(const char* name, const std::string& value) {
    text_ += (text_.empty() ? "" : " ") + std::string(name) + "=" + value;
    return *this;
  }
  std::string text_;
};

// One message type: a random message written by our writer (with the fields
// the module must read from it), and our reader's view of some bytes (null
// for the types the client only writes).
struct Codec {
  // Names the type in failure messages; the tests do not look a codec up by it.
  uint16_t type;
  // Takes the random source, the variant (0 to 2) and the fields to fill in. An empty result means
  // that the client has no writer for the type, and the caller then builds the bytes from the
  // fields with Assemble.
  std::function<std::string(std::mt19937&, int, Fields*)> make;
  // Returns the fields in the same text form that make fills in, so the two can be compared as
  // strings. It is null for types 3, 5 and 7, so a caller has to test it before the call.
  std::function<std::optional<std::string>(const std::string&)> read;
};

// Text lengths by variant: empty, the largest, short.
std::string RandomText(std::mt19937& random, int variant) {
  // The short length is 1 to 40 bytes, so variant 2 is not a second empty case.
  const size_t length = variant == 0 ? 0 : variant == 1 ? kQvPduMaxField : random() % 40 + 1;
  std::string text(length, '\0');
  // Any byte value can come up, zero and those from 0x80 included, so code that stops at a zero or
  // treats bytes as signed would be noticed.
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

// Draws 64 bits and keeps as many low ones as T holds. The standard distribution is not defined
// for 8-bit types, so the narrowing has to come after the draw.
template <typename T>
T Random(std::mt19937& random) {
  return static_cast<T>(std::uniform_int_distribution<uint64_t>()(random));
}

// Runs our reader over bytes; the fields it read, or nothing when it failed.
template <typename Pdu, typename Show>
std::optional<std::string> ReadWith(const std::string& bytes, Show show) {
  QvByteBuffer buffer(bytes.data(), bytes.size(), true);
  Pdu pdu;
  // Some message classes take a name after the buffer and others take the buffer alone. The choice
  // is made at compile time, so only the call that fits Pdu is compiled for it.
  if constexpr (std::is_invocable_r_v<bool, decltype(&Pdu::StreamFrom), Pdu&, QvByteBuffer&, const char*>) {
    if (!pdu.StreamFrom(buffer, "test")) return std::nullopt;
  } else {
    if (!pdu.StreamFrom(buffer)) return std::nullopt;
  }
  // Reached only after a successful read, so whatever a failed read left in pdu is not shown.
  return show(pdu).str();
}

// The texts become hex, so a ':' or ';' inside an address cannot be taken for a separator of the
// list.
std::vector<std::vector<std::string>> AddressRows(const std::vector<CQvAddressInfo>& entries) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& e : entries) rows.push_back({Hex(e.m_strFirst), Hex(e.m_strLocalAddress), Hex(e.m_strPublicAddress)});
  return rows;
}

// Puts the columns in wire order. The expected text and the text of what was read both come from
// here, so a difference between them is one of values and not of formatting.
std::vector<std::vector<std::string>> QualityRows(const std::vector<CQvQuality>& entries) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& e : entries)
    rows.push_back({std::to_string(e.m_nValue), std::to_string(e.m_nFirst), std::to_string(e.m_nSecond),
                    std::to_string(e.m_nThird)});
  return rows;
}

// The command type decides which field follows: 3 has the roster list, 1, 2 and 4 to 6 have a
// value, and others, such as 0, 7 and 8, end after the command type. It gives both the expected
// text and the text of what was read.
Fields ShowAudioCommand(const CQvAudioCommandPdu& p) {
  Fields f;
  f("type", p.m_nType)("sequence", p.m_nSequence)("command_type", p.m_nCommandType);
  if (p.m_nCommandType == 3) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& r : p.m_rosters)
      rows.push_back({std::to_string(r.m_nId), std::to_string(r.m_nState), std::to_string(r.m_nFlag)});
    // Added even when the roster is empty, so an empty list still shows as a field without a
    // value.
    f.List("rosters", rows);
  } else if (p.m_nCommandType == 1 || p.m_nCommandType == 2 || (p.m_nCommandType >= 4 && p.m_nCommandType <= 6)) {
    f("value", p.m_nValue);
  }
  return f;
}

// Builds the table that the last two tests run through. In each entry make draws the values,
// writes the message and notes the values as text, while read parses bytes and prints the same
// names. Names and their order must be the same in make, in read and in the module's output, since
// whole lines are compared. The lambdas hold no references to locals of this function, so the
// codecs can outlive the call.
std::vector<Codec> Codecs() {
  std::vector<Codec> codecs;
  // Keep-alive request. The version is expected as a fixed 14, because the writer takes none as an
  // argument.
  codecs.push_back({1,
                    [](std::mt19937& r, int v, Fields* f) {
                      // Far less than the 65,535 text bytes of variant 1, so the writers are also
                      // tried beyond the size given here.
                      QvByteBuffer b(64);
                      auto conf = Random<uint32_t>(r);
                      auto id = RandomText(r, v);
                      // Declarators of one declaration are evaluated left to right, so the seed
                      // decides which value each name gets. Drawn as arguments of one call, their
                      // order would be left to the compiler.
                      auto s = Random<uint32_t>(r), rc = Random<uint32_t>(r), d = Random<uint32_t>(r);
                      auto ts = Random<uint64_t>(r);
                      // The "t" has no place in the message: the worked examples pass "UDP" or
                      // "TCP" here and their hex shows neither. The last argument is the flag
                      // byte, which is not among the expected fields because the client's reader
                      // leaves it unread.
                      CQvKeepAliveRequestPdu::StreamTo(b, "t", conf, id, s, rc, d, ts, Random<uint8_t>(r));
                      (*f)("type", 1)("version", 14)("conf_id", conf).Text("id", id)("sent", s)("received", rc)(
                          "dropped", d)("timestamp", ts);
                      return Bytes(b);
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvKeepAliveRequestPdu>(bytes, [](const CQvKeepAliveRequestPdu& p) {
                        return Fields()("type", p.m_nType)("version", p.m_nVersion)("conf_id", p.m_nConfId)
                            .Text("id", p.m_strId)("sent", p.m_nSent)("received", p.m_nReceived)(
                                "dropped", p.m_nDropped)("timestamp", p.m_nTimestamp);
                      });
                    }});
  // Keep-alive response. Unlike in the request, a result stands before the version, and the final
  // flag byte is read and compared.
  codecs.push_back({2,
                    [](std::mt19937& r, int v, Fields* f) {
                      QvByteBuffer b(64);
                      auto result = Random<uint16_t>(r);
                      auto conf = Random<uint32_t>(r);
                      auto id = RandomText(r, v);
                      auto s = Random<uint32_t>(r), rc = Random<uint32_t>(r), d = Random<uint32_t>(r);
                      auto ts = Random<uint64_t>(r);
                      auto flag = Random<uint8_t>(r);
                      CQvKeepAliveResponsePdu::StreamTo(b, "t", result, conf, id, s, rc, d, ts, flag);
                      (*f)("type", 2)("result", result)("version", 14)("conf_id", conf).Text("id", id)("sent", s)(
                          "received", rc)("dropped", d)("timestamp", ts)("flag", flag);
                      return Bytes(b);
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvKeepAliveResponsePdu>(bytes, [](const CQvKeepAliveResponsePdu& p) {
                        return Fields()("type", p.m_nType)("result", p.m_nResult)("version", p.m_nVersion)(
                                   "conf_id", p.m_nConfId)
                            .Text("id", p.m_strId)("sent", p.m_nSent)("received", p.m_nReceived)(
                                "dropped", p.m_nDropped)("timestamp", p.m_nTimestamp)("flag", p.m_nFlag);
                      });
                    }});
  // Join request. Its three texts share the variant, so the long one is 3 * 65,535 bytes of text
  // and 20 bytes of other fields and counts, 196,625 in all.
  codecs.push_back({3,
                    [](std::mt19937& r, int v, Fields* f) {
                      QvByteBuffer b(64);
                      auto conf = Random<uint32_t>(r);
                      auto id = RandomText(r, v), auth = RandomText(r, v), sdp = RandomText(r, v);
                      auto type = Random<uint16_t>(r);
                      auto seq = Random<uint32_t>(r);
                      CQvJoinConferenceRequestPdu::StreamTo(b, conf, id, auth, type, seq, "t", sdp);
                      (*f)("type", 3)("version", 14)("conf_id", conf).Text("roster_id", id).Text("authorization", auth)(
                           "connection_type", type)("sequence", seq)
                          .Text("sdp", sdp);
                      return Bytes(b);
                    },
                    nullptr});
  // Join response. The version is random and not 14, so the reader must return what stands in the
  // message and not the client's own version.
  codecs.push_back({4,
                    [](std::mt19937& r, int v, Fields* f) {
                      // The client only reads type 4: the module's builder writes it.
                      (*f)("type", 4)("result", Random<uint16_t>(r))("version", Random<uint16_t>(r))(
                          "conf_id", Random<uint32_t>(r))
                          .Text("id", RandomText(r, v))
                          .Text("second", RandomText(r, v))("connection_type", Random<uint16_t>(r))(
                              "sequence", Random<uint32_t>(r))
                          .Text("public_address", RandomText(r, v));
                      // The empty string makes the tests build the bytes with Assemble, from the
                      // fields in the order noted above.
                      return std::string();
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvJoinConferenceResponsePdu>(bytes, [](const CQvJoinConferenceResponsePdu& p) {
                        return Fields()("type", p.m_nType)("result", p.m_nResult)("version", p.m_nVersion)(
                                   "conf_id", p.m_nConfId)
                            .Text("id", p.m_strId)
                            .Text("second", p.m_strSecond)("connection_type", p.m_nConnectionType)(
                                "sequence", p.m_nSequence)
                            .Text("public_address", p.m_strPublicAddress);
                      });
                    }});
  // Leave request: like the join request up to the roster id, then only the connection type.
  codecs.push_back({5,
                    [](std::mt19937& r, int v, Fields* f) {
                      QvByteBuffer b(64);
                      auto conf = Random<uint32_t>(r);
                      auto id = RandomText(r, v);
                      auto type = Random<uint16_t>(r);
                      CQvLeaveConferenceRequestPdu::StreamTo(b, conf, id, type, "t");
                      (*f)("type", 5)("version", 14)("conf_id", conf).Text("roster_id", id)("connection_type", type);
                      return Bytes(b);
                    },
                    nullptr});
  // Leave response. It has one text where the join response has three, and the connection type
  // ends it.
  codecs.push_back({6,
                    [](std::mt19937& r, int v, Fields* f) {
                      (*f)("type", 6)("result", Random<uint16_t>(r))("version", Random<uint16_t>(r))(
                          "conf_id", Random<uint32_t>(r))
                          .Text("id", RandomText(r, v))("connection_type", Random<uint16_t>(r));
                      return std::string();
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvLeaveConferenceResponsePdu>(
                          bytes, [](const CQvLeaveConferenceResponsePdu& p) {
                            return Fields()("type", p.m_nType)("result", p.m_nResult)("version", p.m_nVersion)(
                                       "conf_id", p.m_nConfId)
                                .Text("id", p.m_strId)("connection_type", p.m_nConnectionType);
                          });
                    }});
  // Video command. Its bytes have no count in front, so the end of the message is the end of the
  // command; the long variant is 2 + 65,535 bytes.
  codecs.push_back({7,
                    [](std::mt19937& r, int v, Fields* f) {
                      QvByteBuffer b(64);
                      auto command = RandomText(r, v);
                      CQvVideoCommandPdu::StreamTo(b, command.data(), command.size());
                      (*f)("type", 7).Text("command", command);
                      return Bytes(b);
                    },
                    nullptr});
  // Video RTP data. This uses the overload that takes the whole feed information, so sequence and
  // tick vary as well; the overload that takes only the flags leaves both at 0 and is covered by
  // the worked examples.
  codecs.push_back({8,
                    [](std::mt19937& r, int v, Fields* f) {
                      QvByteBuffer b(64);
                      CQvNetFeedInfo feed;
                      feed.m_nSequence = Random<uint16_t>(r);
                      feed.m_nTick = Random<uint32_t>(r);
                      feed.m_nFlags = Random<uint8_t>(r);
                      auto payload = RandomText(r, v);
                      CQvVideoDataRtpPdu::StreamTo(b, feed, payload.data(), payload.size());
                      (*f)("type", 8)("sequence", feed.m_nSequence)("tick", feed.m_nTick)("flags", feed.m_nFlags)
                          .Text("payload", payload);
                      return Bytes(b);
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvVideoDataRtpPdu>(bytes, [](const CQvVideoDataRtpPdu& p) {
                        return Fields()("type", p.m_nType)("sequence", p.m_feed.m_nSequence)("tick", p.m_feed.m_nTick)(
                                   "flags", p.m_feed.m_nFlags)
                            .Text("payload", std::string(p.m_payload.begin(), p.m_payload.end()));
                      });
                    }});
  // Video RTCP data. The payload follows the type directly, with its count but without feed
  // information.
  codecs.push_back({9,
                    [](std::mt19937& r, int v, Fields* f) {
                      QvByteBuffer b(64);
                      auto payload = RandomText(r, v);
                      CQvVideoDataRtcpPdu::StreamTo(b, payload.data(), payload.size());
                      (*f)("type", 9).Text("payload", payload);
                      return Bytes(b);
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvVideoDataRtcpPdu>(bytes, [](const CQvVideoDataRtcpPdu& p) {
                        return Fields()("type", p.m_nType).Text("payload", std::string(p.m_payload.begin(), p.m_payload.end()));
                      });
                    }});
  // QoS control. The message object takes its payload from a buffer, so the random text is first
  // wrapped in one.
  codecs.push_back({12,
                    [](std::mt19937& r, int v, Fields* f) {
                      const std::string payload = RandomText(r, v);
                      QvByteBuffer source(payload.data(), payload.size()), b(16);
                      // Encode reports its success, so it is checked here; the message would
                      // otherwise only be missed later, when it is compared.
                      EXPECT_TRUE(CQosControlPdu(source).Encode(b));
                      (*f)("type", 12)("flag", 0).Text("payload", payload);
                      return Bytes(b);
                    },
                    [](const std::string& bytes) {
                      // The flag byte is not kept: the module's "flag" is what was written.
                      QvByteBuffer buffer(bytes.data(), bytes.size(), true);
                      // This class is read with Decode, which ReadWith does not call, so the same
                      // steps are written out here.
                      CQosControlPdu p;
                      // A typed empty optional, because the lambda's return type is deduced and
                      // both returns must have the same type; std::nullopt would not compile here.
                      if (!p.Decode(buffer)) return std::optional<std::string>();
                      return std::optional(Fields()("type", p.m_nType)("flag", 0).Text("payload", p.m_payload).str());
                    }});
  // Adds the codec of a message that is only its type. The outer lambda reaches codecs by
  // reference, as it is used only within this function; the inner ones copy what they need, as
  // they live on in the table.
  auto type_only = [&](uint16_t type, auto write, auto pdu) {
    codecs.push_back({type,
                      [type, write](std::mt19937&, int, Fields* f) {
                        QvByteBuffer b(4);
                        write(b);
                        (*f)("type", type);
                        return Bytes(b);
                      },
                      [pdu](const std::string& bytes) {
                        // Only the type of pdu is used. decltype of the bare name gives the class
                        // without the const of the captured copy, so ReadWith can create a fresh
                        // object and read into it.
                        return ReadWith<decltype(pdu)>(bytes, [](const auto& p) { return Fields()("type", p.m_nType); });
                      }});
  };
  // These messages have no fields to vary, so their three variants are the same 2 bytes.
  type_only(13, CQvVideoBindPdu::StreamTo, CQvVideoBindPdu());
  type_only(17, CQvP2PConnectRequestPdu::StreamTo, CQvP2PConnectRequestPdu());
  type_only(18, CQvP2PConnectResponsePdu::StreamTo, CQvP2PConnectResponsePdu());
  // Quality. The client can write this message as well as read it, so one class serves both
  // directions here.
  codecs.push_back({14,
                    [](std::mt19937& r, int v, Fields* f) {
                      QvByteBuffer b(64);
                      CQvQualityPdu pdu;
                      pdu.m_nValue = Random<uint32_t>(r);
                      // The long variant has 6,553 entries of 10 bytes, 65,530 bytes together, the
                      // most whole entries that fit into 65,535. The values inside the braces are
                      // drawn left to right, so the seed fixes them too.
                      for (int i = 0, n = v == 1 ? 6553 : v == 0 ? 0 : 3; i < n; ++i)
                        pdu.m_entries.push_back({Random<uint32_t>(r), Random<uint16_t>(r), Random<uint16_t>(r),
                                                 Random<uint16_t>(r)});
                      pdu.StreamTo(b);
                      (*f)("type", 14)("version", 14)("value", pdu.m_nValue).List("entries", QualityRows(pdu.m_entries));
                      return Bytes(b);
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvQualityPdu>(bytes, [](const CQvQualityPdu& p) {
                        return Fields()("type", p.m_nType)("version", p.m_nVersion)("value", p.m_nValue)
                            .List("entries", QualityRows(p.m_entries));
                      });
                    }});
  // Peer-to-peer bind: two counted texts, the local address before the public one. Both are random
  // bytes, so swapping them in the writer or the reader would show.
  codecs.push_back({15,
                    [](std::mt19937& r, int v, Fields* f) {
                      QvByteBuffer b(64);
                      auto local = RandomText(r, v), pub = RandomText(r, v);
                      CQvP2PBindPdu::StreamTo(b, local, pub);
                      (*f)("type", 15).Text("local_address", local).Text("public_address", pub);
                      return Bytes(b);
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvP2PBindPdu>(bytes, [](const CQvP2PBindPdu& p) {
                        return Fields()("type", p.m_nType)
                            .Text("local_address", p.m_strLocalAddress)
                            .Text("public_address", p.m_strPublicAddress);
                      });
                    }});
  // Peer-to-peer bind response: the list of address entries, then one flag byte for the whole
  // message.
  codecs.push_back({16,
                    [](std::mt19937& r, int v, Fields* f) {
                      QvByteBuffer b(64);
                      // The long and the short variant have two entries, so a reader that loses
                      // its place after the first one fails. In the long variant the six texts
                      // hold 6 * 65,535 = 393,210 bytes.
                      std::vector<CQvAddressInfo> entries(v == 0 ? 0 : 2);
                      for (auto& e : entries) {
                        e.m_strFirst = RandomText(r, v);
                        e.m_strLocalAddress = RandomText(r, v);
                        e.m_strPublicAddress = RandomText(r, v);
                      }
                      // Any byte value is drawn, so the flag has to come back as it was written
                      // and not reduced to 0 or 1.
                      auto self = Random<uint8_t>(r);
                      CQvP2PBindResponsePdu::StreamTo(b, entries, self);
                      (*f)("type", 16).List("entries", AddressRows(entries))("self_flag", self);
                      return Bytes(b);
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvP2PBindResponsePdu>(bytes, [](const CQvP2PBindResponsePdu& p) {
                        return Fields()("type", p.m_nType).List("entries", AddressRows(p.m_entries))(
                            "self_flag", p.m_nSelfFlag);
                      });
                    }});
  // Peer-to-peer switch. The variant is not used.
  codecs.push_back({19,
                    [](std::mt19937& r, int, Fields* f) {
                      QvByteBuffer b(4);
                      // Takes the lowest bit of one draw, so chance decides whether a variant is
                      // on or off.
                      const bool on = r() & 1;
                      CQvP2PSwitch::StreamTo(b, on);
                      (*f)("type", 19)("on", on ? 1 : 0);
                      return Bytes(b);
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvP2PSwitch>(
                          bytes, [](const CQvP2PSwitch& p) { return Fields()("type", p.m_nType)("on", p.m_nOn); });
                    }});
  // Network QoS: four 32-bit values after the type, 18 bytes in all, with no text for the variant
  // to change.
  codecs.push_back({21,
                    [](std::mt19937& r, int, Fields* f) {
                      QvByteBuffer b(32);
                      // Four independent draws, so two values that changed places between writer
                      // and reader would be noticed.
                      auto j = Random<uint32_t>(r), l = Random<uint32_t>(r), t = Random<uint32_t>(r),
                           rate = Random<uint32_t>(r);
                      CQvNetworkQosPdu::StreamTo(b, j, l, t, rate);
                      (*f)("type", 21)("jitter", j)("loss", l)("rtt", t)("receive_rate", rate);
                      return Bytes(b);
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvNetworkQosPdu>(bytes, [](const CQvNetworkQosPdu& p) {
                        return Fields()("type", p.m_nType)("jitter", p.m_nJitter)("loss", p.m_nLoss)("rtt", p.m_nRtt)(
                            "receive_rate", p.m_nReceiveRate);
                      });
                    }});
  // Audio command. What follows the command type depends on it, so this codec takes its fields
  // from ShowAudioCommand instead of listing them.
  codecs.push_back({202,
                    [](std::mt19937& r, int v, Fields* f) {
                      QvByteBuffer b(64);
                      CQvAudioCommandPdu pdu;
                      // ShowAudioCommand prints this member into the expected text, so it must
                      // hold 202; the worked examples have 00ca in their bytes without setting it.
                      pdu.m_nType = 202;
                      pdu.m_nSequence = Random<uint32_t>(r);
                      // Variants: the roster (empty or long), then every other command type in turn.
                      static int next_type = 0;
                      // The counter is static, so it lasts for the whole run and goes on from one
                      // test to the next. When the last two tests run in the order of this file,
                      // the first takes 0 and the second takes 1 and 2.
                      pdu.m_nCommandType = v < 2 ? 3 : static_cast<uint16_t>(next_type++ % 9);
                      // The draw has the width the value has on the wire, 2 bytes for types 1 and
                      // 2 and more for 4 to 6. A wider value here would be noted in full but
                      // written cut, and the comparison would fail.
                      if (pdu.m_nCommandType == 1 || pdu.m_nCommandType == 2) pdu.m_nValue = Random<uint16_t>(r);
                      if (pdu.m_nCommandType >= 4 && pdu.m_nCommandType <= 6) pdu.m_nValue = Random<uint32_t>(r);
                      // A roster of 300 needs both bytes of its count (0x012C). The masks keep the
                      // state within 0 to 3 and the flag within 0 to 1, because the two share one
                      // byte on the wire.
                      for (int i = 0, n = pdu.m_nCommandType == 3 && v == 1 ? 300 : 0; i < n; ++i)
                        pdu.m_rosters.push_back(
                            {Random<uint32_t>(r), static_cast<uint8_t>(r() & 3), static_cast<uint8_t>(r() & 1)});
                      pdu.StreamTo(b);
                      *f = ShowAudioCommand(pdu);
                      return Bytes(b);
                    },
                    [](const std::string& bytes) { return ReadWith<CQvAudioCommandPdu>(bytes, ShowAudioCommand); }});
  // Audio command acknowledgement: the type and the 32-bit sequence, 6 bytes.
  codecs.push_back({203,
                    [](std::mt19937& r, int, Fields* f) {
                      QvByteBuffer b(8);
                      auto seq = Random<uint32_t>(r);
                      CQvAudioCommandAckPdu::StreamTo(b, seq);
                      (*f)("type", 203)("sequence", seq);
                      return Bytes(b);
                    },
                    [](const std::string& bytes) {
                      return ReadWith<CQvAudioCommandAckPdu>(
                          bytes, [](const CQvAudioCommandAckPdu& p) { return Fields()("type", p.m_nType)("sequence", p.m_nSequence); });
                    }});
  return codecs;
}

// The bytes of a message the client only reads (types 4 and 6), from its
// fields, so that our readers and the module see the same input.
std::string Assemble(const std::string& fields) {
  QvByteBuffer b(64);
  // Extraction splits at blanks. The values are decimal numbers or hex, so no value contains one.
  std::istringstream words(fields);
  for (std::string word; words >> word;) {
    // A field without a value, such as an empty text, gives an empty string here and is then
    // written as a count of 0.
    const std::string name = word.substr(0, word.find('=')), value = word.substr(word.find('=') + 1);
    // The name alone decides the width: 2 bytes here, 4 in the next branch, and anything else is
    // taken for a hex text. The bytes come out in the order of the fields, so a numeric field with
    // a new name needs its own place in these branches.
    if (name == "type" || name == "result" || name == "version" || name == "connection_type") {
      b.WriteUInt16(static_cast<uint16_t>(std::stoul(value)));
    } else if (name == "conf_id" || name == "sequence") {
      b.WriteUInt32(static_cast<uint32_t>(std::stoul(value)));
    } else {
      // Writes the count and the bytes: the value 6162 becomes 00 02 61 62.
      WritePduText(b, Unhex(value));
    }
  }
  return Bytes(b);
}

// Holds the writers to fixed bytes, without the module or our readers in between, so an error that
// a writer and its reader have in common still shows.
TEST(QvPduFormatTest, WorkedExamplesByteForByte) {
  struct Example {
    const char* name;
    std::function<void(QvByteBuffer&)> write;
    const char* hex;
  };
  // Field by field the first hex is type 0001, version 000e, conference 000004d2 (1234), count
  // 0002 and 6162 (ab), then 5, 6 and 0 in 4 bytes each, 1000 in 8 bytes and the flag 00.
  const Example examples[] = {
      {"keep-alive request",
       [](QvByteBuffer& b) { CQvKeepAliveRequestPdu::StreamTo(b, "UDP", 1234, "ab", 5, 6, 0, 1000, 0); },
       "0001000e000004d20002616200000005000000060000000000000000000003e800"},
      {"join request", [](QvByteBuffer& b) { CQvJoinConferenceRequestPdu::StreamTo(b, 7, "r1", "", 36, 0, "TCP", ""); },
       "0003000e0000000700027231000000240000000000 00"},
      {"video rtp, one-byte form",
       [](QvByteBuffer& b) { CQvVideoDataRtpPdu::StreamTo(b, 1, "\xAA\xBB\xCC", 3); }, "0008000000000000010003aabbcc"},
      {"audio command",
       [](QvByteBuffer& b) {
         // After the type come the sequence 9 in 4 bytes, the command type 0001 and the value 2,
         // which takes only 2 bytes for this command type.
         CQvAudioCommandPdu pdu;
         pdu.m_nSequence = 9;
         pdu.m_nCommandType = 1;
         pdu.m_nValue = 2;
         pdu.StreamTo(b);
       },
       "00ca00000009 00010002"},
      {"audio command ack", [](QvByteBuffer& b) { CQvAudioCommandAckPdu::StreamTo(b, 9); }, "00cb00000009"},
      {"audio roster",
       [](QvByteBuffer& b) {
         CQvAudioCommandPdu pdu;
         pdu.m_nSequence = 4;
         pdu.m_nCommandType = 3;
         // An entry takes 5 bytes, the last of which holds state and flag together. {100, 2, 1}
         // becomes 00000064 and 06, the state 2 plus 4 for the flag; {101, 1, 0} becomes 00000065
         // and 01.
         pdu.m_rosters = {{100, 2, 1}, {101, 1, 0}};
         pdu.StreamTo(b);
       },
       "00ca000000040003000200000064060000006501"},
      {"network qos", [](QvByteBuffer& b) { CQvNetworkQosPdu::StreamTo(b, 20, 15, 80, 50000); },
       "0015000000140000000f000000500000c350"},
      {"video bind", [](QvByteBuffer& b) { CQvVideoBindPdu::StreamTo(b); }, "000d"},
  };
  for (const Example& example : examples) {
    // Each example gets a fresh buffer, so nothing of the one before it is compared.
    QvByteBuffer buffer(16);
    example.write(buffer);
    std::string want = example.hex;
    // Blanks in the expected hex only set groups apart for the eye; Hex is compared without them.
    std::erase(want, ' ');
    EXPECT_EQ(Hex(Bytes(buffer)), want) << example.name;
  }
  // The worked example's sizes: 33 and 22 bytes.
  QvByteBuffer keep_alive(8), join(8);
  CQvKeepAliveRequestPdu::StreamTo(keep_alive, "UDP", 1234, "ab", 5, 6, 0, 1000, 0);
  CQvJoinConferenceRequestPdu::StreamTo(join, 7, "r1", "", 36, 0, "TCP", "");
  // 2 type + 2 version + 4 conference + 2 count + 2 text + 3 * 4 counters + 8 timestamp + 1 flag =
  // 33.
  EXPECT_EQ(keep_alive.Length(), 33u);
  // 2 type + 2 version + 4 conference + 4 roster id with count + 2 empty authorization + 2
  // connection type + 4 sequence + 2 empty SDP = 22.
  EXPECT_EQ(join.Length(), 22u);
}

TEST(QvPduFormatTest, ReadingTheWorkedExamples) {
  // A keep-alive response without its final flag byte still reads.
  QvByteBuffer response(64);
  CQvKeepAliveResponsePdu::StreamTo(response, "UDP", 0, 1234, "ab", 1, 2, 3, 1000, 7);
  // The whole response has 35 bytes, two more than the request because of the result; the first 34
  // leave out just the flag.
  std::string cut = Bytes(response).substr(0, 32 + 2);
  QvByteBuffer without_flag(cut.data(), cut.size(), true);
  CQvKeepAliveResponsePdu read;
  ASSERT_TRUE(read.StreamFrom(without_flag, "UDP"));
  EXPECT_EQ(read.m_nTimestamp, 1000u);
  // 7 was written, so 0 shows that the flag kept its default when its byte was absent.
  EXPECT_EQ(read.m_nFlag, 0);

  // A roster whose second entry is cut after its 32-bit value has one entry.
  const std::string roster = Unhex("00ca0000000400030002000000640600000065");
  QvByteBuffer cut_roster(roster.data(), roster.size(), true);
  CQvAudioCommandPdu command;
  // The count says 2 while the bytes hold one whole entry, and the read still succeeds: a short
  // roster is shortened, not refused.
  ASSERT_TRUE(command.StreamFrom(cut_roster));
  ASSERT_EQ(command.m_rosters.size(), 1u);
  EXPECT_EQ(command.m_rosters[0].m_nId, 100u);
  // State and flag come out of the single byte 06: 2 in the low two bits and 1 in the bit above
  // them.
  EXPECT_EQ(command.m_rosters[0].m_nState, 2);
  EXPECT_EQ(command.m_rosters[0].m_nFlag, 1);

  // A starting value that the check after the failed peek can recognise; it shows that the peek
  // left its output alone.
  uint32_t sequence = 77;
  uint16_t command_type = 77;
  // The length is given because the literal contains zero bytes. Three bytes hold the type and
  // only one of the four sequence bytes.
  QvByteBuffer short_buffer("\x00\xCA\x00", 3, true);
  EXPECT_FALSE(CQvAudioCommandPdu::PeekSequence(short_buffer, &sequence));
  EXPECT_FALSE(CQvAudioCommandPdu::PeekCommandType(short_buffer, &command_type));
  EXPECT_EQ(sequence, 77u);
  QvByteBuffer unread(roster.data(), roster.size(), true);
  EXPECT_TRUE(CQvAudioCommandPdu::PeekSequence(unread, &sequence));
  EXPECT_TRUE(CQvAudioCommandPdu::PeekCommandType(unread, &command_type));
  EXPECT_EQ(sequence, 4u);
  EXPECT_EQ(command_type, 3);
  // Still all 19 bytes after two peeks, so peeking does not move the read position and a full read
  // can follow.
  EXPECT_EQ(unread.Length(), roster.size());

  // Session-control messages are 3 bytes long at least.
  EXPECT_FALSE(IsConnectPdu("\x00\x03", 2));
  EXPECT_TRUE(IsConnectPdu("\x00\x03\x00", 3));
  // Long enough, but 7 is the first type above the session-control range, so here the type is what
  // makes it false.
  EXPECT_FALSE(IsConnectPdu("\x00\x07\x00", 3));
  EXPECT_FALSE(IsConnectPdu("\x00", 1));
}

TEST(QvPduFormatTest, AFailedReadOfAnyFieldFailsTheMessage) {
  // Feed values cut short, with bytes after them that a careless reader
  // would take for the length: 8 | seq 0001 | 3 bytes.
  const std::string video = Unhex("0008000100000000");
  // Only 7 of the 8 bytes are handed over: the type, the sequence and three of the four tick
  // bytes.
  QvByteBuffer video_buffer(video.data(), 7, true);
  CQvVideoDataRtpPdu rtp;
  // The tick cannot be read, so the feed information fails and the payload is not tried.
  EXPECT_FALSE(rtp.StreamFrom(video_buffer));
  // A bind response whose only entry is one byte long, which a careless
  // reader would take for the self flag.
  const std::string bind = Unhex("0010000101");
  // Type 16, a count of 1, and then the single byte 01 where the entry should start.
  QvByteBuffer bind_buffer(bind.data(), bind.size(), true);
  CQvP2PBindResponsePdu response;
  EXPECT_FALSE(response.StreamFrom(bind_buffer));
}

TEST(QvPduFormatTest, TooLongFieldsAreCutToWhatTheirCountHolds) {
  QvByteBuffer buffer(16);
  // Ten bytes more than the 16-bit count can express, 65,545 in all.
  const std::string id(kQvPduMaxField + 10, 'i');
  CQvKeepAliveRequestPdu::StreamTo(buffer, "UDP", 1, id, 0, 0, 0, 0, 0);
  CQvKeepAliveRequestPdu read;
  // This fails if the count and the bytes disagree: 65,545 written into 16 bits would be 9, and
  // the fields after the text would then be read from the middle of it.
  ASSERT_TRUE(read.StreamFrom(buffer, "UDP"));
  EXPECT_EQ(read.m_strId, id.substr(0, kQvPduMaxField));
  EXPECT_EQ(buffer.Length(), 1u);  // only the unread flag is left
}

// Checks each message in three steps: the module must read our bytes as the expected fields, its
// rebuilt message must equal ours, and our reader must find the same fields in it. Types without a
// reader of ours stop after the second step.
TEST(QvPduFormatTest, EveryTypeRoundTripsThroughTheModule) {
  // A fixed seed keeps the messages the same from run to run, so a failure can be repeated.
  std::mt19937 random(20240611);
  struct Made {
    // Points into codecs, so that vector must stay unchanged for as long as made is in use.
    const Codec* codec;
    std::string bytes;
    std::string fields;
  };
  const std::vector<Codec> codecs = Codecs();
  std::vector<Made> made;
  for (const Codec& codec : codecs) {
    for (int variant = 0; variant < 3; ++variant) {
      Fields fields;
      std::string bytes = codec.make(random, variant, &fields);
      made.push_back({&codec, bytes, fields.str()});
    }
  }
  // The requests are collected and sent in one call. Each message adds two, so message i has its
  // answers at 2 * i (parse) and 2 * i + 1 (rebuild).
  std::vector<std::string> requests;
  for (Made& m : made) {
    // Types 4 and 6 have no writer in the client. Their bytes are stored back into the entry
    // because the rebuilt message is compared with them below.
    if (m.bytes.empty()) m.bytes = Assemble(m.fields);
    requests.push_back("parse " + Hex(m.bytes));
    requests.push_back("rebuild " + Hex(m.bytes));
  }
  const std::vector<std::string> answers = qvtest::AskMediaPduModule(requests);
  for (size_t i = 0; i < made.size(); ++i) {
    const Made& m = made[i];
    // Each codec added its three variants in a row, so i % 3 is the variant.
    SCOPED_TRACE("type " + std::to_string(m.codec->type) + " variant " + std::to_string(i % 3));
    EXPECT_EQ(answers[2 * i], "ok " + m.fields);
    // An ASSERT, since the next lines cut off the "ok " and decode the rest as hex, which makes no
    // sense for a refusal.
    ASSERT_EQ(answers[2 * i + 1].substr(0, 3), "ok ");
    const std::string rebuilt = Unhex(answers[2 * i + 1].substr(3));
    // Compares outside the macro, so a mismatch prints one line and not two messages that can be
    // hundreds of thousands of bytes long.
    EXPECT_TRUE(rebuilt == m.bytes) << "the module wrote other bytes";
    if (m.codec->read) {
      const std::optional<std::string> ours = m.codec->read(rebuilt);
      // Stops the test here when our reader refused, as the next line dereferences the result.
      ASSERT_TRUE(ours.has_value());
      EXPECT_EQ(*ours, m.fields);
    }
  }
}

// Cuts valid messages at each length and expects our reader and the module to give the same answer
// for every piece: both refuse it, or both read the same fields.
TEST(QvPduFormatTest, OurReadersAndTheModuleAgreeOnEveryCut) {
  std::mt19937 random(7);
  std::vector<std::string> requests;
  // Filled in step with requests, so one index finds the cut and its answer. The pointers lead
  // into codecs, which must not change meanwhile.
  std::vector<std::pair<const Codec*, std::string>> cuts;
  const std::vector<Codec> codecs = Codecs();
  for (const Codec& codec : codecs) {
    if (!codec.read) continue;
    // Variant 0 covers empty texts, and variant 2 twice gives two different short messages. The
    // long variant would add one request for each of its more than 65,000 lengths, which for a
    // single such message comes to about 2 billion bytes.
    for (int variant : {0, 2, 2}) {
      Fields fields;
      std::string bytes = codec.make(random, variant, &fields);
      if (bytes.empty()) bytes = Assemble(fields.str());
      // Runs from no bytes at all to one byte short of the message; the whole message is left to
      // the round-trip test.
      for (size_t length = 0; length < bytes.size(); ++length) {
        cuts.emplace_back(&codec, bytes.substr(0, length));
        requests.push_back("parse " + Hex(cuts.back().second));
      }
    }
  }
  const std::vector<std::string> answers = qvtest::AskMediaPduModule(requests);
  for (size_t i = 0; i < cuts.size(); ++i) {
    const auto& [codec, bytes] = cuts[i];
    const std::optional<std::string> ours = codec->read(bytes);
    // A cut is not always a failure: a keep-alive response without its flag and a roster that ends
    // inside an entry still read. The fields are therefore compared as well, not just success.
    const std::string verdict = ours ? "ok " + *ours : "fail";
    EXPECT_EQ(verdict, answers[i]) << "type " << codec->type << " cut to " << bytes.size() << " bytes";
  }
}

}  // namespace
