// A streaming MD5 (RFC 1321): feed the bytes in any number of pieces, then
// take the digest once. Not copyable; one thread at a time.
#pragma once

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

class Md5Digest {
 public:
  Md5Digest();
  ~Md5Digest();
  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;

  void Update(const void* bytes, size_t length);
  // The 16 digest bytes; call once, after the last Update.
  std::string Final();
  // Base64 of the digest (24 characters).
  std::string FinalBase64();

 private:
  evp_md_ctx_st* m_context;
};
