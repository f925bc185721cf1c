/*
 * Turns response text into a shared JSON tree and reads the response's fields from it.
 * parseFromString() fills content_, and the getters then start from top(), which wraps the root,
 * so they need no check of content_ themselves. data() also keeps its wrapper in data_.
 */
#include "model/records/QVISDKResponse.h"

#include "model/records/QVString.h"

bool QVISDKResponse::parseFromString(const std::optional<std::string>& text) {
  if (!text) return false;
  // Each parse fills a fresh tree, so holders of the previous one still see it unchanged.
  auto value = std::make_shared<Json::Value>();
  if (!QVString::parseJson(*text, value.get())) {
    content_.reset();
    return false;
  }
  content_ = std::move(value);
  return true;
}

std::shared_ptr<QVISDKResponse> QVISDKResponse::parsed(const std::optional<std::string>& text) {
  auto response = std::make_shared<QVISDKResponse>();
  return response->parseFromString(text) ? response : nullptr;
}

QVISDKResponseData QVISDKResponse::top() const {
  // One shared null value stands in for missing content, so the root pointer is valid even before
  // a parse.
  static const auto kNone = std::make_shared<const Json::Value>();
  const std::shared_ptr<const Json::Value>& root = content_ ? content_ : kNone;
  return QVISDKResponseData(root, root.get());
}

int QVISDKResponse::code() const {
  const std::optional<std::string> code = top().stringValueWithKey("code");
  if (!code) return kCodeNone;
  if (*code == "RESPONSE_SUCCESS") return kCodeSuccess;
  if (*code == "RESPONSE_PENDING") return kCodePending;
  if (*code == "RESPONSE_FAILED") return kCodeFailed;
  // An unknown text gives the same result as a missing code.
  return kCodeNone;
}

std::optional<Json::Value> QVISDKResponse::tpErrorCode() const {
  const Json::Value* value = top().member("tp_error_type");
  if (!value || value->isNull()) return std::nullopt;
  return *value;
}

uint64_t QVISDKResponse::errorCode() const {
  const std::optional<QVISDKResponseData> error = top().dataWithKey("error");
  return error ? error->unit64ValueWithKey("detail_code") : 0;
}

std::optional<std::string> QVISDKResponse::errorDescription() const {
  const std::optional<QVISDKResponseData> error = top().dataWithKey("error");
  return error ? error->stringValueWithKey("description") : std::nullopt;
}

std::shared_ptr<QVISDKResponseData> QVISDKResponse::data() {
  // A found member is wrapped once and then reused; an absent or null one is looked up again on
  // the next call.
  if (!data_) {
    const Json::Value* value = top().member("data");
    if (value && !value->isNull()) data_ = std::make_shared<QVISDKResponseData>(content_, value);
  }
  return data_;
}

std::optional<std::string> QVISDKResponse::requestID() const { return top().stringValueWithKey("request_id"); }

std::optional<Json::Value> QVISDKResponse::stringArrayValueWithKey(const std::string& key) const {
  return top().stringArrayValueWithKey(key);
}
