// A secret text (a proxy password): its bytes are wiped when it is replaced or
// destroyed, and it never prints itself.
//
// Threading: a plain value; no shared state.
#pragma once

#include <cstddef>
#include <string>

class QvCryptString {
 public:
  QvCryptString() = default;
  explicit QvCryptString(std::string text) : text_(std::move(text)) {}
  QvCryptString(const QvCryptString& other) : text_(other.text_) {}
  QvCryptString& operator=(const QvCryptString& other);
  ~QvCryptString();

  void Set(std::string text);
  void Clear();
  // The secret itself; do not log it.
  const std::string& Reveal() const { return text_; }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  std::string text_;
};
