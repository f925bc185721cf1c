// test-label: peer
// The QoS engine's messages: the worked examples byte for byte, every kind
// through the Python module written from their wire tables (testing/peers/
// media_pdu.py), and every cut or mistyped message refused without touching
// the fields.
#include "transport/qos/QoSPdu.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "testing/QvHexText.h"
#include "testing/transport/MediaPduModule.h"
#include "transport/media/CQosControlPdu.h"
#include "transport/session/QvByteBuffer.h"

namespace {

using qvtest::Hex;
using qvtest::Unhex;

std::string Encoded(CQoSPduBase& pdu) {
  // The initial size is below the 17 bytes of a probe, so encoding that kind also relies on the
  // buffer growing.
  QvByteBuffer buffer(8);
  EXPECT_TRUE(pdu.Encode(buffer));
  return std::string(buffer.Data(), buffer.Length());
}

// One kind: a fresh message with the constructor's values, and its fields as
// the module prints them.
struct Kind {
  const char* name;
  std::function<std::unique_ptr<CQoSPduBase>()> fresh;
  std::function<std::string(const CQoSPduBase&)> fields;
};

// Each entry pairs a factory with a printer that casts to the same class without a check, so the
// two must be changed together. The printers call GetType, which answers 0 until the message has
// been encoded or decoded.
std::vector<Kind> Kinds() {
  auto head = [](const CQoSPduBase& p) {
    return "type=" + std::to_string(p.GetType()) + " reserve=" + std::to_string(p.GetReserve());
  };
  return {
      {"lost request", [] { return std::make_unique<CQoSLostReq>(); },
       [head](const CQoSPduBase& p) {
         return head(p) + " sequence=" + std::to_string(static_cast<const CQoSLostReq&>(p).GetID());
       }},
      {"snapshot", [] { return std::make_unique<CQoSSnapShot>(); },
       [head](const CQoSPduBase& p) {
         // std::to_string promotes the int8_t to int, so a flag byte of 0xFF is printed as -1 and
         // not as 255 or as a character.
         return head(p) + " flag=" + std::to_string(static_cast<const CQoSSnapShot&>(p).GetFlag());
       }},
      {"network type", [] { return std::make_unique<CQoSNetTypeNotify>(); },
       [head](const CQoSPduBase& p) {
         return head(p) + " net_type=" + std::to_string(static_cast<const CQoSNetTypeNotify&>(p).GetNetType());
       }},
      {"wifi level", [] { return std::make_unique<CQoSWIFIEng>(); },
       [head](const CQoSPduBase& p) {
         return head(p) + " level=" + std::to_string(static_cast<const CQoSWIFIEng&>(p).GetLevel());
       }},
      {"probe", [] { return std::make_unique<CQoSNetworkProbe>(); },
       [head](const CQoSPduBase& p) {
         const auto& probe = static_cast<const CQoSNetworkProbe&>(p);
         return head(p) + " probe_type=" + std::to_string(probe.GetProbePacketType()) +
                " response=" + std::to_string(probe.GetResponse()) + " sequence=" +
                std::to_string(probe.GetSequence()) + " received=" + std::to_string(probe.GetReceivedPacketNum()) +
                " rate=" + std::to_string(probe.GetReceiveRate());
       }},
  };
}

TEST(QoSPduTest, WorkedExamplesByteForByte) {
  struct Example {
    const char* name;
    std::function<std::unique_ptr<CQoSPduBase>()> make;
    const char* hex;
  };
  // The probe result reads as type 05, reserve 00000000, probe type 03, response 00, sequence
  // 0007, then 00000078 for 120 packets and 0000c350 for 50000 bytes per second. Counters that
  // were not given show as ffffffff, which is -1 in 32 bits.
  const Example examples[] = {
      {"lost request", [] { return std::make_unique<CQoSLostReq>(0x1234, 0, QoS_LOST_REQ); }, "01000000001234"},
      {"snapshot", [] { return std::make_unique<CQoSSnapShot>(1, 0, QoS_SNAPSHOT); }, "020000000001"},
      {"recover snapshot", [] { return std::make_unique<CQoSSnapShot>(0); }, "020000000000"},
      {"network type", [] { return std::make_unique<CQoSNetTypeNotify>(1); }, "030000000001"},
      {"wifi level", [] { return std::make_unique<CQoSWIFIEng>(9); }, "040000000009"},
      {"probe result", [] { return std::make_unique<CQoSNetworkProbe>(CQoSNetworkProbe::kResult, 7, 120, 50000); },
       "0500000000030000070000007800 00c350"},
      {"probe request", [] { return std::make_unique<CQoSNetworkProbe>(CQoSNetworkProbe::kRequest, 2); },
       "050000000000000002ffffffffffffffff"},
      {"probe acknowledgement",
       [] { return std::make_unique<CQoSNetworkProbe>(CQoSNetworkProbe::kAcknowledgement, 3, uint8_t{1}); },
       "050000000001010003ffffffffffffffff"},
      // The reserve is written as 0 whatever the message holds.
      {"reserve", [] { return std::make_unique<CQoSLostReq>(1, 0xAABBCCDD); }, "01000000000001"},
  };
  for (const Example& example : examples) {
    auto pdu = example.make();
    EXPECT_EQ(pdu->GetType(), 0) << example.name << ": no type before encoding";
    std::string want = example.hex;
    // One of the expected strings holds a space for legibility, while Hex is compared as one
    // unbroken run of digits.
    std::erase(want, ' ');
    EXPECT_EQ(Hex(Encoded(*pdu)), want) << example.name;
    EXPECT_TRUE(pdu->IsOK());
  }
  // These are the 5 header bytes plus the body: 2 for the lost request, 1 for the other
  // single-value kinds, and 1 + 1 + 2 + 4 + 4 = 12 for the probe.
  EXPECT_EQ(CQoSPduBase::GetLength(), 5u);
  EXPECT_EQ(CQoSLostReq::GetLength(), 7u);
  EXPECT_EQ(CQoSSnapShot::GetLength(), 6u);
  EXPECT_EQ(CQoSNetTypeNotify::GetLength(), 6u);
  EXPECT_EQ(CQoSWIFIEng::GetLength(), 6u);
  EXPECT_EQ(CQoSNetworkProbe::GetLength(), 17u);

  // The envelope of a lost request.
  CQoSLostReq lost(0x1234);
  QvByteBuffer payload(8), envelope(8);
  lost.Encode(payload);
  ASSERT_TRUE(CQosControlPdu(payload).Encode(envelope));
  // Five envelope bytes come before the message: they start with 000c, the type 12 read back
  // below, and end in 07, which equals the length of the payload that follows.
  EXPECT_EQ(Hex(std::string(envelope.Data(), envelope.Length())), "000c00000701000000001234");
  EXPECT_EQ(payload.Length(), 7u) << "the payload is not consumed";
  CQosControlPdu read;
  ASSERT_TRUE(read.Decode(envelope));
  EXPECT_EQ(read.m_nType, 12);
  EXPECT_EQ(Hex(read.m_payload), "01000000001234");
}

TEST(QoSPduTest, DecodingReadsFromTheReadPosition) {
  // Two bytes already read before the message, one after it left unread.
  const std::string bytes = Unhex("ffff" "05000000000300000700000078" "0000c350" "ee");
  QvByteBuffer buffer(bytes.data(), bytes.size(), true);
  // Moves the read position past ffff. The peek at offset 0 must then find 05, which shows that
  // offsets count from the read position and not from the start of the storage.
  buffer.Consume(2);
  EXPECT_EQ(CQoSPduBase::PeekType(buffer), QoS_NETWORK_PROBE);
  CQoSNetworkProbe probe;
  ASSERT_TRUE(probe.Decode(buffer));
  EXPECT_TRUE(probe.IsOK());
  EXPECT_EQ(probe.GetType(), QoS_NETWORK_PROBE);
  EXPECT_EQ(probe.GetProbePacketType(), CQoSNetworkProbe::kResult);
  EXPECT_EQ(probe.GetSequence(), 7);
  EXPECT_EQ(probe.GetReceivedPacketNum(), 120);
  EXPECT_EQ(probe.GetReceiveRate(), 50000);
  // Of the 20 bytes, 2 were skipped and 17 decoded, so just the trailing ee is left.
  EXPECT_EQ(buffer.Length(), 1u);

  // Counters of -1 read back as -1, not as 4294967295.
  QvByteBuffer unfilled(8);
  CQoSNetworkProbe(CQoSNetworkProbe::kFinish, 9).Encode(unfilled);
  // The counters start at 5 so that the -1 expected below can come only from the decoded bytes and
  // not from the constructor's defaults.
  CQoSNetworkProbe finish(CQoSNetworkProbe::kResult, 1, 5, 5);
  ASSERT_TRUE(finish.Decode(unfilled));
  EXPECT_EQ(finish.GetReceivedPacketNum(), -1);
  EXPECT_EQ(finish.GetReceiveRate(), -1);

  QvByteBuffer empty(4);
  EXPECT_EQ(CQoSPduBase::PeekType(empty), 0);
  EXPECT_EQ(empty.Length(), 0u);
}

// A cut message or one of another type fails, reads nothing, keeps the
// constructor's values and leaves is-OK clear, so a caller that checks it
// does not act on values nobody sent.
TEST(QoSPduTest, CutOrMistypedMessagesAreRefusedUntouched) {
  const std::string snapshot = Unhex("020000000001");
  QvByteBuffer mistyped(snapshot.data(), snapshot.size(), true);
  CQoSLostReq lost(77);
  EXPECT_FALSE(lost.Decode(mistyped));
  EXPECT_FALSE(lost.IsOK());
  EXPECT_EQ(lost.GetID(), 77);
  EXPECT_EQ(lost.GetType(), 0);
  EXPECT_EQ(mistyped.Length(), snapshot.size()) << "nothing consumed";

  // A message decoded once and then fed a cut one is no longer OK.
  const std::string good = Unhex("01000000001234");
  QvByteBuffer good_buffer(good.data(), good.size(), true);
  ASSERT_TRUE(lost.Decode(good_buffer));
  // Six of the seven bytes are present, so the length check refuses the message before the type is
  // looked at. The ID therefore stays at the 0x1234 of the earlier decode, and only is-OK tells
  // the caller that this value is stale.
  QvByteBuffer cut_buffer(good.data(), good.size() - 1, true);
  EXPECT_FALSE(lost.Decode(cut_buffer));
  EXPECT_FALSE(lost.IsOK());
  EXPECT_EQ(lost.GetID(), 0x1234);

  // A fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(29164);
  for (const Kind& kind : Kinds()) {
    auto written = kind.fresh();
    std::string bytes = Encoded(*written);
    // Byte 0 keeps the right type, so the refusals below come from the length alone. The reserve
    // and the body may hold anything, as a cut message fails before they are read.
    for (size_t i = 1; i < bytes.size(); ++i) bytes[i] = static_cast<char>(random());
    // Runs from the empty buffer up to one byte short of the whole message; the full length is
    // left out because it would decode.
    for (size_t length = 0; length < bytes.size(); ++length) {
      QvByteBuffer cut(bytes.data(), length, true);
      auto pdu = kind.fresh();
      EXPECT_FALSE(pdu->Decode(cut)) << kind.name << " cut to " << length;
      EXPECT_EQ(cut.Length(), length) << kind.name;
    }
  }

  // An envelope whose payload is cut.
  const std::string envelope = Unhex("000c00000701000000001234");
  // Covers cuts inside the five leading bytes as well as cuts from 5 to 11, where those bytes are
  // whole but the payload is shorter than announced.
  for (size_t length = 0; length < envelope.size(); ++length) {
    QvByteBuffer cut(envelope.data(), length, true);
    EXPECT_FALSE(CQosControlPdu().Decode(cut)) << "envelope cut to " << length;
  }
}

TEST(QoSPduTest, EveryKindAgreesWithTheModule) {
  std::mt19937 random(20261214);
  struct Case {
    // Points into the vector of kinds below, which is const and outlives the cases, so the
    // pointers stay valid.
    const Kind* kind;
    std::string bytes;
  };
  const std::vector<Kind> kinds = Kinds();
  std::vector<Case> cases;
  for (const Kind& kind : kinds) {
    for (int i = 0; i < 4; ++i) {
      std::string bytes = Encoded(*kind.fresh());
      // Starts after the header, so the type stays right and the reserve stays 0, the value Encode
      // writes whatever the message holds.
      for (size_t at = 5; at < bytes.size(); ++at) bytes[at] = static_cast<char>(random());
      cases.push_back({&kind, bytes});
    }
  }
  std::vector<std::string> requests;
  // Each case asks for one parse, one rebuild and one parse for every shorter length. A lost
  // request of 7 bytes thus makes 9 requests, and the five kinds with four cases each make 208.
  for (const Case& c : cases) {
    requests.push_back("qos-parse " + Hex(c.bytes));
    requests.push_back("qos-rebuild " + Hex(c.bytes));
    for (size_t length = 0; length < c.bytes.size(); ++length)
      requests.push_back("qos-parse " + Hex(c.bytes.substr(0, length)));
  }
  // All requests go out in one call. The answers carry no key, so the loop below must take them in
  // exactly the order in which they were queued; a request added above needs its matching read
  // there.
  const std::vector<std::string> answers = qvtest::AskMediaPduModule(requests);
  size_t next = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind->name) + " " + Hex(c.bytes));
    QvByteBuffer buffer(c.bytes.data(), c.bytes.size(), true);
    auto pdu = c.kind->fresh();
    // Decoding has to succeed before the fields are compared, because the printed type comes from
    // GetType, which would answer 0 otherwise.
    ASSERT_TRUE(pdu->Decode(buffer));
    EXPECT_EQ(answers[next++], "ok " + c.kind->fields(*pdu));
    // Encodes the message again from its decoded fields, so a field lost or misread by Decode
    // shows up here as a difference from the module's bytes.
    EXPECT_EQ(answers[next++], "ok " + Hex(Encoded(*pdu))) << "the module wrote other bytes";
    // Must have the same bounds as the loop that queued the cut messages, or later cases would
    // read answers that belong to others.
    for (size_t length = 0; length < c.bytes.size(); ++length) EXPECT_EQ(answers[next++], "fail") << length;
  }
}

}  // namespace
