// Decompresses the messages of one web socket connection for per-message
// deflate (RFC 7692). The stream lives from one message to the next, so a
// server may compress with or without context takeover.
//
// A message is AddBytes (once per received fragment), Finish, GetOutput. The
// output of one message is limited: a message that would inflate beyond the
// limit fails with TooLarge() set, before the excess is produced. Used on one
// thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <zlib.h>

class CWebSocketInflater {
 public:
  CWebSocketInflater() = default;
  virtual ~CWebSocketInflater();
  CWebSocketInflater(const CWebSocketInflater&) = delete;
  CWebSocketInflater& operator=(const CWebSocketInflater&) = delete;

  // window_bits 8 to 15: the largest window the server compresses with.
  // max_output: the most bytes one message may inflate to. False when zlib
  // refuses.
  bool Initialize(int window_bits, size_t max_output);
  // False on corrupt data or when the message outgrows the limit.
  bool AddBytes(const char* data, size_t length);
  // Ends the message (appends the 00 00 FF FF tail that the wire leaves off).
  bool Finish();
  // True after AddBytes or Finish failed because of the size limit.
  bool TooLarge() const { return too_large_; }
  // The message inflated so far; empties the output and clears TooLarge.
  std::string GetOutput();

 private:
  // Inflates the bytes until zlib has taken them all; false on corrupt data
  // or when the message outgrows the limit.
  bool Inflate(const char* data, size_t length, int flush);

  std::unique_ptr<z_stream> stream_;
  size_t max_output_ = 0;
  bool too_large_ = false;
  bool stream_ended_ = false;  // the message ended its stream with a final block
  std::string output_;         // the message so far in its first used_ bytes
  size_t used_ = 0;
  size_t last_size_ = 0;
};
