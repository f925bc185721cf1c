// One HTTP request of the HTTP transport from start to final result: parses the
// URL, builds the request, resolves the server, takes a keep-alive connection
// from a pool lent by the observer, follows or reports redirects, stores
// downloads through "<path>.temp", and reports exactly once to its observer
// (unless cancelled). It also keeps the time of the last body activity, from
// which the transport judges timeouts.
//
// Threading: created, used and deleted on one thread with a QvThread loop
// (the transport's worker). Never delete a client from inside its observer's
// calls. The observer must outlive the client.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/http/CQvHttpClientObserver.h"
#include "transport/http/QvBodyStream.h"
#include "transport/http/QvHttpUrl.h"
#include "transport/net/QvProxyInfo.h"
#include "transport/net/QvSocketAddress.h"

class CQvMemoryStream;
class QvAsyncResolver;
class QvHttpExchange;

class CQvHttpClient : public QvBodyActivity {
 public:
  // Kinds of the running operation.
  enum Kind { kGet = 0, kGetWithoutRedirect = 1, kPost = 2, kUpload = 3, kDownload = 4 };
  // The largest answer kept in memory (all but downloads): the largest message
  // the core ever parses. A server that sends more ends the request with
  // QvHttpExchange::kTooMuchData instead of filling the memory.
  static constexpr uint64_t kMaxMemoryBody = uint64_t{64} << 20;

  CQvHttpClient(const std::string& userAgent, CQvHttpClientObserver* observer);
  virtual ~CQvHttpClient();
  CQvHttpClient(const CQvHttpClient&) = delete;
  CQvHttpClient& operator=(const CQvHttpClient&) = delete;

  void SetUuid(const std::wstring& uuid) { uuid_ = uuid; }
  const std::wstring& Uuid() const { return uuid_; }
  void SetCookie(const std::string& cookie) { cookie_ = cookie; }
  // Upload source or download target.
  void SetFilePath(const std::string& path);
  // Stores and parses the URL; false when it is not an http or https URL.
  bool SetUrl(const std::string& url);
  const QvHttpUrl& Url() const { return url_; }
  // Copies the bytes; nothing for a null pointer or a length of 0 or less.
  void SetPostData(const char* data, int length);
  // 0 or less: never times out.
  void SetTimeoutSeconds(int seconds) { timeout_ = seconds; }
  void SetMaxMemoryBody(uint64_t bytes) { maxMemoryBody_ = bytes; }
  void SetProxy(const QvProxyInfo& proxy) { proxy_ = proxy; }
  // Which family a resolved name is reached by: IPv4 first, else IPv6 only.
  void SetPreferIp4(bool preferIp4) { preferIp4_ = preferIp4; }
  // A header of the first exchange only, joined to an earlier one of that name.
  void AddHeader(const std::string& name, const std::string& value);

  // Start the exchange; the result arrives through the observer. Always true.
  bool HttpGet(bool followRedirects);
  bool HttpPost();
  bool UploadFile();
  bool DownloadFile();
  int kind() const { return kind_; }

  // Aborts; nothing more is reported.
  void Cancel();
  // Lets go of every pool lent for this request; the client uses none again.
  void ReleasePools();
  bool IsTimeOut() const;

  void UpdateTimeStamp() override;
  void OnProgress(uint64_t total, uint64_t done) override;

 private:
  void CreateHttpClient();
  void Begin(Kind kind, const char* method, bool alwaysCookie);
  void ExpectMemoryAnswer();
  void LaunchRequest();
  void OnResolveResult(QvAsyncResolver* resolver);
  void ContinueLaunch();
  void OnExchangeDone(QvHttpExchange* exchange, int result);
  void OnAnswer(CQvHttpClientObserver::Headers& headers, const std::string& body, int status);
  bool FollowRedirect(const std::string& location);
  void Fail(int result);
  int CodeTypeOfFailure() const { return proxy_.IsSet() ? 30 : 20; }

  std::wstring uuid_;
  std::string cookie_;
  std::string filePath_;
  std::string tempPath_;
  std::unique_ptr<QvHttpExchange> exchange_;
  std::unique_ptr<CQvMemoryStream> requestBody_;
  QvReuseSocketPool* pool_ = nullptr;
  QvProxyInfo proxy_;
  std::string userAgent_;
  QvHttpUrl url_;
  QvHttpUrl origin_;  // the first URL: the cookie was given for its origin
  QvSocketAddress server_;
  CQvHttpClientObserver* observer_;
  int kind_ = kDownload;
  std::vector<std::unique_ptr<QvHttpExchange>> retired_;
  bool followRedirects_ = true;
  bool sendCookie_ = true;
  int redirects_ = 0;
  bool preferIp4_ = true;
  bool cancelled_ = false;
  std::unique_ptr<QvAsyncResolver> resolver_;
  int timeout_ = 0;
  uint64_t maxMemoryBody_ = kMaxMemoryBody;
  std::chrono::steady_clock::time_point lastActivity_;
};
