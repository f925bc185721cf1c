// The HTTP transport of session types 5 and 6: queues the caller's requests,
// runs each as a CQvHttpClient on a worker thread of its own and reports every
// outcome to its sink, keyed by the request's uuid. At most
// kMaxConnectionsPerHost requests to one server run at once; the rest wait in
// the queue (their idle time does not start before they run). A finished
// client is deleted right after its final report. A sweep once a second times
// out idle requests and lets go of pools that have been idle for a while
// (kPoolIdle).
//
// Threading: the request operations and CancelHttpRequest may be called from
// any thread; the sink is called on the worker thread, and OnHttpCancel of a
// still-queued request on the cancelling thread. Destroy the transport from a
// thread that is not the worker and not inside a sink call.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/CriticalSectionLock.h"
#include "transport/api/IQvTransport.h"
#include "transport/http/CQvHttpClient.h"
#include "transport/http/CQvHttpClientObserver.h"
#include "transport/net/QvThread.h"

class CQvHttpRequest;
class QvReuseSocketPool;
class QvSocketFactory;

class CKoHttpTransport : public QvMessageHandler,
                         public QvRunnable,
                         public IQvTransport,
                         public CQvHttpClientObserver {
 public:
  // Worker message ids.
  enum : uint32_t { kMsgSweep = 3, kMsgStart = 5, kMsgStop = 6, kMsgCancel = 7 };
  // Results of the request operations.
  enum : int { kQueued = 0, kRefused = 1, kDuplicate = 9 };
  static constexpr int kSweepMs = 1000;
  static constexpr int kMaxConnectionsPerHost = 6;
  static constexpr std::chrono::seconds kPoolIdle{30};

  // sink may be null; otherwise it must outlive the transport. poolIdle: how
  // long an unused kept-alive connection is kept. maxMemoryBody: the largest
  // answer body of a request that is not a download.
  explicit CKoHttpTransport(IQvTransportSink* sink, std::chrono::seconds poolIdle = kPoolIdle,
                            uint64_t maxMemoryBody = CQvHttpClient::kMaxMemoryBody);
  ~CKoHttpTransport() override;
  CKoHttpTransport(const CKoHttpTransport&) = delete;
  CKoHttpTransport& operator=(const CKoHttpTransport&) = delete;

  // IQvTransport: only the HTTP operations do anything here.
  bool JoinSession(LPQV_TPCONFERENCECONFIG, LPQV_TPNETWORKPROXY, IFilter*) override { return false; }
  void LeaveSession() override {}
  int SendCommandData(IQvByteBuffer*) override { return 0; }
  int SendRtpData(IQvByteBuffer*) override { return 0; }
  int SendRtcpData(IQvByteBuffer*) override { return 0; }
  int SendDataUtf8(const std::string&) override { return 0; }
  int SendDataBinary(const std::string&) override { return 0; }
  int HttpGet(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy) override;
  int HttpGetWithoutRedirect(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy) override;
  int HttpPost(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy) override;
  int UploadFile(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy) override;
  int DownloadFile(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy) override;
  int CancelHttpRequest(const std::wstring& uuid) override;

  // CQvHttpClientObserver, on the worker thread.
  void OnComplete(CQvHttpClient* client, Headers& headers, const std::string& body) override;
  void OnError(CQvHttpClient* client, int error, uint32_t codeType, Headers& headers,
               const std::string& body) override;
  void OnProgress(CQvHttpClient* client, uint64_t total, uint64_t done) override;
  void OnRedirect(CQvHttpClient* client, Headers& headers, const std::string& body) override;
  QvReuseSocketPool* AssignReuseSocketPool(const QvSocketAddress& server, bool secure,
                                           const std::string& host, const QvProxyInfo& proxy,
                                           const std::string& userAgent) override;

  // The URL rule of the request operations: with bad certificates ignored any
  // URL, else only "https" URLs whose host contains the expected common name.
  static bool CheckCert(LPQV_TPHTTPCONFIG config);

  void OnMessage(QvMessage& msg) override;
  void Run(QvThread* thread) override;

 private:
  // A pool's socket keeps the factory settings of its making, so a pool serves
  // only requests that want exactly these settings.
  struct PoolSettings {
    std::string tlsHost;  // empty without TLS
    bool ignoreBadCert = false;
    QvProxyInfo proxy;
    std::string userAgent;
    bool operator==(const PoolSettings& other) const;
  };
  struct PoolSlot {
    PoolSettings settings;
    std::unique_ptr<QvReuseSocketPool> pool;
  };

  int Accept(LPQV_TPHTTPCONFIG config, LPQV_TPNETWORKPROXY proxy, int kind);
  bool IsDuplicateClientUuid(const std::wstring& uuid);
  CQvHttpClient* CreateHttpClient(CQvHttpRequest& request);
  static void StartClient(CQvHttpClient* client, int kind);
  bool HasRoomFor(const CQvHttpRequest& request) const;
  void EndExchange(CQvHttpClient* client, const std::function<void(IQvTransportSink&)>& report);
  // Reports requests that ended without an answer; never under lock_, so a
  // sink may wait for a thread that is making a request.
  void ReportEnded(void (IQvTransportSink::*report)(const wchar_t*, int),
                   const std::vector<std::wstring>& uuids);
  IQvTransportSink* Sink() const { return sink_.load(); }

  void StartQueued_i();
  void CleanTimeoutHttpClient_i();
  // Under lock_: the client has made its final report (or is cancelled);
  // it is deleted once the worker has left its calls.
  void Retire_i(CQvHttpClient* client);
  void CleanCompleteHttpClient_i();
  void ReleaseIdlePools_i();
  void Cancel_i();
  void Stop_http();
  void Stop_http_i();
  void CleanHttprequest();

  std::unique_ptr<QvThread> thread_;
  std::atomic<IQvTransportSink*> sink_;
  const std::chrono::seconds poolIdle_;
  const uint64_t maxMemoryBody_;
  CriticalSectionLock lock_;
  std::vector<std::unique_ptr<CQvHttpRequest>> queued_;
  std::vector<CQvHttpClient*> running_;
  std::vector<CQvHttpClient*> completed_;
  std::unique_ptr<QvSocketFactory> factory_;                // worker only
  std::map<QvSocketAddress, std::vector<PoolSlot>> pools_;  // worker only
  std::vector<std::wstring> cancels_;
};
