/*
 * Wraps an OpenSSL digest context that the constructor creates and sets to MD5, Update feeds,
 * Final reads out and the destructor frees.
 */
#include "core/util/Md5Digest.h"

#include <openssl/evp.h>

#include "core/util/Base64Codec.h"

Md5Digest::Md5Digest() : m_context(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(m_context, EVP_md5(), nullptr);
}

Md5Digest::~Md5Digest() {
  EVP_MD_CTX_free(m_context);
}

void Md5Digest::Update(const void* bytes, size_t length) {
  EVP_DigestUpdate(m_context, bytes, length);
}

std::string Md5Digest::Final() {
  // The buffer fits the longest digest OpenSSL has; length receives the real size, 16 for MD5.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(m_context, digest, &length);
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string Md5Digest::FinalBase64() {
  const std::string digest = Final();
  return Base64Encode(digest.data(), digest.size());
}
