/*
 * Drives the frame reader with hand-built frames and compares the calls its sink receives,
 * recorded as strings, with the expected list. The fixture keeps one reader, one receive buffer
 * and one recorder for a whole test, so consecutive Feed calls continue the same connection.
 * Failure cases use a new reader each instead, because a failed or unfinished message would affect
 * the next case. Compressed input comes from Python's zlib, so inflating is checked against
 * another producer of the format.
 */
#include "transport/websocket/CWebSocketFrameReader.h"

#include <gtest/gtest.h>

#include "testing/transport/WebSocketTestSupport.h"
#include "transport/websocket/CWebSocketFrame.h"
#include "transport/websocket/CWebSocketInflater.h"

using namespace websocket;

namespace {

// Flattens every call into one string, so a single vector comparison checks kind, content and
// order together.
struct Recorder : CWebSocketFrameReader::Sink {
  void OnFrameReaderMessage(uint8_t opcode, std::string& payload) override {
    events.push_back((opcode == kOpText ? "text:" : "binary:") + payload);
  }
  void OnFrameReaderPing(const std::string& payload) override { events.push_back("ping:" + payload); }
  void OnFrameReaderPong(size_t frame_size) override {
    events.push_back("pong:" + std::to_string(frame_size));
  }
  void OnFrameReaderClose(uint16_t code, const std::string& reason) override {
    events.push_back("close:" + std::to_string(code) + ":" + reason);
  }
  std::vector<std::string> events;
};

// byte0 is the whole first header byte, so a bare opcode such as kOpText means a frame without
// FIN, the start of a fragmented message.
std::string Frame(uint8_t byte0, const std::string& payload, bool masked = false) {
  const MaskKey key{9, 8, 7, 6};
  return BuildWebSocketFrame(byte0, payload, masked ? &key : nullptr);
}

class CWebSocketFrameReaderTest : public ::testing::Test {
 protected:
  // Feeds bytes in pieces of piece bytes, as reads would bring them.
  int Feed(const std::string& bytes, size_t piece = 1 << 30) {
    int result = CWebSocketFrameReader::kMoreData;
    // Stops at the first result other than kMoreData and leaves the remaining bytes unfed. An
    // incomplete frame stays in buffer_ for the next piece or the next Feed.
    for (size_t pos = 0; pos < bytes.size() && result == CWebSocketFrameReader::kMoreData; pos += piece) {
      buffer_.append(bytes, pos, piece);
      result = reader_.ParseData(buffer_, sink_);
    }
    return result;
  }

  CWebSocketFrameReader reader_{1 << 20};
  std::string buffer_;
  Recorder sink_;
};

}  // namespace

TEST_F(CWebSocketFrameReaderTest, ReassemblesFragmentsAroundControlFrames) {
  // Only some frames are masked, since the reader goes by the mask bit of each frame. The message
  // "Hello" is spread over three frames with a ping and a pong between them.
  const std::string bytes = Frame(kOpText, "Hel") + Frame(0x80 | kOpPing, "p") +
                            Frame(kOpContinuation, "l", true) + Frame(0x80 | kOpPong, "") +
                            Frame(0x80 | kOpContinuation, "o") + Frame(0x80 | kOpBinary, "", true) +
                            Frame(0x80 | kOpBinary, "z");
  // One-byte pieces cut every header and payload at each possible place; the events must not
  // depend on the cuts.
  for (size_t piece : {size_t{1} << 30, size_t{1}, size_t{3}}) {
    SCOPED_TRACE(piece);
    sink_.events.clear();
    EXPECT_EQ(Feed(bytes, piece), CWebSocketFrameReader::kMoreData);
    // The control frames come before the text because that is reported only at its final fragment.
    // The empty pong counts its two header bytes, and an empty binary message is still reported.
    EXPECT_EQ(sink_.events,
              (std::vector<std::string>{"ping:p", "pong:2", "text:Hello", "binary:", "binary:z"}));
    EXPECT_TRUE(buffer_.empty());
  }
}

TEST_F(CWebSocketFrameReaderTest, KeepsAPartialFrameForTheNextRead) {
  // A payload of 70000 bytes needs the 10-byte header, so the first 9 bytes are not even a whole
  // header. The next 60000 complete it but not the payload, and all 60009 bytes must stay
  // buffered.
  const std::string frame = Frame(0x80 | kOpBinary, std::string(70000, 'q'));
  EXPECT_EQ(Feed(frame.substr(0, 9)), CWebSocketFrameReader::kMoreData);
  EXPECT_EQ(Feed(frame.substr(9, 60000)), CWebSocketFrameReader::kMoreData);
  EXPECT_TRUE(sink_.events.empty());
  EXPECT_EQ(buffer_.size(), 60009u);
  EXPECT_EQ(Feed(frame.substr(60009)), CWebSocketFrameReader::kMoreData);
  ASSERT_EQ(sink_.events.size(), 1u);
  EXPECT_EQ(sink_.events[0], "binary:" + std::string(70000, 'q'));
}

TEST_F(CWebSocketFrameReaderTest, CloseFrameEndsParsing) {
  // The bytes 0x03 0xE9 are code 1001. The literal is split because the b of "bye" would otherwise
  // be read as another hex digit of the escape.
  EXPECT_EQ(Feed(Frame(0x88,
                       "\x03\xe9"
                       "bye") +
                 Frame(0x81, "after")),
            CWebSocketFrameReader::kClosed);
  // The text frame after the first close was discarded with the buffer, so this close is the first
  // thing parsed here.
  EXPECT_EQ(Feed(Frame(0x88, "")), CWebSocketFrameReader::kClosed);
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"close:1001:bye", "close:1005:"}));
  EXPECT_TRUE(buffer_.empty());
}

TEST_F(CWebSocketFrameReaderTest, UnknownOpcodesAreSkipped) {
  // 0x83 is FIN with opcode 3, which lies between the data and the control opcodes.
  EXPECT_EQ(Feed(Frame(0x83, "reserved") + Frame(0x81, "ok")), CWebSocketFrameReader::kMoreData);
  EXPECT_EQ(sink_.events, std::vector<std::string>{"text:ok"});
}

// Frames that break the protocol or the size limit fail the connection with
// the close code to send; oversized frames are refused from their header,
// before their payload is collected.
TEST(CWebSocketFrameReader, FailsTheConnection) {
  struct Case {
    const char* what;
    std::string bytes;
    int result;
  };
  // The explicit size keeps the zero bytes, at which the literal would otherwise end. The length
  // field reads 2^62, and no payload follows.
  const std::string huge_header = std::string("\x82\x7f\x40\x00\x00\x00\x00\x00\x00\x00", 10);
  // The cases cut to 4 bytes hold a complete header and no payload, so a failure instead of
  // kMoreData shows that the header alone decided. In the last one, 600 bytes leave room for 400
  // and the continuation announces 401.
  const Case cases[] = {
      {"continuation without a message", Frame(0x80, "x"), kCloseProtocolError},
      {"new message inside a fragmented one", Frame(0x01, "a") + Frame(0x81, "b"), kCloseProtocolError},
      {"compressed without negotiation", Frame(0xC1, "x"), kCloseProtocolError},
      {"compressed continuation", Frame(0x01, "a") + Frame(0xC0, "b"), kCloseProtocolError},
      {"close with a one-byte payload", Frame(0x88, "\x03"), kCloseProtocolError},
      {"close with 1005", Frame(0x88, "\x03\xed"), kCloseProtocolError},
      {"close with 1006", Frame(0x88, "\x03\xee"), kCloseProtocolError},
      {"close with 999", Frame(0x88, "\x03\xe7"), kCloseProtocolError},
      {"close with 2000", Frame(0x88, "\x07\xd0"), kCloseProtocolError},
      {"close with 5000", Frame(0x88, "\x13\x88"), kCloseProtocolError},
      {"RSV2 on a text frame", Frame(0xA1, "x"), kCloseProtocolError},
      {"RSV3 on a ping", Frame(0x99, "x"), kCloseProtocolError},
      {"RSV3 on a continuation", Frame(0x01, "a") + Frame(0x90, "b"), kCloseProtocolError},
      {"fragmented ping", Frame(0x09, "x"), kCloseProtocolError},
      {"long ping", Frame(0x89, std::string(126, 'p')).substr(0, 4), kCloseProtocolError},
      {"64-bit length", huge_header, kCloseMessageTooBig},
      {"one frame over the limit", Frame(0x82, std::string(1001, 'x')).substr(0, 4), kCloseMessageTooBig},
      {"fragments over the limit",
       Frame(0x02, std::string(600, 'x')) + Frame(0x80, std::string(401, 'x')).substr(0, 4),
       kCloseMessageTooBig},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CWebSocketFrameReader reader(1000);
    Recorder sink;
    std::string buffer = c.bytes;
    EXPECT_EQ(reader.ParseData(buffer, sink), c.result);
    // Holds also where a valid first fragment precedes the bad frame, as an unfinished message is
    // not reported.
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(buffer.empty());
  }
  // A message of exactly the limit passes.
  CWebSocketFrameReader reader(1000);
  Recorder sink;
  // 600 + 400 uses up the limit exactly; the failing case above has one byte more.
  std::string buffer = Frame(0x02, std::string(600, 'x')) + Frame(0x80, std::string(400, 'x'));
  EXPECT_EQ(reader.ParseData(buffer, sink), CWebSocketFrameReader::kMoreData);
  EXPECT_EQ(sink.events.size(), 1u);
}

// A compressed message (Python's zlib) split into fragments with RSV1 on the
// first only, a ping between them.
TEST_F(CWebSocketFrameReaderTest, InflatesFragmentedCompressedMessages) {
  CWebSocketInflater inflater;
  ASSERT_TRUE(inflater.Initialize(15, 1 << 20));
  reader_.SetInflater(&inflater);
  const std::vector<std::string> messages = {wstest::SampleText(50000, 7), wstest::SampleText(50000, 7)};
  const std::vector<std::string> wire = wstest::PythonZlib("deflate", 15, false, messages);
  // Both messages go through the same inflater, so it must be ready for the next message after
  // Finish.
  for (const std::string& w : wire) {
    const size_t third = w.size() / 3;
    const std::string bytes = Frame(0x40 | kOpText, w.substr(0, third)) + Frame(0x89, "between") +
                              Frame(kOpContinuation, w.substr(third, third), true) +
                              Frame(0x80 | kOpContinuation, w.substr(2 * third));
    EXPECT_EQ(Feed(bytes, 1000), CWebSocketFrameReader::kMoreData);
  }
  EXPECT_EQ(sink_.events, (std::vector<std::string>{"ping:between", "text:" + messages[0], "ping:between",
                                                    "text:" + messages[1]}));
}

TEST_F(CWebSocketFrameReaderTest, CompressedMessageOverTheLimitOrCorrupt) {
  CWebSocketInflater inflater;
  ASSERT_TRUE(inflater.Initialize(15, reader_.max_message_size()));
  reader_.SetInflater(&inflater);
  // Four mebibytes of one letter deflate to a few kilobytes, so FrameLimit lets the frame pass and
  // the inflater's own limit of one mebibyte has to stop it.
  const std::string bomb = wstest::PythonZlib("deflate", 15, true, {std::string(4 << 20, 'a')})[0];
  EXPECT_EQ(Feed(Frame(0xC2, bomb)), kCloseMessageTooBig);

  CWebSocketInflater fresh;
  ASSERT_TRUE(fresh.Initialize(15, reader_.max_message_size()));
  // The failed message left message_opcode_ set. Without Reset the next data frame would be
  // refused as a new message inside a fragmented one, with 1002 instead of 1007. Reset also drops
  // the inflater, so the fresh one is set after it.
  reader_.Reset();
  reader_.SetInflater(&fresh);
  // The low three bits of 0xFF announce a final block of the reserved type 3, which no deflate
  // decoder accepts.
  EXPECT_EQ(Feed(Frame(0xC2, "\xff\xff\xff")), kCloseInvalidPayload);
  EXPECT_TRUE(sink_.events.empty());
}
