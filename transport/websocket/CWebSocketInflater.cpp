#include "transport/websocket/CWebSocketInflater.h"

#include <algorithm>
#include <cstring>

#include "base/QvTracerClient.h"
#include "transport/websocket/WebSocketDeflateFormat.h"

CWebSocketInflater::~CWebSocketInflater() {
  if (stream_) inflateEnd(stream_.get());
}

bool CWebSocketInflater::Initialize(int window_bits, size_t max_output) {
  if (stream_) inflateEnd(stream_.get());
  stream_ = std::make_unique<z_stream>();
  std::memset(stream_.get(), 0, sizeof(z_stream));
  if (inflateInit2(stream_.get(), -window_bits) != Z_OK) {
    inflateEnd(stream_.get());
    stream_.reset();
    return false;
  }
  max_output_ = max_output;
  too_large_ = false;
  stream_ended_ = false;
  output_.clear();
  used_ = 0;
  return true;
}

bool CWebSocketInflater::Inflate(const char* data, size_t length, int flush) {
  stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  stream_->avail_in = static_cast<uInt>(length);
  for (;;) {
    if (used_ == output_.size()) {
      // Grown geometrically, starting at the last message's size; never more
      // than the limit allows, plus one byte to detect the excess: a hostile
      // message cannot make us inflate far beyond it.
      const size_t wanted = std::max({output_.size() * 2, last_size_ + 1, kChunkSize});
      output_.resize(std::min(wanted, max_output_ + 1));
    }
    const uInt offered = static_cast<uInt>(std::min<size_t>(output_.size() - used_, 1u << 30));
    stream_->next_out = reinterpret_cast<Bytef*>(output_.data() + used_);
    stream_->avail_out = offered;
    const int result = inflate(stream_.get(), flush);
    used_ += offered - stream_->avail_out;
    if (used_ > max_output_) {
      too_large_ = true;
      return false;
    }
    if (result == Z_STREAM_END) {
      // A final block ended the stream: what follows in this message (at
      // least the tail that Finish appends) is no deflate data, and the next
      // message starts a new stream.
      stream_ended_ = true;
      return true;
    }
    if (result != Z_OK && result != Z_BUF_ERROR) {
      QV_LOG_ERROR("result=%d,avail_in=%lu", result, static_cast<unsigned long>(stream_->avail_in));
      return false;
    }
    // All input taken with output room to spare: nothing more can come out
    // before the next bytes, and another call would only say so.
    if (stream_->avail_in == 0 && stream_->avail_out != 0) return true;
    if (result == Z_BUF_ERROR && stream_->avail_out != 0) {
      QV_LOG_ERROR("input left that zlib cannot take, avail_in=%lu", static_cast<unsigned long>(stream_->avail_in));
      return false;
    }
  }
}

bool CWebSocketInflater::AddBytes(const char* data, size_t length) {
  if (!stream_ || too_large_) return false;
  while (length > 0 && !stream_ended_) {
    const size_t piece = std::min<size_t>(length, 1u << 30);
    if (!Inflate(data, piece, Z_NO_FLUSH)) return false;
    data += piece;
    length -= piece;
  }
  return true;
}

bool CWebSocketInflater::Finish() {
  if (!stream_ || too_large_) return false;
  // The tail and the flush in one call.
  const bool ok = stream_ended_ || Inflate(kSyncFlushTail, sizeof(kSyncFlushTail), Z_SYNC_FLUSH);
  if (stream_ended_) {
    inflateReset(stream_.get());
    stream_ended_ = false;
  }
  return ok;
}

std::string CWebSocketInflater::GetOutput() {
  output_.resize(used_);
  last_size_ = used_;
  used_ = 0;
  std::string out;
  out.swap(output_);
  too_large_ = false;
  return out;
}
