// The queued form of one HTTP request: private copies of the caller's request
// record (with its body) and proxy record, and the kind of operation.
//
// Threading: made on the caller's thread, read and deleted on the worker under
// the transport's lock.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "transport/api/QvTransportRecords.h"
#include "transport/net/QvProxyInfo.h"

class CQvHttpRequest {
 public:
  // proxy may be null (no proxy); both records are copied, the body too.
  CQvHttpRequest(const QV_TPHTTPCONFIG& config, LPQV_TPNETWORKPROXY proxy, int kind);
  virtual ~CQvHttpRequest();
  CQvHttpRequest(const CQvHttpRequest&) = delete;
  CQvHttpRequest& operator=(const CQvHttpRequest&) = delete;

  int kind() const { return kind_; }
  const QV_TPHTTPCONFIG& config() const { return config_; }

  // The record's fields as the client takes them (narrow text in UTF-8).
  static std::wstring UuidOf(const QV_TPHTTPCONFIG& config);
  static std::string UrlOf(const QV_TPHTTPCONFIG& config);
  std::wstring Uuid() const { return UuidOf(config_); }
  std::string Url() const { return UrlOf(config_); }
  std::string FilePath() const;
  std::string UserAgent() const;
  std::string Cookie() const;
  // The header table up to the first empty name, entries without a value left out.
  std::vector<std::pair<std::string, std::string>> Headers() const;
  // The private copy of the body (null when there is none) and its length.
  const char* Body() const { return body_.get(); }
  int BodyLength() const { return body_ ? config_.nBodyLength : 0; }
  int TimeoutSeconds() const { return config_.nTimeout; }
  // The proxy of the proxy record: HTTPS (CONNECT) for the http or https flag,
  // else SOCKS5 for its flag, else none.
  QvProxyInfo Proxy() const;

 private:
  QV_TPHTTPCONFIG config_;
  QV_TPNETWORKPROXY proxy_;
  int kind_;
  std::unique_ptr<char[]> body_;
};
