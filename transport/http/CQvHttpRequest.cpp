/*
 * Holds a request by value so that it can outlast the caller's memory, and converts the text
 * fields of the record to strings each time they are asked for.
 */
#include "transport/http/CQvHttpRequest.h"

#include <cstring>

#include "transport/http/QvProxyRecord.h"

CQvHttpRequest::CQvHttpRequest(const QV_TPHTTPCONFIG& config, LPQV_TPNETWORKPROXY proxy, int kind)
    : config_(config), proxy_{}, kind_(kind) {
  if (proxy) proxy_ = *proxy;
  if (config.pBody && config.nBodyLength > 0) {
    body_.reset(new char[static_cast<size_t>(config.nBodyLength)]);
    std::memcpy(body_.get(), config.pBody, static_cast<size_t>(config.nBodyLength));
  }
  // The copied record still points to the caller's body; this turns it to the private copy, or to
  // null without one.
  config_.pBody = body_.get();
}

CQvHttpRequest::~CQvHttpRequest() = default;

std::wstring CQvHttpRequest::UuidOf(const QV_TPHTTPCONFIG& config) {
  // A field filled to its last character has no terminator; the search then stops at the array's
  // end.
  const wchar_t* end = std::find(config.wszUuid, config.wszUuid + std::size(config.wszUuid), L'\0');
  return std::wstring(config.wszUuid, end);
}

std::string CQvHttpRequest::UrlOf(const QV_TPHTTPCONFIG& config) {
  return QvRecordText(config.wszUrl);
}

std::string CQvHttpRequest::FilePath() const {
  return QvRecordText(config_.wszFilePath);
}

std::string CQvHttpRequest::UserAgent() const {
  return QvRecordText(config_.wszUserAgent);
}

std::string CQvHttpRequest::Cookie() const {
  return QvRecordText(config_.wszCookie);
}

std::vector<std::pair<std::string, std::string>> CQvHttpRequest::Headers() const {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const QV_TPHTTPHEADER& entry : config_.headers) {
    std::string name = QvRecordText(entry.wszName);
    // With A=1, B empty, C=2, an empty name and D=3, the result is A and C.
    if (name.empty()) break;
    std::string value = QvRecordText(entry.wszValue);
    if (!value.empty()) headers.emplace_back(std::move(name), std::move(value));
  }
  return headers;
}

QvProxyInfo CQvHttpRequest::Proxy() const {
  return QvProxyInfoFromRecord(proxy_);
}
