// One parsed answer text of the core: its code, its error and its data.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/records/QVISDKResponseData.h"

class QVISDKResponse {
 public:
  // code() of "RESPONSE_SUCCESS", "RESPONSE_PENDING", "RESPONSE_FAILED"; 0 for
  // anything else.
  static constexpr int kCodeNone = 0;
  static constexpr int kCodeSuccess = 1;
  static constexpr int kCodePending = 2;
  static constexpr int kCodeFailed = 3;

  // NO for an absent text, the content left as it was. Otherwise the content
  // becomes the JSON value of text (absent when it is no JSON), and YES
  // exactly when there was one.
  bool parseFromString(const std::optional<std::string>& text);
  // The parsed answer of text when it parses; absent otherwise.
  static std::shared_ptr<QVISDKResponse> parsed(const std::optional<std::string>& text);

  int code() const;
  // "tp_error_type" when present (callers only test for presence).
  std::optional<Json::Value> tpErrorCode() const;
  // "error"."detail_code" when it is a number, else 0.
  uint64_t errorCode() const;
  std::optional<std::string> errorDescription() const;
  // The wrapper over "data", made on the first call that finds it and returned
  // by every later call, also after another parse; null while there is none.
  std::shared_ptr<QVISDKResponseData> data();
  std::optional<std::string> requestID() const;
  // A top-level member holding an array, elements as they are.
  std::optional<Json::Value> stringArrayValueWithKey(const std::string& key) const;

  // Null while nothing was parsed.
  const std::shared_ptr<const Json::Value>& content() const { return content_; }
  void setContent(std::shared_ptr<const Json::Value> content) { content_ = std::move(content); }
  void setData(std::shared_ptr<QVISDKResponseData> data) { data_ = std::move(data); }

 private:
  // Reads over the content (an empty object while there is none).
  QVISDKResponseData top() const;

  std::shared_ptr<const Json::Value> content_;
  std::shared_ptr<QVISDKResponseData> data_;
};

using QVISDKResponsePtr = std::shared_ptr<QVISDKResponse>;
