/*
 * Runs HTTP requests on one worker thread and tells a sink how each one ended. A request moves
 * through three lists guarded by lock_: Accept puts it in queued_, StartQueued_i turns it into a
 * client in running_, and Retire_i puts the finished client in completed_ for a posted task to
 * delete. Calling threads change queued_ and cancels_ and post a message; methods ending in _i do
 * the rest on the worker. Whatever takes a client out of running_ before shutdown posts kMsgStart
 * if requests still wait, because the host cap may have opened. The sink is called with lock_
 * released.
 */
#include "transport/session/CKoHttpTransport.h"

#include <algorithm>

#include "base/QvTracerClient.h"
#include "transport/http/CQvHttpClient.h"
#include "transport/http/CQvHttpRequest.h"
#include "transport/http/QvHttpUrl.h"
#include "transport/http/QvReuseSocketPool.h"
#include "transport/net/QvSocketFactory.h"
#include "transport/session/CQvTransportManager.h"

namespace {

// The text after the first "://" up to the next "/".
std::string GetDomain(const std::string& url) {
  size_t start = url.find("://");
  if (start == std::string::npos) return {};
  start += 3;
  size_t end = url.find('/', start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Only UUID texts travel in uuids; anything else is shown as "?".
std::string NarrowUuid(const std::wstring& uuid) {
  std::string out;
  // wchar_t is signed on some platforms, so c > 0 keeps negative values, as well as NUL, from
  // passing the upper bound.
  for (wchar_t c : uuid) out += (c > 0 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

// The thread is created in the body, not in the initializer list, because thread_ is the first
// member: the worker may use the sink, the lock and the lists as soon as it starts, so they must
// exist by then.
CKoHttpTransport::CKoHttpTransport(IQvTransportSink* sink, std::chrono::seconds poolIdle,
                                   uint64_t maxMemoryBody)
    : sink_(sink), poolIdle_(poolIdle), maxMemoryBody_(maxMemoryBody) {
  QV_LOG_INFO("this=0x%08X,sink=0x%08X", QvLogAddress(this), QvLogAddress(sink));
  thread_ = std::make_unique<QvThread>("http");
  thread_->Start(this);
  thread_->PostDelayed(kSweepMs, this, kMsgSweep);
}

CKoHttpTransport::~CKoHttpTransport() {
  // Cleared before the stop, so that an exchange ending while Stop_http waits for the worker finds
  // no sink and is not reported.
  sink_ = nullptr;
  Stop_http();
}

void CKoHttpTransport::Run(QvThread* thread) {
  QV_LOG_INFO("run");
  thread->Run();
}

int CKoHttpTransport::HttpGet(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy) {
  return Accept(config, proxy, CQvHttpClient::kGet);
}

int CKoHttpTransport::HttpGetWithoutRedirect(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy) {
  return Accept(config, proxy, CQvHttpClient::kGetWithoutRedirect);
}

int CKoHttpTransport::HttpPost(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy) {
  return Accept(config, proxy, CQvHttpClient::kPost);
}

int CKoHttpTransport::UploadFile(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy) {
  return Accept(config, proxy, CQvHttpClient::kUpload);
}

int CKoHttpTransport::DownloadFile(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy) {
  return Accept(config, proxy, CQvHttpClient::kDownload);
}

// Shared entry of the five request operations, which differ only in kind. lock_ is held from the
// duplicate check to the push, so two threads offering the same uuid cannot both get in. A
// duplicate is answered with kDuplicate before the URL is looked at; a null config or a URL that
// breaks the rule gives kRefused, and nothing is queued in these cases.
int CKoHttpTransport::Accept(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy, int kind) {
  CriticalSectionScope scope(lock_);
  if (!config) return kRefused;
  std::wstring uuid = CQvHttpRequest::UuidOf(*config);
  if (IsDuplicateClientUuid(uuid)) {
    QV_LOG_WARN("duplicate uuid=%s", NarrowUuid(uuid).c_str());
    return kDuplicate;
  }
  if (!CheckCert(config)) return kRefused;
  queued_.push_back(std::make_unique<CQvHttpRequest>(*config, proxy, kind));
  thread_->Post(this, kMsgStart);
  return kQueued;
}

// Call with lock_ held. Clients in completed_ are not searched, so a uuid is free again once its
// client has left running_, even before that client is deleted.
bool CKoHttpTransport::IsDuplicateClientUuid(const std::wstring& uuid) {
  for (const auto& request : queued_) {
    if (request->Uuid() == uuid) return true;
  }
  for (const CQvHttpClient* client : running_) {
    if (client->Uuid() == uuid) return true;
  }
  return false;
}

bool CKoHttpTransport::CheckCert(LPQV_TPHTTPCONFIG config) {
  // Checked here as well as in Accept, because this static method can be called without a
  // transport.
  if (!config) return false;
  QvCertConfig cert = CQvTransportManager::GetCertConfig();
  if (cert.ignoreBadCert) return true;
  std::string url = CQvHttpRequest::UrlOf(*config);
  // The logs get this form of the URL, which leaves out the query, since a query may carry an
  // access token.
  std::string shown = QvUrlForLog(url);
  if (url.find("https") != 0) {
    QV_LOG_ERROR("wrong,Url=%s,IgnorBadCert=%d", shown.c_str(), 0);
    QV_COLLECT_ERROR("wrong,Url=%s,IgnorBadCert=%d", shown.c_str(), 0);
    return false;
  }
  if (cert.commonName.empty() || GetDomain(url).find(cert.commonName) != std::string::npos) return true;
  QV_LOG_ERROR("wrong,CertCommonName=%s,Url=%s", cert.commonName.c_str(), shown.c_str());
  QV_COLLECT_ERROR("wrong,CertCommonName=%s,Url=%s", cert.commonName.c_str(), shown.c_str());
  return false;
}

// Returns 0 whether or not the uuid is known. A request still in queued_ is removed and reported
// on this thread; for any other the uuid goes to the worker, which owns the running clients, and
// Cancel_i drops it silently if no client has it.
int CKoHttpTransport::CancelHttpRequest(const std::wstring& uuid) {
  QV_LOG_INFO("%s", NarrowUuid(uuid).c_str());
  {
    CriticalSectionScope scope(lock_);
    auto it = std::find_if(queued_.begin(), queued_.end(), [&](const auto& r) { return r->Uuid() == uuid; });
    if (it == queued_.end()) {
      cancels_.push_back(uuid);
      thread_->Post(this, kMsgCancel);
      return 0;
    }
    queued_.erase(it);
  }
  // Reported after the block has released lock_, so the sink may make requests from inside the
  // call.
  ReportEnded(&IQvTransportSink::OnHttpCancel, {uuid});
  return 0;
}

void CKoHttpTransport::ReportEnded(void (IQvTransportSink::*report)(const wchar_t*, int),
                                   const std::vector<std::wstring>& uuids) {
  for (const std::wstring& uuid : uuids) {
    // The sink is loaded again for each uuid, so a destructor that clears it stops the remaining
    // reports.
    if (IQvTransportSink* sink = Sink()) (sink->*report)(uuid.c_str(), static_cast<int>(uuid.size()));
  }
}

void CKoHttpTransport::OnMessage(QvMessage& msg) {
  switch (msg.message_id) {
    case kMsgSweep:
      CleanTimeoutHttpClient_i();
      ReleaseIdlePools_i();
      // The next sweep is posted only after this one is done, so slow sweeps cannot pile up in the
      // message queue.
      thread_->PostDelayed(kSweepMs, this, kMsgSweep);
      break;
    case kMsgStart:
      StartQueued_i();
      break;
    case kMsgStop:
      Stop_http_i();
      break;
    case kMsgCancel:
      Cancel_i();
      break;
  }
}

// Call with lock_ held, as it reads running_. With five clients on the same origin the answer is
// true, with six it is false.
bool CKoHttpTransport::HasRoomFor(const CQvHttpRequest& request) const {
  QvHttpUrl url;
  if (!QvParseHttpUrl(request.Url(), &url)) return true;  // fails at once, holds no connection
  auto sameServer = [&](const CQvHttpClient* c) { return c->Url().SameOrigin(url); };
  return std::count_if(running_.begin(), running_.end(), sameServer) < kMaxConnectionsPerHost;
}

// Gives clients to as many queued requests as the host cap allows. With eight requests for one
// idle server, six become clients and two return to the queue until EndExchange, a timeout or a
// cancel posts the next kMsgStart.
void CKoHttpTransport::StartQueued_i() {
  std::vector<std::pair<CQvHttpClient*, int>> starting;
  {
    CriticalSectionScope scope(lock_);
    // A sink may queue more while these start; they wait for the next round.
    std::vector<std::unique_ptr<CQvHttpRequest>> batch = std::move(queued_);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
    queued_.clear();
    std::vector<std::unique_ptr<CQvHttpRequest>> waiting;
    for (auto& request : batch) {
      if (!HasRoomFor(*request)) {
        waiting.push_back(std::move(request));
        continue;
      }
      CQvHttpClient* client = CreateHttpClient(*request);
      // Added inside the loop so that HasRoomFor counts this client when it judges the next
      // request of the batch.
      running_.push_back(client);
      // The kind is copied because the request itself is destroyed with batch at the end of this
      // block.
      starting.emplace_back(client, request->kind());
    }
    // Held-back requests go to the front in their old order, so later ones for the same server do
    // not overtake them.
    queued_.insert(queued_.begin(), std::make_move_iterator(waiting.begin()),
                   std::make_move_iterator(waiting.end()));
  }
  // Outside the lock: a client that cannot start reports to the sink at once.
  // Only this thread ends running clients, so each is still there.
  for (const auto& [client, kind] : starting) StartClient(client, kind);
}

// The caller owns the returned client. It sits as a raw pointer in running_ and then completed_,
// and is deleted by CleanCompleteHttpClient_i or, at shutdown, by Stop_http_i.
CQvHttpClient* CKoHttpTransport::CreateHttpClient(CQvHttpRequest& request) {
  auto* client = new CQvHttpClient(request.UserAgent(), this);
  client->SetUuid(request.Uuid());
  client->SetUrl(request.Url());
  client->SetFilePath(request.FilePath());
  client->SetCookie(request.Cookie());
  for (const auto& [name, value] : request.Headers()) client->AddHeader(name, value);
  QvProxyInfo proxy = request.Proxy();
  if (proxy.IsSet()) {
    QV_LOG_INFO("proxy address=%s,port=%d", proxy.address.hostname().c_str(), proxy.address.port());
    QV_COLLECT_INFO("proxy address=%s,port=%d", proxy.address.hostname().c_str(), proxy.address.port());
    if (!proxy.username.empty()) {
      // Only the length of the password is recorded, not its text.
      QV_COLLECT_INFO("proxy username=%s,pass len=%d", proxy.username.c_str(),
                      static_cast<int>(proxy.password.size()));
    }
  }
  client->SetProxy(proxy);
  client->SetPostData(request.Body(), request.BodyLength());
  client->SetTimeoutSeconds(request.TimeoutSeconds());
  client->SetMaxMemoryBody(maxMemoryBody_);
  client->SetPreferIp4(CQvTransportManager::Instance()->IsIp4());
  return client;
}

void CKoHttpTransport::StartClient(CQvHttpClient* client, int kind) {
  switch (kind) {
    case CQvHttpClient::kGet:
      client->HttpGet(true);
      break;
    case CQvHttpClient::kGetWithoutRedirect:
      client->HttpGet(false);
      break;
    case CQvHttpClient::kPost:
      client->HttpPost();
      break;
    case CQvHttpClient::kUpload:
      client->UploadFile();
      break;
    default:
      client->DownloadFile();
      break;
  }
}

void CKoHttpTransport::OnComplete(CQvHttpClient* client, Headers& headers, const std::string& body) {
  // The report reads the uuid and kind from the client, which is still alive then: EndExchange
  // retires it after the report.
  EndExchange(client, [&](IQvTransportSink& sink) {
    sink.OnHttpComplete(client->Uuid(), client->kind() == CQvHttpClient::kUpload, headers, body);
  });
}

void CKoHttpTransport::OnError(CQvHttpClient* client, int error, uint32_t codeType, Headers& headers,
                               const std::string& body) {
  QV_LOG_INFO("nError=%d,codeType=%d,headers=%d", error, static_cast<int>(codeType),
              static_cast<int>(headers.size()));
  EndExchange(client, [&](IQvTransportSink& sink) {
    sink.OnHttpError(client->Uuid(), client->kind() == CQvHttpClient::kUpload, error, codeType, headers, body);
  });
}

void CKoHttpTransport::OnRedirect(CQvHttpClient* client, Headers& headers, const std::string& body) {
  QV_LOG_INFO("header size=%d len=%d", static_cast<int>(headers.size()), static_cast<int>(body.size()));
  EndExchange(client, [&](IQvTransportSink& sink) { sink.OnHttpRedirect(client->Uuid(), headers, body); });
}

// Progress does not end the exchange, so the client stays in running_ and its uuid stays taken.
void CKoHttpTransport::OnProgress(CQvHttpClient* client, uint64_t total, uint64_t done) {
  if (IQvTransportSink* sink = Sink()) {
    sink->OnHttpProgress(client->Uuid(), client->kind() == CQvHttpClient::kUpload, total, done);
  }
}

// The exchange leaves the running ones before its end is reported, as a
// cancelled or timed-out one does: the requester may start the next exchange
// of the same uuid from the report (the next upload of the same file, a
// redirect followed), which a uuid still running would refuse.
void CKoHttpTransport::EndExchange(CQvHttpClient* client, const std::function<void(IQvTransportSink&)>& report) {
  {
    CriticalSectionScope scope(lock_);
    auto it = std::find(running_.begin(), running_.end(), client);
    if (it != running_.end()) running_.erase(it);
  }
  if (IQvTransportSink* sink = Sink()) report(*sink);
  CriticalSectionScope scope(lock_);
  // Retired only after the report, which still uses the client; the lock is taken again because
  // completed_ and queued_ are shared.
  Retire_i(client);
  // A request held back for this server may go now.
  if (!queued_.empty()) thread_->Post(this, kMsgStart);
}

bool CKoHttpTransport::PoolSettings::operator==(const PoolSettings& other) const {
  return tlsHost == other.tlsHost && ignoreBadCert == other.ignoreBadCert && proxy.type == other.proxy.type &&
         proxy.address == other.proxy.address && proxy.address.hostname() == other.proxy.address.hostname() &&
         proxy.username == other.proxy.username && proxy.password.Reveal() == other.proxy.password.Reveal() &&
         userAgent == other.userAgent;
}

// Finds a free pool for this server with exactly the wanted settings, or makes one. It runs on the
// worker and takes no lock, as pools_ and factory_ belong to that thread. The transport keeps
// ownership of the pool.
QvReuseSocketPool* CKoHttpTransport::AssignReuseSocketPool(const QvSocketAddress& server, bool secure,
                                                           const std::string& host, const QvProxyInfo& proxy,
                                                           const std::string& userAgent) {
  // Plain HTTP leaves the host empty and the certificate flag false, so requests to one address
  // can share pools whatever host name they used.
  PoolSettings wanted{secure ? host : std::string(),
                      secure && CQvTransportManager::GetCertConfig().ignoreBadCert, proxy, userAgent};
  auto& slots = pools_[server];
  for (PoolSlot& slot : slots) {
    if (!slot.pool->InUse() && slot.settings == wanted) {
      slot.pool->SetInUse(true);
      return slot.pool.get();
    }
  }
  if (!factory_) factory_ = std::make_unique<QvSocketFactory>(thread_.get(), userAgent);
  // One factory serves all pools, so every setting is written again before a pool is made;
  // otherwise the new pool would get those of the previous one.
  factory_->SetUserAgent(userAgent);
  factory_->SetProxy(proxy);
  factory_->UseSsl(wanted.tlsHost);
  factory_->SetIgnoreBadCert(wanted.ignoreBadCert);
  if (wanted.ignoreBadCert) QV_LOG_INFO("IgnoreBadCert");
  slots.push_back({std::move(wanted), std::make_unique<QvReuseSocketPool>(factory_.get())});
  slots.back().pool->SetInUse(true);
  QV_LOG_INFO("addr=%s pools=%d", server.ToString().c_str(), static_cast<int>(slots.size()));
  return slots.back().pool.get();
}

void CKoHttpTransport::CleanTimeoutHttpClient_i() {
  std::vector<std::wstring> timedOut;
  {
    CriticalSectionScope scope(lock_);
    for (auto it = running_.begin(); it != running_.end();) {
      CQvHttpClient* client = *it;
      if (!client->IsTimeOut()) {
        ++it;
        continue;
      }
      // erase returns the next position, so the loop goes on without skipping a client.
      it = running_.erase(it);
      client->Cancel();
      Retire_i(client);
      // The client can still be read after Retire_i, which only posts the deletion; this same
      // thread runs it later.
      timedOut.push_back(client->Uuid());
    }
    if (!queued_.empty()) thread_->Post(this, kMsgStart);
  }
  ReportEnded(&IQvTransportSink::OnHttpTimeout, timedOut);
}

void CKoHttpTransport::Retire_i(CQvHttpClient* client) {
  client->ReleasePools();
  completed_.push_back(client);
  // Freed as soon as the worker is out of the client's own calls.
  if (completed_.size() == 1) thread_->PostTask(this, [this] { CleanCompleteHttpClient_i(); });
}

void CKoHttpTransport::CleanCompleteHttpClient_i() {
  CriticalSectionScope scope(lock_);
  for (CQvHttpClient* client : completed_) delete client;
  completed_.clear();
}

void CKoHttpTransport::ReleaseIdlePools_i() {
  for (auto it = pools_.begin(); it != pools_.end();) {
    auto& slots = it->second;
    slots.erase(std::remove_if(slots.begin(), slots.end(),
                               [this](const PoolSlot& s) { return s.pool->IsIdle(poolIdle_); }),
                slots.end());
    // A server without pools loses its map entry too, so the map does not grow with every address
    // ever used.
    it = slots.empty() ? pools_.erase(it) : std::next(it);
  }
}

void CKoHttpTransport::Cancel_i() {
  std::vector<std::wstring> cancelled;
  {
    CriticalSectionScope scope(lock_);
    for (const std::wstring& uuid : cancels_) {
      auto it =
          std::find_if(running_.begin(), running_.end(), [&](CQvHttpClient* c) { return c->Uuid() == uuid; });
      // The exchange ended before the worker got here, or the uuid was never known: there is
      // nothing to report.
      if (it == running_.end()) continue;
      CQvHttpClient* client = *it;
      running_.erase(it);
      client->Cancel();
      Retire_i(client);
      cancelled.push_back(uuid);
    }
    cancels_.clear();
    if (!queued_.empty()) thread_->Post(this, kMsgStart);
  }
  ReportEnded(&IQvTransportSink::OnHttpCancel, cancelled);
}

// Does nothing on a second call, since thread_ is null by then. The queue is emptied first so that
// no waiting request is started, and the thread is joined before it is destroyed.
void CKoHttpTransport::Stop_http() {
  if (!thread_) return;
  QV_LOG_INFO("begin");
  CleanHttprequest();
  thread_->Post(this, kMsgStop);
  QV_LOG_INFO("join");
  thread_->Join();
  thread_.reset();
  QV_LOG_INFO("end");
}

void CKoHttpTransport::CleanHttprequest() {
  CriticalSectionScope scope(lock_);
  queued_.clear();
}

void CKoHttpTransport::Stop_http_i() {
  // Quit ends the message loop, not this handler, so the cleanup below still runs on the worker.
  thread_->Quit();
  CriticalSectionScope scope(lock_);
  for (CQvHttpClient* client : running_) {
    client->Cancel();
    delete client;
  }
  running_.clear();
  // The posted deletion task may not run any more once the loop ends, so retired clients are
  // deleted here.
  for (CQvHttpClient* client : completed_) delete client;
  completed_.clear();
  // Pools go after the clients that use them and before the factory, to which they were given a
  // raw pointer.
  pools_.clear();
  factory_.reset();
}
