// The one way new core code reports an error: success, or a detail code with a
// description. The handler results (10000 to 10003) stay what request handlers
// return to their callers; a status is what the steps beneath them return.
#pragma once

#include <string>
#include <utility>

class QVStatus {
 public:
  static QVStatus Ok() { return QVStatus(); }
  static QVStatus Error(int detail_code, std::string description) {
    return QVStatus(detail_code, std::move(description));
  }

  bool ok() const { return detail_code_ == 0; }
  // 0 when ok.
  int detail_code() const { return detail_code_; }
  const std::string& description() const { return description_; }

 private:
  QVStatus() = default;
  QVStatus(int detail_code, std::string description)
      : detail_code_(detail_code == 0 ? -1 : detail_code), description_(std::move(description)) {}

  int detail_code_ = 0;
  std::string description_;
};
