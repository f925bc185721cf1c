// The per-message deflate inflater on the compressed messages of a server.
// Input: a byte of settings (bits 0-2: the window bits above 8, bit 3: the
// messages are plain text to compress first, bits 4-7: the message limit in
// steps of 64 bytes), then messages, each a length byte and that many bytes,
// fed to the inflater in two pieces split in the middle.
//
// Compressed input of any shape: no message comes out beyond the limit. Plain
// text compressed by zlib the way a server does (raw deflate, context kept
// from one message to the next, each flushed and its 00 00 FF FF tail left
// off): each message comes back as it was, or fails as too large exactly when
// it exceeds the limit.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/common/QvFuzzCheck.h"
#include "transport/websocket/CWebSocketInflater.h"

namespace {

// The server's side of the stream, by zlib itself.
class ServerDeflate {
 public:
  explicit ServerDeflate(int window_bits) {
    // zlib makes raw streams of 8 window bits with a window of 9: a server
    // that agreed to 8 must not send that.
    ok_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -std::max(window_bits, 9), 8,
                       Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~ServerDeflate() { deflateEnd(&stream_); }
  bool ok() const { return ok_; }

  std::string Compress(const std::string& text) {
    std::string out(deflateBound(&stream_, text.size()) + 16, '\0');
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream_.avail_in = static_cast<uInt>(text.size());
    stream_.next_out = reinterpret_cast<Bytef*>(out.data());
    stream_.avail_out = static_cast<uInt>(out.size());
    // Compressed, then flushed: an empty message too is then an empty stored
    // block, a single 00 byte once its tail is cut.
    const int compressed = deflate(&stream_, Z_NO_FLUSH);
    QV_FUZZ_CHECK(compressed == Z_OK || (compressed == Z_BUF_ERROR && text.empty()), "zlib compresses");
    QV_FUZZ_CHECK(deflate(&stream_, Z_SYNC_FLUSH) == Z_OK && stream_.avail_in == 0, "zlib flushes");
    out.resize(out.size() - stream_.avail_out);
    QV_FUZZ_CHECK(out.size() >= 4 && out.compare(out.size() - 4, 4, std::string("\0\0\xff\xff", 4)) == 0,
                  "zlib ends a flush with the empty block");
    out.resize(out.size() - 4);
    return out;
  }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  // The server's window is never larger than the one agreed on; a server told 8
  // uses 9 as explained above, so the inflater is given 9 then too.
  const int window_bits = 8 + (data[0] & 7);
  const bool plain = data[0] & 8;
  const size_t limit = 64 * static_cast<size_t>(data[0] >> 4);

  CWebSocketInflater inflater;
  QV_FUZZ_CHECK(inflater.Initialize(plain ? std::max(window_bits, 9) : window_bits, limit), "the inflater starts");
  ServerDeflate server(window_bits);
  QV_FUZZ_CHECK(server.ok(), "zlib starts");

  size_t pos = 1;
  while (pos < size) {
    const size_t length = std::min<size_t>(data[pos], size - pos - 1);
    const std::string message(reinterpret_cast<const char*>(data + pos + 1), length);
    pos += 1 + length;
    const std::string wire = plain ? server.Compress(message) : message;
    const size_t half = wire.size() / 2;
    const bool ok = inflater.AddBytes(wire.data(), half) && inflater.AddBytes(wire.data() + half, wire.size() - half) &&
                    inflater.Finish();
    const bool too_large = inflater.TooLarge();
    const std::string out = inflater.GetOutput();
    QV_FUZZ_CHECK(out.size() <= limit + 1, "the inflater stops at the limit");
    if (ok) QV_FUZZ_CHECK(out.size() <= limit, "an inflated message is within the limit");
    if (plain) {
      QV_FUZZ_CHECK(ok == (message.size() <= limit), "a message fails exactly when it exceeds the limit");
      if (ok) QV_FUZZ_CHECK(out == message, "a message inflates to what was compressed");
      if (!ok) QV_FUZZ_CHECK(too_large, "a message over the limit fails as too large");
    }
    // The connection ends at the first message it cannot read.
    if (!ok) break;
  }
  return 0;
}
