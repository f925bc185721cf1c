// The frames of an open web socket connection as the server sends them,
// compressed messages included. Input: a byte of settings (bit 0: deflate
// negotiated, bits 1-3: the server's window bits above 8, bit 4: a small
// message limit), a byte giving the size of the reads, then the bytes.
//
// The bytes are read twice: whole, and in reads of the given size the way the
// connection reads them, where a large message's payload is gathered outside
// the reader once its header is in. The reader promises the same events either
// way, and no message over its limit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/common/QvFuzzCheck.h"
#include "transport/websocket/CWebSocketFrame.h"
#include "transport/websocket/CWebSocketFrameReader.h"
#include "transport/websocket/CWebSocketInflater.h"

namespace {

struct EventLog : CWebSocketFrameReader::Sink {
  explicit EventLog(size_t limit) : limit(limit) {}
  void OnFrameReaderMessage(uint8_t opcode, std::string& payload) override {
    QV_FUZZ_CHECK(payload.size() <= limit, "a message stays within the limit");
    events.push_back("message " + std::to_string(opcode) + ":" + payload);
  }
  void OnFrameReaderPing(const std::string& payload) override {
    QV_FUZZ_CHECK(payload.size() <= websocket::kMaxControlPayload, "a ping carries at most 125 bytes");
    events.push_back("ping:" + payload);
  }
  void OnFrameReaderPong(size_t frame_size) override { events.push_back("pong " + std::to_string(frame_size)); }
  void OnFrameReaderClose(uint16_t code, const std::string& reason) override {
    events.push_back("close " + std::to_string(code) + ":" + reason);
  }
  size_t limit;
  std::vector<std::string> events;
};

struct Connection {
  Connection(bool deflate, int window_bits, size_t limit) : reader(limit), log(limit) {
    if (deflate) {
      QV_FUZZ_CHECK(inflater.Initialize(window_bits, limit), "the inflater starts");
      reader.SetInflater(&inflater);
    }
  }
  CWebSocketInflater inflater;
  CWebSocketFrameReader reader;
  EventLog log;
};

// All bytes at once.
int ReadWhole(Connection& c, std::string bytes) {
  return c.reader.ParseData(bytes, c.log);
}

// Reads of read_size bytes; a text or binary message whose header is in but
// whose payload is not is gathered apart and delivered whole.
int ReadInPieces(Connection& c, const std::string& bytes, size_t read_size) {
  std::string buffer;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t take = std::min(read_size, bytes.size() - pos);
    buffer.append(bytes, pos, take);
    pos += take;
    size_t consumed = 0;
    const int result = c.reader.ParseFrames(buffer.data(), buffer.size(), &consumed, c.log);
    if (result != CWebSocketFrameReader::kMoreData) return result;
    buffer.erase(0, consumed);
    WebSocketFrameHeader header;
    if (!c.reader.PendingMessage(buffer.data(), buffer.size(), &header)) continue;
    const size_t need = header.header_length + static_cast<size_t>(header.payload_length);
    if (bytes.size() - pos < need - buffer.size()) return CWebSocketFrameReader::kMoreData;
    std::string payload = buffer.substr(header.header_length);
    payload.append(bytes, pos, need - buffer.size());
    pos += need - buffer.size();
    buffer.clear();
    c.reader.DeliverMessage(header, payload, c.log);
  }
  return CWebSocketFrameReader::kMoreData;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  const bool deflate = data[0] & 1;
  const int window_bits = 8 + ((data[0] >> 1) & 7);
  const size_t limit = (data[0] & 0x10) ? 300 : 1 << 20;
  const size_t read_size = 1 + data[1];
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  Connection whole(deflate, window_bits, limit);
  Connection pieces(deflate, window_bits, limit);
  const int whole_result = ReadWhole(whole, bytes);
  const int pieces_result = ReadInPieces(pieces, bytes, read_size);
  QV_FUZZ_CHECK(whole_result == pieces_result, "the same outcome however the bytes arrive");
  QV_FUZZ_CHECK(whole.log.events == pieces.log.events, "the same events however the bytes arrive");
  return 0;
}
