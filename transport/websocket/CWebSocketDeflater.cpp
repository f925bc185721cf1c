/*
 * Runs zlib's deflate over one message at a time and collects the result in output_. AddBytes
 * feeds input, Finish forces out what zlib still holds and cuts the flush tail, and GetOutput
 * hands the bytes over. Both feeding and flushing go through Deflate, which drains zlib by way of
 * chunk_. Initialize must have succeeded first, since without a stream AddBytes and Finish return
 * false.
 */
#include "transport/websocket/CWebSocketDeflater.h"

#include <algorithm>
#include <cstring>

#include "base/QvTracerClient.h"
#include "transport/websocket/WebSocketDeflateFormat.h"

CWebSocketDeflater::~CWebSocketDeflater() {
  if (stream_) deflateEnd(stream_.get());
}

bool CWebSocketDeflater::Initialize(bool no_context_takeover, int window_bits) {
  input_pending_ = false;
  reset_after_message_ = no_context_takeover;
  if (stream_) deflateEnd(stream_.get());
  stream_ = std::make_unique<z_stream>();
  std::memset(stream_.get(), 0, sizeof(z_stream));
  // Negative window bits ask zlib for raw DEFLATE, without its header and checksum.
  if (deflateInit2(stream_.get(), Z_DEFAULT_COMPRESSION, Z_DEFLATED, -window_bits, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    deflateEnd(stream_.get());
    stream_.reset();
    return false;
  }
  chunk_.resize(kChunkSize);
  return true;
}

// Calls zlib until it can make no more progress, so Z_BUF_ERROR is the normal end here, not a
// failure.
int CWebSocketDeflater::Deflate(int flush) {
  int result;
  do {
    stream_->next_out = reinterpret_cast<Bytef*>(chunk_.data());
    stream_->avail_out = static_cast<uInt>(chunk_.size());
    result = deflate(stream_.get(), flush);
    output_.append(chunk_.data(), chunk_.size() - stream_->avail_out);
  } while (result == Z_OK);
  return result;
}

bool CWebSocketDeflater::AddBytes(const char* data, size_t length) {
  if (!stream_) return false;
  if (length == 0) return true;
  input_pending_ = true;
  // zlib counts input in 32 bits: hand over very large messages in pieces.
  while (length > 0) {
    const uInt piece = static_cast<uInt>(std::min<size_t>(length, 1u << 30));
    stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream_->avail_in = piece;
    if (Deflate(Z_NO_FLUSH) != Z_BUF_ERROR || stream_->avail_in != 0) return false;
    data += piece;
    length -= piece;
  }
  return true;
}

bool CWebSocketDeflater::Finish() {
  if (!stream_) return false;
  // With the context kept, a second sync flush without new input would produce no tail for the
  // check below to find.
  if (!input_pending_) {
    // An empty stored block: leaves the peer's window as it was.
    output_.push_back('\0');
    return true;
  }
  stream_->next_in = nullptr;
  stream_->avail_in = 0;
  const int result = Deflate(Z_SYNC_FLUSH);
  input_pending_ = false;
  if (result == Z_BUF_ERROR && output_.size() >= 4 &&
      std::memcmp(output_.data() + output_.size() - 4, kSyncFlushTail, 4) == 0) {
    output_.resize(output_.size() - 4);
    // The reset drops the history but keeps zlib's allocated memory and settings.
    if (reset_after_message_) deflateReset(stream_.get());
    return true;
  }
  QV_LOG_ERROR("result=%d,avail_in=%lu", result, static_cast<unsigned long>(stream_->avail_in));
  ResetContext();
  return false;
}

std::string CWebSocketDeflater::GetOutput() {
  std::string out;
  out.swap(output_);
  return out;
}

void CWebSocketDeflater::ResetContext() {
  if (stream_) deflateReset(stream_.get());
  input_pending_ = false;
}
