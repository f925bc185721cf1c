/*
 * Keeps at most one transport per session or HTTP type in a table of slots and runs the session
 * transports' work on one shared network thread. Calls from other threads become messages or tasks
 * for that thread, which hands them to the transports' methods ending in _i. The first
 * CreateTransport starts the thread. Stopping it joins first and then deletes the session
 * transports, so posted tasks can carry plain transport pointers. The file also holds the
 * process-wide certificate settings and the check that uses them.
 */
#include "transport/session/CQvTransportManager.h"

#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "base/QvLoopbackAddress.h"
#include "base/QvTracerClient.h"
#include "transport/http/QvHttpUrl.h"
#include "transport/media/QvMediaClock.h"
#include "transport/net/QvLogSink.h"
#include "transport/net/QvSocketFactory.h"
#include "transport/net/QvTlsClient.h"
#include "transport/session/CKoAudioTransport.h"
#include "transport/session/CKoDsTransport.h"
#include "transport/session/CKoHttpTransport.h"
#include "transport/session/CKoVideoTransport.h"
#include "transport/session/QvByteBuffer.h"

// The transport classes of each session type: the one place to add them.
// The video session (2) comes with the QoS engine; until then creating it
// gives null.
CKoTransport* CQvTransportManager::NewSessionTransport(uint8_t type, CQvTransportManagerSink* sink,
                                                       QvThread* callbackThread) {
  // The type goes on to the constructor because DS and BIZ share one class and differ only by that
  // value. A type not listed gives null, which CreateTransport returns to its caller.
  switch (type) {
    case QV_SESSION_AUDIO:
      return new CKoAudioTransport(type, sink, callbackThread);
    case QV_SESSION_VIDEO:
      return new CKoVideoTransport(type, sink, callbackThread);
    case QV_SESSION_DS:
    case QV_SESSION_BIZ:
      return new CKoDsTransport(type, sink, callbackThread);
    default:
      return nullptr;
  }
}

IQvTransport* CQvTransportManager::NewHttpTransport(uint8_t /*type*/, IQvTransportSink* sink) {
  return new CKoHttpTransport(sink);
}

CQvTransportManager::SessionTransportMaker CQvTransportManager::s_newSessionTransport =
    &CQvTransportManager::NewSessionTransport;
CQvTransportManager::HttpTransportMaker CQvTransportManager::s_newHttpTransport =
    &CQvTransportManager::NewHttpTransport;

// Replaces both makers together. They are consulted only when CreateTransport finds an empty slot,
// so transports that already exist are unaffected.
void CQvTransportManager::SetTransportMakers(SessionTransportMaker session, HttpTransportMaker http) {
  s_newSessionTransport = session;
  s_newHttpTransport = http;
}

namespace {

CQvTransportManager* g_instance = nullptr;  // once the manager is made

std::mutex g_certMutex;
QvCertConfig g_certConfig;  // guarded by g_certMutex

// Returns the first subject entry with this NID, cut to 1023 bytes to leave room for the
// terminator, or an empty string when the lookup fails, as it does for a missing entry.
std::string SubjectEntry(X509* certificate, int nid) {
  char text[1024] = {};
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), nid, text, sizeof text) < 0) return {};
  return text;
}

}  // namespace

CQvTransportManager* CQvTransportManager::Instance() {
  // Allocated once and not deleted, so no static destructor runs for the manager itself at exit.
  // Initialising a local static is thread-safe, so simultaneous first calls get the same object.
  static CQvTransportManager* instance = new CQvTransportManager;
  return instance;
}

namespace {

// The manager lives as long as the process, but its threads must not: they
// would go on running while the process exits and frees what they use. This
// object is made when the library is loaded, so it ends before anything that
// the threads need.
struct StopThreadsAtExit {
  ~StopThreadsAtExit() {
    // Reads g_instance instead of calling Instance(), which would build a manager during exit in a
    // process that had not used one.
    if (g_instance) g_instance->StopAllThreads();
  }
} g_stopThreadsAtExit;

}  // namespace

void CQvTransportManager::StopAllThreads() {
  StopNetworkThread();
  // The exchange empties the slot before the delete, so a later look at the table can't return the
  // dying object. Deleting null is harmless for slots that were empty.
  for (auto& slot : m_httpTransports) delete slot.exchange(nullptr);
}

// Counts objects in slots, not joined sessions: a session transport that has left its session
// still counts until ReleaseAllTransport empties its slot.
bool CQvTransportManager::HasAnyTransport() const {
  for (const auto& slot : m_sessionTransports) {
    if (slot.load()) return true;
  }
  for (const auto& slot : m_httpTransports) {
    if (slot.load()) return true;
  }
  return false;
}

// Only makes the thread object; the thread itself starts with the first CreateTransport.
CQvTransportManager::CQvTransportManager() : m_pThread(std::make_unique<QvThread>("qvtp-network")) {
  g_instance = this;
  QV_LOG_ERROR("this [0x%08X]", QvLogAddress(this));
  QV_COLLECT_INFO("this [0x%08X]", QvLogAddress(this));
  // Applies to the whole process. By default, writing to a socket whose peer has closed raises
  // SIGPIPE and ends the process; ignored, the write fails with an error instead.
  signal(SIGPIPE, SIG_IGN);
  QvTlsClient::SetVerifyCertCallback(&CQvTransportManager::VerifyCert);
  // Registers the address of a member, so the destructor has to take it off again before the
  // member goes away.
  QvLogMessage::AddLogToStream(&m_logStream, QvLogSeverity::kError);
}

CQvTransportManager::~CQvTransportManager() {
  QvLogMessage::RemoveLogToStream(&m_logStream);
}

QvCertConfig CQvTransportManager::GetCertConfig() {
  // The lock covers only the copy. Callers then work on their own snapshot, which a concurrent
  // SetCertConfig can't change halfway through.
  std::lock_guard<std::mutex> lock(g_certMutex);
  return g_certConfig;
}

bool CQvTransportManager::AllowsPlainText(const std::string& host) {
  // Both conditions must hold: with ignoreBadCert set, a host that is not a loopback address still
  // gets false.
  return GetCertConfig().ignoreBadCert && QvIsLoopbackAddress(host);
}

void CQvTransportManager::SetCertConfig(const QvCertConfig& config) {
  std::lock_guard<std::mutex> lock(g_certMutex);
  g_certConfig = config;
}

std::string CQvTransportManager::UrlForLog(const std::string& url) {
  return QvUrlForLog(url);
}

void CQvTransportManager::StartNetworkThread() {
  if (m_bThreadStarted) return;
  QV_LOG_INFO("start thread");
  // Drops what was posted while the thread was stopped. Such a task could hold a pointer to a
  // transport that the last stop deleted, so the clearing has to come before Start.
  m_pThread->Clear(this);
  m_pThread->Start(this);
  m_bThreadStarted = true;
}

// Must not run on the network thread, since it waits for that thread to end. Does nothing beyond
// logging when the thread isn't started, so repeated calls are harmless.
void CQvTransportManager::StopNetworkThread() {
  QV_LOG_INFO("m_thread=0x%08x", QvLogAddress(m_pThread.get()));
  if (!m_bThreadStarted) return;
  QV_LOG_INFO("begin");
  m_pThread->Post(this, kMsgStop);
  QV_LOG_INFO("join");
  m_pThread->Join();
  m_bThreadStarted = false;
  // Safe to delete only after Join, because the thread's loop and the transports' stop handling
  // may use the factory until then. Run makes a new one at the next start.
  delete m_pSocketFactory.exchange(nullptr);
  ReleaseAllTransport();
  QV_LOG_INFO("end");
}

void CQvTransportManager::Run(QvThread* thread) {
  QV_LOG_INFO("run");
  // Made on the network thread itself and tied to it; StopNetworkThread deletes it after the join.
  m_pSocketFactory = new QvSocketFactory(thread);
  m_timerArmedFor = CKoTransport::kTimerNotDue;  // the start cleared the queue
  m_bTicking = false;
  // Any event (a request, a socket's, the timer's) may give a transport
  // timed work or move it: the timer is looked at after each.
  do {
    ArmTimer_i();
  } while (thread->RunOne());
}

// Keeps at most one timer message queued, set for the earliest time a session transport asks for.
// The minimum relies on kTimerNotDue sorting after real times and kTimerEveryTick before them, so
// a single transport that wants ticks puts the timer into ticking mode.
void CQvTransportManager::ArmTimer_i() {
  using std::chrono::steady_clock;
  CKoTransport::TimerDue due = CKoTransport::kTimerNotDue;
  ForEachSessionTransport([&due](CKoTransport* t) { due = std::min(due, t->NextTimerDue_i()); });
  const bool ticking = due == CKoTransport::kTimerEveryTick;
  if (ticking) {
    // A period after the last tick; a chain of ticks that starts (again)
    // begins a period from now, as at the thread's start.
    if (!m_bTicking) m_lastTick = steady_clock::now();
    due = m_lastTick + std::chrono::milliseconds(QvMediaClock::RealDelayMs(kTimerMs));
  }
  m_bTicking = ticking;
  // Run calls this after each event, so an unchanged due time must leave the queued message alone.
  // While ticking, the due time stays the same between ticks because it is computed from
  // m_lastTick, not from now.
  if (due == m_timerArmedFor) return;
  m_pThread->Clear(this, kMsgTimer);
  m_timerArmedFor = due;
  if (due == CKoTransport::kTimerNotDue) return;
  // Rounds up so that the message doesn't arrive early: 3.2 ms left becomes a wait of 4 ms. A due
  // time 5 ms in the past gives -5, which the clamp below turns into 0, and INT_MAX caps a wait
  // too long for an int.
  const int64_t wait = std::chrono::ceil<std::chrono::milliseconds>(due - steady_clock::now()).count();
  m_pThread->PostDelayed(static_cast<int>(std::clamp<int64_t>(wait, 0, INT_MAX)), this, kMsgTimer);
}

// Called once the network thread has been joined, so no task or timer can be using a transport
// while it is deleted.
void CQvTransportManager::ReleaseAllTransport() {
  QV_LOG_INFO("Start ReleaseAllTransport");
  QV_COLLECT_INFO("Start ReleaseAllTransport");
  for (int slot = 0; slot < kSessionSlots; ++slot) {
    CKoTransport* transport = m_sessionTransports[slot].exchange(nullptr);
    if (!transport) continue;
    transport->SetTransportSink(nullptr);
    // The callback thread ends before the transport goes, so no callback of
    // it can be running while it is deleted; the deletion then discards its
    // queued messages.
    m_callbackThreads[slot]->Stop();
    delete transport;
    // The callback thread object goes last, because the transport was given a plain pointer to it
    // and its deletion still uses that thread's queue.
    m_callbackThreads[slot].reset();
  }
  QV_LOG_INFO("Done");
  QV_COLLECT_INFO("Done");
}

IQvTransport* CQvTransportManager::CreateTransport(IQvTransportSink* sink, QvSessionType type) {
  uint8_t kind = static_cast<uint8_t>(type);
  QV_LOG_INFO("type=%d sink=0x%08X", kind, QvLogAddress(sink));
  StartNetworkThread();
  // The session types must be consecutive values, since the distance from QV_SESSION_AUDIO is the
  // slot index shared by the transport and callback thread tables.
  if (kind >= QV_SESSION_AUDIO && kind <= QV_SESSION_BIZ) {
    int slot = kind - QV_SESSION_AUDIO;
    CKoTransport* transport = m_sessionTransports[slot].load();
    // Creating a type whose slot is filled reuses the same object and only gives it the new sink,
    // so two callers asking for one session type share a transport.
    if (!transport) {
      auto callbackThread = std::make_unique<QvThread>("qvtp-callback-" + std::to_string(kind));
      transport = s_newSessionTransport(kind, this, callbackThread.get());
      // The unused callback thread object is freed here by its unique_ptr. The slot stays empty,
      // so a later call tries the maker again.
      if (!transport) return nullptr;
      // Stored before the transport is published in its slot, because ReleaseAllTransport expects
      // a callback thread for each transport it finds.
      m_callbackThreads[slot] = std::move(callbackThread);
      m_sessionTransports[slot] = transport;
      // OnMessage does nothing with this message. Its purpose is to wake the network thread, whose
      // loop then runs ArmTimer_i and takes the new transport's timed work into account.
      m_pThread->Post(this, kMsgTransportAdded);
    }
    transport->SetTransportSink(sink);
    return transport;
  }
  if (kind == QV_SESSION_HTTP || kind == QV_SESSION_HTTP_POLLING) {
    std::atomic<IQvTransport*>& slot = m_httpTransports[kind - QV_SESSION_HTTP];
    if (!slot.load()) slot = s_newHttpTransport(kind, sink);
    return slot.load();
  }
  return nullptr;
}

bool CQvTransportManager::SessionJoined(int slot) const {
  CKoTransport* transport = m_sessionTransports[slot].load();
  return transport && transport->IsJoined();
}

bool CQvTransportManager::DestroyTransport(IQvTransport* transport) {
  QV_LOG_INFO("aTransport=0x%08x", QvLogAddress(transport));
  QV_COLLECT_INFO("aTransport=0x%08x", QvLogAddress(transport));
  // Null counts as already destroyed, while an unknown pointer ends in the error at the bottom and
  // gives false.
  if (!transport) return true;
  for (auto& slot : m_sessionTransports) {
    CKoTransport* session = slot.load();
    if (!session || static_cast<IQvTransport*>(session) != transport) continue;
    // The session transport isn't deleted here. It stays in its slot, ready for CreateTransport to
    // hand out again, until the network thread stops and ReleaseAllTransport deletes it.
    session->LeaveSession();
    constexpr int kBiz = QV_SESSION_BIZ - QV_SESSION_AUDIO;
    if (!SessionJoined(0) && !SessionJoined(1) && !SessionJoined(2) && !m_sessionTransports[kBiz].load()) {
      StopNetworkThread();
    } else {
      QV_LOG_INFO("One of Audio/Video/DS/BIZ is using network thread!");
      QV_COLLECT_INFO("One of Audio/Video/DS/BIZ is using network thread!");
    }
    return true;
  }
  for (auto& slot : m_httpTransports) {
    if (slot.load() != transport) continue;
    slot = nullptr;
    delete transport;
    // The network thread started with the first transport of any type.
    if (!HasAnyTransport()) StopNetworkThread();
    return true;
  }
  QV_LOG_ERROR("not find transport");
  QV_COLLECT_INFO("not find transport this [0x%08X]", QvLogAddress(transport));
  return false;
}

void CQvTransportManager::SetReachabilityNetworkStatus(QVNetworkStatus status) {
  // Only a change of status acts. A change from one reachable status to another reconnects as
  // well, while a repeated report does nothing.
  if (!StoreNetworkStatus(status)) return;
  if (status != QV_NETWORK_NOT_REACHABLE) {
    ForceReconnect();
  } else {
    ForceDisconnect();
  }
}

void CQvTransportManager::SetReachabilityNetworkStatus(QVNetworkStatus status, LPQV_TPNETWORKPROXY proxy) {
  if (!StoreNetworkStatus(status)) return;
  if (status != QV_NETWORK_NOT_REACHABLE) {
    ForceReconnect(proxy);
  } else {
    ForceDisconnect();
  }
}

// The status is stored before anything is posted: the network thread reads it
// when it handles the reconnect, and must not see the old "unreachable".
bool CQvTransportManager::StoreNetworkStatus(QVNetworkStatus status) {
  // Exchanging in one step means that when two threads report the same new status at once, only
  // one of them sees a change and posts the reconnect.
  QVNetworkStatus last = m_nStatus.exchange(status);
  QV_LOG_INFO("last status [%d], status [%d]", last, status);
  return last != status;
}

void CQvTransportManager::ForceReconnect() {
  m_pThread->Post(this, kMsgForceReconnect);
}

void CQvTransportManager::ForceReconnect(LPQV_TPNETWORKPROXY proxy) {
  // A missing proxy clears the transports' proxies.
  std::optional<QV_TPNETWORKPROXY> copy;
  if (proxy) copy = *proxy;
  // The task owns its copy of the proxy, so the caller's record may go as soon as this returns. It
  // is mutable because the transports take a non-const pointer into that copy, which is valid only
  // while the task runs.
  PostTask([this, copy]() mutable {
    LPQV_TPNETWORKPROXY proxy = copy ? &*copy : nullptr;
    ForEachSessionTransport([proxy](CKoTransport* t) {
      // The proxy is set before the reconnect so that the new connection attempt can use it.
      t->UpdateProxy_i(proxy);
      t->ForceReconnect_i();
    });
  });
}

void CQvTransportManager::ForceDisconnect() {
  m_pThread->Post(this, kMsgForceDisconnect);
}

void CQvTransportManager::SetIp4(bool ip4) {
  m_bIp4 = ip4;
  QV_LOG_INFO("ip4=%d", ip4);
}

void CQvTransportManager::PostTask(std::function<void()> task, int delayMs) {
  // The manager is given as the handler, which ties the task to the Clear(this) in
  // StartNetworkThread.
  m_pThread->PostTask(this, std::move(task), delayMs);
}

void CQvTransportManager::PostReconnect(CKoTransport* transport, int delayMs) {
  // The plain pointer stays valid: session transports are deleted only after the thread is joined,
  // and tasks left in the queue are cleared before it starts again.
  PostTask([transport] { transport->Reconnect_i(); }, QvMediaClock::RealDelayMs(delayMs));
}

void CQvTransportManager::PostJoinSession(CKoTransport* transport, LPQV_TPCONFERENCECONFIG config,
                                          LPQV_TPNETWORKPROXY proxy, IFilter* filter) {
  QV_COLLECT_INFO("transport=0x%08X", QvLogAddress(transport));
  // The records are copied now; the caller's may be gone when the join runs.
  std::optional<QV_TPCONFERENCECONFIG> configCopy;
  if (config) configCopy = *config;
  std::optional<QV_TPNETWORKPROXY> proxyCopy;
  if (proxy) proxyCopy = *proxy;
  // The filter is passed as a plain pointer, unlike the two records, so it must stay alive until
  // the join runs.
  PostTask([transport, configCopy, proxyCopy, filter]() mutable {
    transport->JoinSession_i(configCopy ? &*configCopy : nullptr, proxyCopy ? &*proxyCopy : nullptr, filter);
  });
}

void CQvTransportManager::PostLeaveSession(CKoTransport* transport) {
  QV_COLLECT_INFO("transport=0x%08X", QvLogAddress(transport));
  PostTask([transport] { transport->LeaveSession_i(); });
}

// Shared path of the three buffer senders; the member pointer selects the method to run on the
// network thread. The caller's buffer is only read and can be reused on return.
void CQvTransportManager::PostBuffer(CKoTransport* transport, void (CKoTransport::*send)(QvByteBuffer&),
                                     const QvByteBuffer& buffer) {
  // A copy of the unread bytes, shared so that the task stays copyable.
  auto copy = std::make_shared<QvByteBuffer>(buffer.Data(), buffer.Length());
  PostTask([transport, send, copy] { (transport->*send)(*copy); });
}

void CQvTransportManager::PostSendCommandData(CKoTransport* transport, QvByteBuffer& buffer) {
  PostBuffer(transport, &CKoTransport::SendCommandData_i, buffer);
}

void CQvTransportManager::PostSendRtpData(CKoTransport* transport, QvByteBuffer& buffer) {
  PostBuffer(transport, &CKoTransport::SendRtpData_i, buffer);
}

void CQvTransportManager::PostSendRtcpData(CKoTransport* transport, QvByteBuffer& buffer) {
  PostBuffer(transport, &CKoTransport::SendRtcpData_i, buffer);
}

void CQvTransportManager::PostSendDataUtf8(CKoTransport* transport, const std::string& text) {
  PostTask([transport, text] { transport->SendDataUtf8_i(text); });
}

void CQvTransportManager::PostSendDataBinary(CKoTransport* transport, const std::string& data) {
  PostTask([transport, data] { transport->SendDataBinary_i(data); });
}

void CQvTransportManager::PostQosQueryRequire(CKoTransport* transport, int kind, uint32_t value) {
  PostTask([transport, kind, value] { transport->QueryRequireReturn_i(kind, value); });
}

void CQvTransportManager::PostQosGetDropFlag(CKoTransport* transport, bool flag) {
  PostTask([transport, flag] { transport->GetDropFlagReturn_i(flag); });
}

template <typename F>
void CQvTransportManager::ForEachSessionTransport(F f) {
  for (auto& slot : m_sessionTransports) {
    // Loads the slot once, so the null test and the call see the same pointer.
    if (CKoTransport* transport = slot.load()) f(transport);
  }
}

void CQvTransportManager::OnMessage(QvMessage& msg) {
  switch (msg.message_id) {
    case kMsgTimer:
      // Without this reset, a next due time equal to the old one would look already armed, and no
      // message would be queued.
      m_timerArmedFor = CKoTransport::kTimerNotDue;  // this was it
      ForEachSessionTransport([](CKoTransport* t) { t->OnTimer_i(); });
      // Taken after the transports' work, so the next period counts from the end of this tick and
      // slow handlers don't cause a burst of ticks.
      m_lastTick = std::chrono::steady_clock::now();
      break;
    case kMsgStop:
      // The transports stop on their own thread, before Quit ends the loop and while the socket
      // factory still exists.
      ForEachSessionTransport([](CKoTransport* t) { t->Stop_i(); });
      m_pThread->Quit();
      break;
    case kMsgForceReconnect:
      ForEachSessionTransport([](CKoTransport* t) { t->ForceReconnect_i(); });
      break;
    case kMsgForceDisconnect:
      ForEachSessionTransport([](CKoTransport* t) { t->ForceDisconnect_i(); });
      break;
    default:
      break;
  }
}

bool CQvTransportManager::ParseUrl(const std::string& url, bool& secure, int& port, std::string& host,
                                   std::string& path) {
  // The defaults are written before parsing, so a failed parse leaves secure, port and path at
  // these values and host untouched.
  secure = true;
  port = 443;
  path = "/";
  QvHttpUrl parsed;
  switch (QvParseUrl(url, true, &parsed)) {
    case QvUrlParse::kOk:
      break;
    case QvUrlParse::kBadScheme:
      QV_LOG_ERROR("require ws/http/wss/https");
      QV_COLLECT_ERROR("require ws/http/wss/https");
      return false;
    case QvUrlParse::kBadAuthority:
      QV_LOG_ERROR("bad host or port in %s", UrlForLog(url).c_str());
      QV_COLLECT_ERROR("bad host or port in %s", UrlForLog(url).c_str());
      return false;
  }
  secure = parsed.secure;
  port = parsed.port;
  host = parsed.host;
  path = parsed.path;
  return true;
}

bool CQvTransportManager::VerifyCert(X509* certificate) {
  QvCertConfig cert = GetCertConfig();
  QV_LOG_INFO("IgnorBadCert=%d,CommonName=%s,Orgnization=%s", cert.ignoreBadCert, cert.commonName.c_str(),
              cert.organization.c_str());
  if (cert.ignoreBadCert || cert.commonName.empty() || cert.organization.empty()) return true;
  if (!certificate) {
    QV_LOG_ERROR("cert is NULL");
    return false;
  }
  // Only certificates that claim the configured name must carry its organisation.
  if (SubjectEntry(certificate, NID_commonName).find(cert.commonName) == std::string::npos) return true;
  std::string organization = SubjectEntry(certificate, NID_organizationName);
  if (organization == cert.organization) return true;
  QV_LOG_ERROR("orgparam=%s, org=%s", cert.organization.c_str(), organization.c_str());
  return false;
}
