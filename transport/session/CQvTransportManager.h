// The process-wide owner of the transports: creates and destroys them for the
// entry points, runs the network thread on which every session transport of
// types 1 to 4 does its socket work, keeps the reachability status, installs
// the certificate check of the TLS layer and ignores SIGPIPE for the process.
// The network thread's timer calls the transports' timed work: every 100 ms
// while one of them counts ticks (a joined media session), else at the
// earliest moment one of them has something due, and not at all while none
// has, so that an idle client's network thread sleeps.
//
// Threading: the entry points (CreateTransport, DestroyTransport,
// SetReachabilityNetworkStatus, SetCertConfig) come from one thread at a time,
// the caller's. The CQvTransportManagerSink operations may be called from any
// thread. The transport slots are written on the caller's thread and read on
// the network thread, hence atomic; a transport enters its slot only once
// fully built. StopNetworkThread blocks the caller until the thread ends.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <openssl/types.h>

#include "transport/api/IQvTransport.h"
#include "transport/api/QvTransportRecords.h"
#include "transport/net/QvThread.h"
#include "transport/session/CKoTransport.h"
#include "transport/session/CQvLogStream.h"

class QvSocketFactory;

// The certificate settings of QvSetCertConfig.
struct QvCertConfig {
  bool ignoreBadCert = false;  // g_IgnorBadCert
  std::string organization;    // g_strCertOrgnization
  std::string commonName;      // g_strCertCommonName
};

class CQvTransportManager : public QvMessageHandler, public QvRunnable, public CQvTransportManagerSink {
 public:
  // Message ids on the network thread; requests with data come as tasks.
  enum : uint32_t {
    kMsgTimer = 1,
    kMsgStop = 2,
    kMsgForceReconnect = 3,
    kMsgForceDisconnect = 6,
    kMsgTransportAdded = 7,  // nothing to do but look at the timer for it
  };
  static constexpr int kTimerMs = 100;  // the tick of transports that count ticks

  // The process-wide manager, made on first use and never destroyed.
  static CQvTransportManager* Instance();

  IQvTransport* CreateTransport(IQvTransportSink* sink, QvSessionType type);
  bool DestroyTransport(IQvTransport* transport);
  void SetReachabilityNetworkStatus(QVNetworkStatus status);
  void SetReachabilityNetworkStatus(QVNetworkStatus status, LPQV_TPNETWORKPROXY proxy);
  void ForceReconnect();
  void ForceReconnect(LPQV_TPNETWORKPROXY proxy);
  void ForceDisconnect();
  // Preferred address family of name lookups: IPv4 (then IPv6) when set, else IPv6 only.
  void SetIp4(bool ip4);
  bool IsIp4() const { return m_bIp4.load(); }

  // Stops the network thread (releasing the session transports with their
  // callback threads) and deletes the HTTP transports with their workers; for
  // the end of the process.
  void StopAllThreads();

  // Splits a ws/wss/http/https URL whose scheme starts the text, by the rules
  // of QvParseUrl. False (and an error line) for any other text and for a
  // port outside 0-65535; secure, port and path then hold true, 443 and "/".
  static bool ParseUrl(const std::string& url, bool& secure, int& port, std::string& host, std::string& path);
  // url without its query and fragment, for log lines: a query may carry a token.
  static std::string UrlForLog(const std::string& url);
  // The certificate settings: written by QvSetCertConfig on the caller's
  // thread, read (as a consistent copy) by joins and TLS checks on any thread.
  static QvCertConfig GetCertConfig();
  static void SetCertConfig(const QvCertConfig& config);
  // Whether a connection to host may go without TLS: only with the switch
  // to ignore bad certificates (which is asked for a test server on this
  // machine) and only to a loopback address, not a name.
  static bool AllowsPlainText(const std::string& host);
  // The TLS layer's check of each certificate of a server's chain.
  static bool VerifyCert(X509* certificate);

  // Makes the transports of the session types; tests replace the classes.
  using SessionTransportMaker = CKoTransport* (*)(uint8_t type, CQvTransportManagerSink* sink,
                                                  QvThread* callbackThread);
  using HttpTransportMaker = IQvTransport* (*)(uint8_t type, IQvTransportSink* sink);
  static void SetTransportMakers(SessionTransportMaker session, HttpTransportMaker http);

  // The network thread, for tests and the transports' own use.
  QvThread* NetworkThread() { return m_pThread.get(); }
  bool IsNetworkThreadStarted() const { return m_bThreadStarted.load(); }

  // CQvTransportManagerSink
  void PostReconnect(CKoTransport* transport, int delayMs) override;
  void PostJoinSession(CKoTransport* transport, LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy,
                       IFilter* filter) override;
  void PostLeaveSession(CKoTransport* transport) override;
  void PostSendCommandData(CKoTransport* transport, QvByteBuffer& buffer) override;
  void PostSendRtpData(CKoTransport* transport, QvByteBuffer& buffer) override;
  void PostSendRtcpData(CKoTransport* transport, QvByteBuffer& buffer) override;
  void PostSendDataUtf8(CKoTransport* transport, const std::string& text) override;
  void PostSendDataBinary(CKoTransport* transport, const std::string& data) override;
  void PostQosQueryRequire(CKoTransport* transport, int kind, uint32_t value) override;
  void PostQosGetDropFlag(CKoTransport* transport, bool flag) override;
  QVNetworkStatus currentReachabilityStatus() override { return m_nStatus.load(); }
  QvSocketFactory* GetSocketFactory() override { return m_pSocketFactory.load(); }

  // Network thread.
  void OnMessage(QvMessage& msg) override;
  void Run(QvThread* thread) override;

 private:
  // Stores the new status; false when it did not change.
  bool StoreNetworkStatus(QVNetworkStatus status);
  // Session types 1 to 4 run on the network thread; 5 and 6 are HTTP.
  static constexpr int kSessionSlots = 4;
  static constexpr int kHttpSlots = 2;

  CQvTransportManager();
  ~CQvTransportManager() override;

  // The transport classes of each session type (CQvTransportManager.cpp).
  static CKoTransport* NewSessionTransport(uint8_t type, CQvTransportManagerSink* sink,
                                           QvThread* callbackThread);
  static IQvTransport* NewHttpTransport(uint8_t type, IQvTransportSink* sink);

  void StartNetworkThread();
  void StopNetworkThread();
  void ReleaseAllTransport();
  // Runs task on the network thread, delayMs from now.
  void PostTask(std::function<void()> task, int delayMs = 0);
  // Hands a copy of the buffer's unread bytes to one of the transport's send hooks.
  void PostBuffer(CKoTransport* transport, void (CKoTransport::*send)(QvByteBuffer&),
                  const QvByteBuffer& buffer);
  // Runs f on each existing session transport, audio first.
  template <typename F>
  void ForEachSessionTransport(F f);
  bool SessionJoined(int slot) const;
  // Network thread, after each event: arms the timer for the earliest work
  // the transports have due, or leaves it unarmed when none has any.
  void ArmTimer_i();
  bool HasAnyTransport() const;

  std::atomic<QVNetworkStatus> m_nStatus{QV_NETWORK_REACHABLE};
  std::unique_ptr<QvThread> m_pThread;
  std::atomic<bool> m_bThreadStarted{false};
  std::atomic<QvSocketFactory*> m_pSocketFactory{nullptr};  // owned; made and freed on the network thread
  std::atomic<CKoTransport*> m_sessionTransports[kSessionSlots] = {};
  std::atomic<IQvTransport*> m_httpTransports[kHttpSlots] = {};
  std::unique_ptr<QvThread> m_callbackThreads[kSessionSlots];  // caller's thread only
  CQvLogStream m_logStream;
  CKoTransport::TimerDue m_timerArmedFor = CKoTransport::kTimerNotDue;  // network thread only
  bool m_bTicking = false;                            // a chain of 100 ms ticks runs; network thread only
  std::chrono::steady_clock::time_point m_lastTick;  // of that chain (or its start); network thread only
  std::atomic<bool> m_bIp4{true};
  static SessionTransportMaker s_newSessionTransport;  // caller's thread only
  static HttpTransportMaker s_newHttpTransport;        // caller's thread only
};
