// The server's answer to the web socket's upgrade request, read as the client
// reads it: the receive buffer handed to the handshake after every read until
// the answer's head is in, the per-message deflate it agreed to set up, and
// what followed the head read as the connection's first frames. Input: a
// byte of settings (bit 0: the request offered deflate), a byte giving the
// size of the reads, then the answer; "$ACCEPT" in it stands for the
// Sec-WebSocket-Accept value that fits the request's key.
//
// Promises: an answer whose head is not all in leaves the buffer as it was;
// the answer reads the same however it arrives; an accepted answer is a 101
// that agreed to no more than was offered, with window sizes the client's
// compressor and decompressor take, and the extension it names reads back as
// the same agreement.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/common/QvFuzzCheck.h"
#include "transport/websocket/CWebSocketDeflater.h"
#include "transport/websocket/CWebSocketFrameReader.h"
#include "transport/websocket/CWebSocketHandshake.h"
#include "transport/websocket/CWebSocketInflater.h"

namespace {

constexpr size_t kMessageLimit = 1 << 16;

struct Outcome {
  int result = CWebSocketHandshake::kIncomplete;
  std::string rest;  // what followed the answer's head
  std::optional<PerMessageDeflateParams> deflate;
  std::string extensions;
};

bool SameAgreement(const PerMessageDeflateParams& a, const PerMessageDeflateParams& b) {
  return a.server_no_context_takeover == b.server_no_context_takeover &&
         a.client_no_context_takeover == b.client_no_context_takeover &&
         a.server_max_window_bits == b.server_max_window_bits && a.client_max_window_bits == b.client_max_window_bits;
}

// The answer arriving in reads of read_size bytes, each time the whole receive
// buffer handed to the handshake, as the client does while upgrading.
Outcome Read(CWebSocketHandshake& handshake, const std::string& bytes, size_t read_size, bool offered) {
  Outcome outcome;
  std::string received;
  for (size_t at = 0; at < bytes.size() && outcome.result == CWebSocketHandshake::kIncomplete;) {
    const size_t take = std::min(read_size, bytes.size() - at);
    received.append(bytes, at, take);
    at += take;
    std::string answer = received;
    outcome.result = handshake.ParseResponse(answer, offered);
    if (outcome.result == CWebSocketHandshake::kIncomplete) {
      QV_FUZZ_CHECK(answer == received, "an answer still arriving is left as it is");
      continue;
    }
    outcome.rest = answer + bytes.substr(at);
  }
  outcome.deflate = handshake.deflate();
  outcome.extensions = handshake.accepted_extensions();
  return outcome;
}

// What the connection does with an accepted answer: the compression set up
// as agreed, then the frames that came with the answer.
void Open(const Outcome& outcome) {
  CWebSocketDeflater deflater;
  CWebSocketInflater inflater;
  CWebSocketFrameReader reader(kMessageLimit);
  if (outcome.deflate) {
    const PerMessageDeflateParams& agreed = *outcome.deflate;
    QV_FUZZ_CHECK(deflater.Initialize(agreed.client_no_context_takeover, agreed.client_max_window_bits),
                  "the compressor takes the window agreed to");
    QV_FUZZ_CHECK(inflater.Initialize(agreed.server_max_window_bits, kMessageLimit),
                  "the decompressor takes the window agreed to");
    reader.SetInflater(&inflater);
  }
  struct : CWebSocketFrameReader::Sink {
    void OnFrameReaderMessage(uint8_t, std::string& payload) override {
      QV_FUZZ_CHECK(payload.size() <= kMessageLimit, "a message stays within the limit");
    }
    void OnFrameReaderPing(const std::string&) override {}
    void OnFrameReaderPong(size_t) override {}
    void OnFrameReaderClose(uint16_t, const std::string&) override {}
  } sink;
  std::string frames = outcome.rest;
  reader.ParseData(frames, sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  const bool offered = data[0] & 1;
  const size_t read_size = 1 + data[1];
  CWebSocketHandshake handshake;
  handshake.Reset();
  std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string accept = CWebSocketHandshake::AcceptFor(handshake.key());
  for (size_t at = bytes.find("$ACCEPT"); at != std::string::npos; at = bytes.find("$ACCEPT", at + accept.size())) {
    bytes.replace(at, 7, accept);
  }

  const Outcome pieces = Read(handshake, bytes, read_size, offered);
  const Outcome whole = Read(handshake, bytes, bytes.size() + 1, offered);
  QV_FUZZ_CHECK(pieces.result == whole.result && pieces.rest == whole.rest,
                "the answer reads the same however it arrives");
  if (whole.result == CWebSocketHandshake::kIncomplete) {
    QV_FUZZ_CHECK(bytes.find("\r\n\r\n") == std::string::npos && bytes.size() <= CWebSocketHandshake::kMaxResponseHeaderSize,
                  "only an answer without the end of its head is incomplete");
    return 0;
  }
  if (whole.result != CWebSocketHandshake::kAccepted) return 0;
  QV_FUZZ_CHECK(handshake.status_code() == 101, "only a 101 is accepted");
  QV_FUZZ_CHECK(offered || !whole.deflate, "no compression that was not offered");
  QV_FUZZ_CHECK(whole.deflate.has_value() == !whole.extensions.empty(), "the extension is named when agreed");
  if (whole.deflate) {
    std::string again;
    std::optional<PerMessageDeflateParams> read_back;
    QV_FUZZ_CHECK(CWebSocketHandshake::ValidateExtensions(whole.extensions, true, again, &read_back) == 0 && read_back &&
                      SameAgreement(*read_back, *whole.deflate) && again == whole.extensions,
                  "the extension named reads back as the same agreement");
  }
  Open(whole);
  return 0;
}
