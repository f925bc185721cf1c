#include "transport/net/QvCryptString.h"

#include <openssl/crypto.h>

QvCryptString& QvCryptString::operator=(const QvCryptString& other) {
  if (this != &other) Set(other.text_);
  return *this;
}

QvCryptString::~QvCryptString() {
  Clear();
}

void QvCryptString::Set(std::string text) {
  Clear();
  text_ = std::move(text);
}

void QvCryptString::Clear() {
  // Wipe the whole allocation, not only the characters in use.
  text_.resize(text_.capacity());
  OPENSSL_cleanse(text_.data(), text_.size());
  text_.clear();
}
