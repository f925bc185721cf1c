/*
 * Takes a request through a chain of callbacks. A start method fills the current exchange and
 * calls LaunchRequest, which may first wait for the resolver; ContinueLaunch then borrows a pool
 * and starts the exchange. Its end arrives in OnExchangeDone, and OnAnswer either reports it or
 * begins the next hop with a fresh exchange. Whatever the request needs, such as URL, headers,
 * body and path, must be set before the start method, which reads it at once.
 */
#include "transport/http/CQvHttpClient.h"

#include <cstdio>
#include <filesystem>

#include "base/QvTracerClient.h"
#include "transport/http/CQvFileStream.h"
#include "transport/http/CQvMemoryStream.h"
#include "transport/http/QvHttpExchange.h"
#include "transport/http/QvReuseSocketPool.h"
#include "transport/net/QvAsyncResolver.h"
#include "transport/net/QvThread.h"

namespace {

constexpr uint32_t kCodeTypeStatus = 10;
// Reported for a 407 answer as well as for an exchange ending in kProxyAuth, but only while a
// proxy is set.
constexpr int kProxyAuthFailed = 13;
constexpr uint32_t kCodeTypeProxy = 30;

// The map compares names case-sensitively, so two spellings are tried in turn. The result points
// into headers and is null when neither is there.
const std::string* FindLocation(const CQvHttpClientObserver::Headers& headers) {
  for (const char* name : {"Location", "location"}) {
    auto it = headers.find(name);
    if (it != headers.end()) return &it->second;
  }
  return nullptr;
}

}  // namespace

CQvHttpClient::CQvHttpClient(const std::string& userAgent, CQvHttpClientObserver* observer)
    : userAgent_(userAgent), observer_(observer), lastActivity_(std::chrono::steady_clock::now()) {
  QV_LOG_INFO("this=0x%08X", QvLogAddress(this));
  CreateHttpClient();
}

// The exchanges go before the pool is released, so the pool stays marked in use while one of them
// may still hold a connection. Their body streams also refer to this object, which is still whole
// at this point.
CQvHttpClient::~CQvHttpClient() {
  QV_LOG_INFO("this=0x%08X", QvLogAddress(this));
  resolver_.reset();
  exchange_.reset();
  retired_.clear();
  ReleasePools();
}

// A download is written to the second path and renamed to the first once it is complete; an upload
// reads the first.
void CQvHttpClient::SetFilePath(const std::string& path) {
  filePath_ = path;
  tempPath_ = path + ".temp";
}

// Redirects move url_ on, while origin_ stays at the URL given here.
bool CQvHttpClient::SetUrl(const std::string& url) {
  bool ok = QvParseHttpUrl(url, &url_);
  origin_ = url_;
  return ok;
}

void CQvHttpClient::SetPostData(const char* data, int length) {
  if (!data || length <= 0) return;
  // The explicit length keeps zero bytes inside the data. The body waits here until HttpPost moves
  // it into the exchange.
  requestBody_ = std::make_unique<CQvMemoryStream>(this, std::string(data, static_cast<size_t>(length)));
}

// Writes straight into the current exchange's request. A redirect replaces that exchange, which is
// why these headers do not reach the next hop.
void CQvHttpClient::AddHeader(const std::string& name, const std::string& value) {
  exchange_->request().SetHeader(name, value, QvHttpRequestData::kCombine);
}

// Puts a new exchange in place, for the constructor or the next hop of a redirect. An earlier one
// stays in retired_ until the client is destroyed, but its pool is given back at once, as
// ContinueLaunch asks for another.
void CQvHttpClient::CreateHttpClient() {
  resolver_.reset();
  if (exchange_) {
    // Called from the finished exchange's own done event: it may not die yet.
    retired_.push_back(std::move(exchange_));
    if (pool_) pool_->SetInUse(false);
    pool_ = nullptr;
  }
  exchange_ = std::make_unique<QvHttpExchange>(userAgent_);
  exchange_->SetOnDone([this](QvHttpExchange* exchange, int result) { OnExchangeDone(exchange, result); });
}

void CQvHttpClient::Begin(Kind kind, const char* method, bool alwaysCookie) {
  kind_ = kind;
  exchange_->request().method = method;
  exchange_->request().target = url_.path;
  // File transfers send the header even with an empty cookie, the others only with a real one.
  // After a redirect that must not carry the cookie, sendCookie_ stops both.
  if (sendCookie_ && (alwaysCookie || !cookie_.empty())) AddHeader("Cookie", cookie_);
}

void CQvHttpClient::ExpectMemoryAnswer() {
  exchange_->SetResponseBody(std::make_unique<CQvMemoryStream>(this), maxMemoryBody_);
}

bool CQvHttpClient::HttpGet(bool followRedirects) {
  QV_LOG_INFO("this=0x%08X", QvLogAddress(this));
  followRedirects_ = followRedirects;
  Begin(kGet, "GET", false);
  ExpectMemoryAnswer();
  LaunchRequest();
  return true;
}

bool CQvHttpClient::HttpPost() {
  QV_LOG_INFO("this=0x%08X", QvLogAddress(this));
  Begin(kPost, "POST", false);
  if (requestBody_) {
    // The size has to be taken before the body is moved away, since requestBody_ is null
    // afterwards.
    exchange_->request().SetHeader("Content-Length", std::to_string(*requestBody_->Size()),
                                   QvHttpRequestData::kReplace);
    exchange_->request().body = std::move(requestBody_);
  }
  ExpectMemoryAnswer();
  LaunchRequest();
  return true;
}

bool CQvHttpClient::UploadFile() {
  Begin(kUpload, "POST", true);
  auto source = std::make_unique<CQvFileStream>(this, filePath_, true);
  // An empty body would be taken as a successful upload of an empty file.
  if (!source->IsOpen()) {
    // The observer hears of this before UploadFile returns.
    Fail(QvHttpExchange::kStreamError);
    return true;
  }
  uint64_t size = source->Size().value_or(0);
  QV_LOG_INFO("this=0x%08X,FilePath=%s,bytes=%llu", QvLogAddress(this),
              filePath_.c_str(), static_cast<unsigned long long>(size));
  exchange_->request().SetHeader("Content-Length", std::to_string(size), QvHttpRequestData::kReplace);
  exchange_->request().body = std::move(source);
  ExpectMemoryAnswer();
  LaunchRequest();
  return true;
}

bool CQvHttpClient::DownloadFile() {
  QV_LOG_INFO("this=0x%08X,FilePath=%s", QvLogAddress(this),
              filePath_.c_str());
  Begin(kDownload, "GET", true);
  // Opening the stream empties whatever an earlier attempt or hop left in the temporary file.
  exchange_->SetResponseBody(std::make_unique<CQvFileStream>(this, tempPath_, false));
  LaunchRequest();
  return true;
}

void CQvHttpClient::LaunchRequest() {
  if (proxy_.IsSet()) exchange_->SetProxy(proxy_);
  server_ = QvSocketAddress(url_.host, static_cast<uint16_t>(url_.port));
  if (url_.host.empty()) {
    QV_LOG_ERROR("fail to resolve dns,error=%d", 0);
    return Fail(QvHttpExchange::kOther);
  }
  // Only a host name without a proxy needs the resolver; OnResolveResult then carries on with the
  // launch.
  if (!proxy_.IsSet() && server_.IsUnresolvedIP()) {
    // Through a proxy the name goes to the proxy as it is.
    resolver_ = std::make_unique<QvAsyncResolver>(QvThread::Current());
    resolver_->SetOnDone([this](QvAsyncResolver* r) { OnResolveResult(r); });
    resolver_->Start(server_);
    return;
  }
  ContinueLaunch();
}

void CQvHttpClient::OnResolveResult(QvAsyncResolver* resolver) {
  if (resolver != resolver_.get()) return;
  std::unique_ptr<QvAsyncResolver> done = std::move(resolver_);
  if (done->GetError() != 0) {
    QV_LOG_ERROR("fail to resolve dns,error=%d", done->GetError());
    return Fail(QvHttpExchange::kOther);
  }
  QvSocketAddress resolved;
  if (preferIp4_ && done->GetResolvedAddress(AF_INET, &resolved)) {
    server_ = resolved;
  } else {
    if (preferIp4_) QV_LOG_ERROR("fail to get ip4 address");
    if (done->GetResolvedAddress(AF_INET6, &resolved)) {
      server_ = resolved;
    } else {
      QV_LOG_ERROR("fail to get ip6 address");
    }
  }
  ContinueLaunch();
}

void CQvHttpClient::ContinueLaunch() {
  exchange_->SetServer(server_, url_);
  exchange_->request().SetHeader("Host", url_.host, QvHttpRequestData::kReplace);
  exchange_->request().SetHeader("Connection", "keep-alive", QvHttpRequestData::kReplace);
  pool_ = observer_->AssignReuseSocketPool(server_, url_.secure, url_.host, proxy_, userAgent_);
  exchange_->SetPool(pool_);
  exchange_->Start();
}

void CQvHttpClient::OnExchangeDone(QvHttpExchange* exchange, int result) {
  // Drops a late event of a retired exchange and anything that comes after Cancel.
  if (exchange != exchange_.get() || cancelled_) return;
  // Null for a download, whose body is a file; the observer then gets an empty string.
  auto* memory = dynamic_cast<CQvMemoryStream*>(exchange_->responseBody());
  std::string body = memory ? memory->Data() : std::string();
  QV_LOG_INFO("OnComplete this=0x%08X,rc=%d,bytes=%d",
              QvLogAddress(this), result,
              static_cast<int>(body.size()));
  if (result != QvHttpExchange::kOk) return Fail(result);
  CQvHttpClientObserver::Headers headers = exchange_->responseHeaders();
  OnAnswer(headers, body, exchange_->status());
}

void CQvHttpClient::OnAnswer(CQvHttpClientObserver::Headers& headers, const std::string& body, int status) {
  unsigned self = QvLogAddress(this);
  if (status == 200) {
    if (kind_ == kDownload) {
      std::unique_ptr<QvBodyStream> target = exchange_->ReleaseResponseBody();
      // Closing first writes out buffered data, so a failed flush is noticed before the rename.
      // The cast holds because DownloadFile is what sets both this kind and a file stream.
      bool written = static_cast<CQvFileStream*>(target.get())->Close();
      std::error_code ec;
      if (written) std::filesystem::rename(tempPath_, filePath_, ec);
      if (!written || ec) {
        // The data stays in the temporary file; the caller must not take the
        // old file at the target path for the new one.
        QV_LOG_ERROR("MoveFile failed");
        return Fail(QvHttpExchange::kStreamError);
      }
    }
    return observer_->OnComplete(this, headers, body);
  }
  if (status >= 300 && status <= 399) {
    const std::string* location = FindLocation(headers);
    std::string target = location ? *location : std::string();
    QV_LOG_INFO("response.scode=%d,Location=%s,this=0x%08X", status, QvUrlForLog(target).c_str(), self);
    // True means the next hop has taken over, so nothing is reported for this answer. Posts and
    // uploads are never repeated at another address.
    if (followRedirects_ && (kind_ == kGet || kind_ == kDownload) && FollowRedirect(target)) return;
    return observer_->OnRedirect(this, headers, body);
  }
  QV_LOG_INFO("response.scode=%d,this=0x%08X", status, self);
  if (kind_ == kDownload) {
    // Dropping the returned stream closes the file before it is removed.
    exchange_->ReleaseResponseBody();
    if (!tempPath_.empty()) std::remove(tempPath_.c_str());
  }
  // Without a proxy a 407 is reported below like any other status.
  if (status == 407 && proxy_.IsSet()) {
    return observer_->OnError(this, kProxyAuthFailed, kCodeTypeProxy, headers, body);
  }
  observer_->OnError(this, status, kCodeTypeStatus, headers, body);
}

bool CQvHttpClient::FollowRedirect(const std::string& location) {
  QvRedirectHop hop = QvEvaluateRedirect(url_, origin_, location, redirects_);
  if (hop.verdict != QvRedirectHop::kFollow) {
    QV_LOG_WARN("redirect not followed: %s,Location=%s", QvRedirectVerdictName(hop.verdict),
                QvUrlForLog(location).c_str());
    return false;
  }
  ++redirects_;
  url_ = hop.next;
  sendCookie_ = hop.sendCookie;
  Kind kind = static_cast<Kind>(kind_);
  // The old exchange lives on in retired_, so its stream would otherwise keep the same temporary
  // file open while DownloadFile writes it anew.
  if (kind == kDownload) exchange_->ReleaseResponseBody();  // closes the temporary file
  CreateHttpClient();
  if (kind == kDownload) {
    DownloadFile();
  } else {
    HttpGet(followRedirects_);
  }
  return true;
}

void CQvHttpClient::Fail(int result) {
  int error = result == QvHttpExchange::kProxyAuth && proxy_.IsSet() ? kProxyAuthFailed : result;
  CQvHttpClientObserver::Headers none;
  observer_->OnError(this, error, CodeTypeOfFailure(), none, std::string());
}

void CQvHttpClient::Cancel() {
  // Set first, so that a done event raised during the reset is ignored.
  cancelled_ = true;
  resolver_.reset();
  exchange_->Reset();
  // What a download wrote so far is on disk by the time the cancel or timeout is reported.
  if (kind_ == kDownload) exchange_->ReleaseResponseBody();
}

void CQvHttpClient::ReleasePools() {
  if (pool_) pool_->SetInUse(false);
  pool_ = nullptr;
}

// Measures idle time, not the whole duration: with a timeout of 30, a transfer may run for an hour
// as long as no pause reaches 30 seconds.
bool CQvHttpClient::IsTimeOut() const {
  if (timeout_ <= 0) return false;
  return std::chrono::steady_clock::now() - lastActivity_ >= std::chrono::seconds(timeout_);
}

void CQvHttpClient::UpdateTimeStamp() {
  lastActivity_ = std::chrono::steady_clock::now();
}

// Memory streams only mark activity, so plain gets and posts report no progress.
void CQvHttpClient::OnProgress(uint64_t total, uint64_t done) {
  // A redirect or an error page written to a download's target is no progress.
  if (kind_ == kDownload && exchange_->status() != 200) return;
  observer_->OnProgress(this, total, done);
}
