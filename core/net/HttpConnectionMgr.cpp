/*
 * Starts HTTP exchanges on a transport created at first need and brings each report back to the
 * delegate that asked. The transport calls the Relay with a report; the Relay copies it and posts
 * a task, and that task runs Deliver, which finds the exchange by request id in m_Delegates. Start
 * and Deliver both touch that map on the main thread, so it has no lock. A refused start never
 * enters the map and is answered by a task of its own. The relay has to be running before the
 * first start and must stop before the transport is destroyed.
 */
#include "core/net/HttpConnectionMgr.h"

#include <utility>

#include "base/QvTracerClient.h"
#include "core/net/TransportWrapper.h"
#include "core/object/Singleton.h"
#include "core/thread/QvAppThread.h"
#include "transport/api/QvTransportSinkBase.h"

namespace quorvel::internal_sdk_core {

// The transport's sink: copies each report on the transport's thread and posts
// it to the main thread, where the manager delivers it. Stopped before the
// manager goes, so no report reaches a manager that no longer exists.
class HttpConnectionMgr::Relay : public QvAppThread, public QvTransportSinkBase {
 public:
  // Only stores the pointer: the relay is built in the manager's initialiser list, before
  // m_Delegates and m_pTransport are initialised.
  explicit Relay(HttpConnectionMgr* owner) : m_pOwner(owner) {}

  // The unnamed bool is ignored here and in the other reports: Deliver derives the upload flag
  // from the kind recorded at the start.
  void OnHttpComplete(const std::wstring& uuid, bool, std::multimap<std::string, std::string>& headers,
                      const std::string& body) override {
    Post({Report::kComplete, toNarrowString(uuid), headers, body});
  }
  void OnHttpError(const std::wstring& uuid, bool, int error, uint32_t codeType,
                   std::multimap<std::string, std::string>& headers, const std::string& body) override {
    QV_LOG_INFO("error=%d, codeType=%u", error, codeType);
    Post({Report::kError, toNarrowString(uuid), headers, body, error, codeType});
  }
  void OnHttpProgress(const std::wstring& uuid, bool, uint64_t total, uint64_t done) override {
    // The fields are filled by position: the empty braces stand for headers and body and the zeros
    // for error and code type, so that total and done land in total and current.
    Post({Report::kProgress, toNarrowString(uuid), {}, {}, 0, 0, total, done});
  }
  void OnHttpRedirect(const std::wstring& uuid, std::multimap<std::string, std::string>& headers,
                      const std::string& body) override {
    Post({Report::kRedirect, toNarrowString(uuid), headers, body});
  }
  void OnHttpTimeout(const wchar_t* uuid, int length) override {
    QV_LOG_INFO("");
    // The id comes as pointer and length, so the view reads exactly that many characters and needs
    // no terminator.
    Post({Report::kTimeout, toNarrowString(std::wstring_view(uuid, length))});
  }
  void OnHttpCancel(const wchar_t* uuid, int length) override {
    QV_LOG_INFO("");
    Post({Report::kCancel, toNarrowString(std::wstring_view(uuid, length))});
  }

 protected:
  long MainThreadHelperProc(unsigned int, long, long) override { return 0; }

 private:
  void Post(Report report) {
    if (report.request_id.empty()) return;
    HttpConnectionMgr* owner = m_pOwner;
    // The lambda is mutable because Deliver takes the report by non-const reference; a plain
    // lambda would hold it as const.
    PostTask([owner, report = std::move(report)]() mutable { owner->Deliver(report); });
  }

  HttpConnectionMgr* const m_pOwner;
};

HttpConnectionMgr::HttpConnectionMgr() : HttpConnectionMgr(TransportWrapper::GetInstance()) {}

HttpConnectionMgr::HttpConnectionMgr(TransportWrapper* loader) : m_pLoader(loader), m_pRelay(new Relay(this)) {
  QV_LOG_INFO_OBJ(this, "");
  // Needed even when no transport can be created, because refused starts are answered through the
  // relay's tasks.
  m_pRelay->Create();
  // Finds the manager anew at each call: installing it with every manager is
  // enough.
  IQVHttpRequests::InstallLookup(
      []() -> IQVHttpRequests* { return quorvel::Singleton<HttpConnectionMgr>::Instance(); });
}

HttpConnectionMgr::~HttpConnectionMgr() {
  QV_LOG_WARN("~HttpConnectionMgr, this = 0x%08x", QvLogAddress(this));
  // The relay is the transport's sink, so its reference is given up only after the transport is
  // gone.
  m_pRelay->Stop();
  m_pLoader->DestroyTransport(m_pTransport);
  m_pRelay->Release();
}

bool HttpConnectionMgr::InitTransport() {
  // A failed creation leaves the pointer null, so the next call tries again.
  if (m_pTransport) return true;
  QV_LOG_INFO("init transport");
  m_pTransport = m_pLoader->CreateTransport(m_pRelay, QV_SESSION_HTTP);
  return m_pTransport != nullptr;
}

int HttpConnectionMgr::UploadFile(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy,
                                  IHttpConnectionMgrDelegateWeakPtr delegate, const std::string& request_id) {
  return Start(Kind::kUpload, &IQvTransport::UploadFile, config, proxy, std::move(delegate), request_id);
}

int HttpConnectionMgr::DownloadFile(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy,
                                    IHttpConnectionMgrDelegateWeakPtr delegate, const std::string& request_id) {
  return Start(Kind::kDownload, &IQvTransport::DownloadFile, config, proxy, std::move(delegate), request_id);
}

int HttpConnectionMgr::HttpGet(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy,
                               IHttpConnectionMgrDelegateWeakPtr delegate, const std::string& request_id) {
  return Start(Kind::kGet, &IQvTransport::HttpGetWithoutRedirect, config, proxy, std::move(delegate), request_id);
}

int HttpConnectionMgr::CancelHttpRequest(const std::string& request_id) {
  QV_LOG_INFO("requestId:%s", request_id.c_str());
  if (!InitTransport()) return kNoTransport;
  // The entry in m_Delegates stays: Deliver removes it when the cancel report arrives.
  return m_pTransport->CancelHttpRequest(toWideString(request_id));
}

// request_id must be the same text as the uuid in config: the transport sees only config, and its
// reports are looked up by request_id.
int HttpConnectionMgr::Start(Kind kind, Operation operation, LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy,
                             IHttpConnectionMgrDelegateWeakPtr delegate, const std::string& request_id) {
  QV_LOG_INFO("requestId:%s, kind=%d", request_id.c_str(), static_cast<int>(kind));
  const int rc = InitTransport() ? (m_pTransport->*operation)(config, proxy) : kNoTransport;
  // Recording after the call loses no early report: Deliver runs as a main-thread task, which
  // cannot begin before this method returns.
  if (rc == 0) {
    // A second exchange under a waiting id is answered after the first, to
    // its own delegate: kept to the first delegate, it would be answered to
    // the wrong one, and its own would wait for ever.
    m_Delegates[request_id].push_back({std::move(delegate), kind});
    return rc;
  }
  // Answered like any other failure, after the caller has seen the result.
  QV_LOG_ERROR("start failed, requestId:%s, rc=%d", request_id.c_str(), rc);
  const bool upload = kind == Kind::kUpload;
  // Goes round m_Delegates on purpose: with a refused duplicate id, Deliver would take the front
  // entry, which belongs to the exchange still running.
  m_pRelay->PostTask([delegate = std::move(delegate), request_id, upload, rc] {
    if (auto alive = delegate.lock()) {
      IHttpConnectionMgrDelegate::Headers none;
      alive->OnHttpError(request_id, upload, rc, kCodeTypeStartFailed, none, std::string());
    }
  });
  return rc;
}

void HttpConnectionMgr::Deliver(Report& report) {
  auto found = m_Delegates.find(report.request_id);
  if (found == m_Delegates.end()) return;
  // A copy, since pop_front and erase below destroy the element.
  const Exchange exchange = found->second.front();
  // Progress keeps the entry for later reports. A final report removes it before the delegate is
  // called, so the callback may start a new exchange under the same id. With two exchanges queued,
  // the first final report pops the first, and the next one reaches the second delegate.
  if (report.type != Report::kProgress) {
    found->second.pop_front();
    if (found->second.empty()) m_Delegates.erase(found);
  }
  // The shared pointer keeps the delegate alive until its callback returns.
  const std::shared_ptr<IHttpConnectionMgrDelegate> delegate = exchange.delegate.lock();
  if (!delegate) return;
  const bool upload = exchange.kind == Kind::kUpload;
  switch (report.type) {
    case Report::kComplete:
      delegate->OnHttpComplete(report.request_id, upload, report.headers, report.body);
      break;
    case Report::kError:
      delegate->OnHttpError(report.request_id, upload, report.error, report.code_type, report.headers,
                            report.body);
      break;
    case Report::kProgress:
      delegate->OnHttpProgress(report.request_id, upload, report.total, report.current);
      break;
    case Report::kRedirect:
      delegate->OnHttpRedirect(report.request_id, report.headers, report.body);
      break;
    case Report::kTimeout:
      delegate->OnHttpError(report.request_id, upload, kErrorTimeout, kCodeTypeTimeout, report.headers,
                            report.body);
      break;
    case Report::kCancel:
      delegate->OnHttpError(report.request_id, upload, 0, 0, report.headers, report.body);
      break;
  }
}

}  // namespace quorvel::internal_sdk_core
