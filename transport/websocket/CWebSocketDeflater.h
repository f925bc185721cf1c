// Compresses the messages of one web socket connection for per-message
// deflate (RFC 7692): raw DEFLATE, each message ended by a sync flush whose
// 00 00 FF FF tail is left off the wire.
//
// A message is AddBytes (any number of times), Finish, GetOutput. Used on one
// thread only.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <zlib.h>

class CWebSocketDeflater {
 public:
  CWebSocketDeflater() = default;
  virtual ~CWebSocketDeflater();
  CWebSocketDeflater(const CWebSocketDeflater&) = delete;
  CWebSocketDeflater& operator=(const CWebSocketDeflater&) = delete;

  // window_bits 9 to 15 (zlib makes no raw stream with an 8-bit window). With
  // no_context_takeover every message is compressed on its own; otherwise
  // later messages may refer to earlier ones. False when zlib refuses.
  bool Initialize(bool no_context_takeover, int window_bits);
  bool AddBytes(const char* data, size_t length);
  // Ends the message: flushes and drops the 4-byte tail. An empty message
  // gives the single byte 00.
  bool Finish();
  // The compressed bytes collected so far; empties the output.
  std::string GetOutput();
  // Forgets the context and any pending input without flushing.
  void ResetContext();

 private:
  int Deflate(int flush);

  std::unique_ptr<z_stream> stream_;
  bool input_pending_ = false;
  bool reset_after_message_ = true;
  std::vector<char> chunk_;
  std::string output_;
};
