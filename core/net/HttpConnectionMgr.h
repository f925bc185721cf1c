// The core's gateway for plain HTTP exchanges (resource uploads and downloads,
// the object manager's GET requests): one transport of session type 5, started
// on first use, and for each request id the delegate that asked. Every
// exchange that starts ends in exactly one final report to its delegate on the
// main thread: complete, error or redirect. A time-out reaches the delegate as
// an error (kErrorTimeout, code type 10), a cancellation as an error 0 with
// code type 0, a start that the transport refused (or that found no transport)
// as an error carrying the start's result with kCodeTypeStartFailed, which
// the transport's own failures (code types 10, 20, 30) never use: the request
// never went out. Progress reports may come before the final one.
//
// One per core, kept in quorvel::Singleton<HttpConnectionMgr>. Main thread
// only. Delegates are held weakly: one destroyed meanwhile misses its reports.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "core/interfaces/IHttpConnectionMgrDelegate.h"
#include "core/interfaces/IQVHttpRequests.h"
#include "transport/api/IQvTransport.h"

namespace quorvel::internal_sdk_core {

class TransportWrapper;

class HttpConnectionMgr : public IQVHttpRequests {
 public:
  static constexpr int kErrorTimeout = IHttpConnectionMgrDelegate::kErrorTimeout;
  static constexpr uint32_t kCodeTypeTimeout = IHttpConnectionMgrDelegate::kCodeTypeTimeout;
  static constexpr uint32_t kCodeTypeStartFailed = IHttpConnectionMgrDelegate::kCodeTypeStartFailed;

  // loader must outlive the manager.
  explicit HttpConnectionMgr(TransportWrapper* loader);
  HttpConnectionMgr();
  ~HttpConnectionMgr();
  HttpConnectionMgr(const HttpConnectionMgr&) = delete;
  HttpConnectionMgr& operator=(const HttpConnectionMgr&) = delete;

  // Creates the transport when it is missing; false without one.
  bool InitTransport();

  // Each starts one exchange and returns the transport's result: 0 started,
  // 1 URL or certificate refused, 9 the id is already running, kNoTransport.
  // The records belong to the caller and are copied before the call returns.
  int UploadFile(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy, IHttpConnectionMgrDelegateWeakPtr delegate,
                 const std::string& request_id);
  int DownloadFile(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy, IHttpConnectionMgrDelegateWeakPtr delegate,
                   const std::string& request_id);
  // Redirects are not followed: they come back as OnHttpRedirect.
  int HttpGet(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy, IHttpConnectionMgrDelegateWeakPtr delegate,
              const std::string& request_id) override;
  // The delegate hears of the cancellation later; kNoTransport without a transport.
  int CancelHttpRequest(const std::string& request_id);

 private:
  enum class Kind { kGet, kUpload, kDownload };
  struct Exchange {
    IHttpConnectionMgrDelegateWeakPtr delegate;
    Kind kind;
  };
  // What the transport reported, carried to the main thread.
  struct Report {
    enum Type { kComplete, kError, kProgress, kRedirect, kTimeout, kCancel } type = kComplete;
    std::string request_id{};
    IHttpConnectionMgrDelegate::Headers headers{};
    std::string body{};
    int error = 0;
    uint32_t code_type = 0;
    uint64_t total = 0;
    uint64_t current = 0;
  };
  class Relay;
  using Operation = int (IQvTransport::*)(LPQV_TPHTTPCONFIG, LPQV_TPNETWORKPROXY);

  int Start(Kind kind, Operation operation, LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy,
            IHttpConnectionMgrDelegateWeakPtr delegate, const std::string& request_id);
  // Main thread: hands a report to the delegate of its request.
  void Deliver(Report& report);

  TransportWrapper* const m_pLoader;
  Relay* m_pRelay;  // one reference held
  // Exchanges by request id; a second start under a running id waits behind
  // the first, whose reports come first.
  std::map<std::string, std::deque<Exchange>> m_Delegates;
  IQvTransport* m_pTransport = nullptr;
};

}  // namespace quorvel::internal_sdk_core
