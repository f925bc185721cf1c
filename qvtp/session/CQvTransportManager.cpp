/*
 * Owns the transports and the one network thread that does the session work. Creating a transport
 * starts that thread if needed; posted requests carry a transport pointer and are handled in
 * OnMessage, which calls the transport's methods ending in _i one after another. Session
 * transports live in one slot per type, each with its own callback thread, and are reused until
 * the network thread stops, while HTTP transports are deleted singly. Stopping has a fixed order:
 * stop message, join, socket factory, then transports. URL parsing and the certificate check are
 * helpers beside this.
 */
#include "CQvTransportManager.h"

#include <openssl/x509.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "CKoDsTransport.h"
#include "CKoHttpTransport.h"
#include "QvTracerClient.h"
#include "net/QvLogSink.h"
#include "net/QvSocketFactory.h"
#include "net/QvTlsClient.h"

// The transport classes of each session type: the one place to add them.
// Audio and video (1, 2) come with the media work; until a type has its
// class, creating it gives null.
CKoTransport* CQvTransportManager::NewSessionTransport(uint8_t type, CQvTransportManagerSink* sink,
                                                       QvThread* callbackThread) {
  // Callers must expect null: CreateTransport passes it on and leaves the slot empty, so a later
  // call tries again.
  return type == QV_SESSION_DS || type == QV_SESSION_BIZ ? new CKoDsTransport(type, sink, callbackThread)
                                                         : nullptr;
}

IQvTransport* CQvTransportManager::NewHttpTransport(uint8_t /*type*/, IQvTransportSink* sink) {
  return new CKoHttpTransport(sink);
}

CQvTransportManager::SessionTransportMaker CQvTransportManager::s_newSessionTransport =
    &CQvTransportManager::NewSessionTransport;
CQvTransportManager::HttpTransportMaker CQvTransportManager::s_newHttpTransport =
    &CQvTransportManager::NewHttpTransport;

void CQvTransportManager::SetTransportMakers(SessionTransportMaker session, HttpTransportMaker http) {
  s_newSessionTransport = session;
  s_newHttpTransport = http;
}

namespace {

std::mutex g_certMutex;
QvCertConfig g_certConfig;  // guarded by g_certMutex

unsigned Addr32(const void* pointer) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer));
}

// Gives an empty string when the subject has no such entry, and cuts longer text at 1023
// characters, as the buffer holds a terminator too.
std::string SubjectEntry(X509* certificate, int nid) {
  char text[1024] = {};
  if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), nid, text, sizeof text) < 0) return {};
  return text;
}

}  // namespace

CQvTransportManager* CQvTransportManager::Instance() {
  // The instance is not deleted at process exit, so threads still running then do not meet a
  // destroyed manager.
  static CQvTransportManager* instance = new CQvTransportManager;
  return instance;
}

CQvTransportManager::CQvTransportManager() : m_pThread(std::make_unique<QvThread>("qvtp-network")) {
  QV_LOG_ERROR("this [0x%08X]", Addr32(this));
  QV_COLLECT_INFO("this [0x%08X]", Addr32(this));
  // Without this, writing to a connection the peer has closed could end the whole process; now the
  // write fails with an error instead. The setting is process-wide.
  signal(SIGPIPE, SIG_IGN);
  QvTlsClient::SetVerifyCertCallback(&CQvTransportManager::VerifyCert);
  QvLogMessage::AddLogToStream(&m_logStream, QvLogSeverity::kError);
}

CQvTransportManager::~CQvTransportManager() {
  QvLogMessage::RemoveLogToStream(&m_logStream);
}

QvCertConfig CQvTransportManager::GetCertConfig() {
  std::lock_guard<std::mutex> lock(g_certMutex);
  return g_certConfig;
}

void CQvTransportManager::SetCertConfig(const QvCertConfig& config) {
  std::lock_guard<std::mutex> lock(g_certMutex);
  g_certConfig = config;
}

// For example, "a/b?c=1#d" becomes "a/b"; with neither mark present, find_first_of gives npos and
// the whole text is kept. Queries stay out of the log because they can carry session data.
std::string CQvTransportManager::UrlForLog(const std::string& url) {
  return url.substr(0, url.find_first_of("?#"));
}

void CQvTransportManager::StartNetworkThread() {
  if (m_bThreadStarted) return;
  QV_LOG_INFO("start thread");
  // Drops messages posted while no thread was running, whose pointers may refer to transports
  // deleted at the last stop.
  m_pThread->Clear(this);
  m_pThread->Start(this);
  m_bThreadStarted = true;
}

// Must not be called on the network thread, which would then wait for itself in Join. The stop
// message makes each session transport run Stop_i there before the loop quits; after Join nothing
// on that thread uses the socket factory or the transports any more, so both can be deleted.
void CQvTransportManager::StopNetworkThread() {
  QV_LOG_INFO("m_thread=0x%08x", Addr32(m_pThread.get()));
  if (!m_bThreadStarted) return;
  QV_LOG_INFO("begin");
  m_pThread->Post(this, kMsgStop);
  QV_LOG_INFO("join");
  m_pThread->Join();
  m_bThreadStarted = false;
  delete m_pSocketFactory.exchange(nullptr);
  ReleaseAllTransport();
  QV_LOG_INFO("end");
}

// Body of the network thread. The factory is built on the thread it is given, and the first timer
// message starts a chain that OnMessage keeps going. The loop ends once kMsgStop calls Quit.
void CQvTransportManager::Run(QvThread* thread) {
  QV_LOG_INFO("run");
  m_pSocketFactory = new QvSocketFactory(thread);
  thread->PostDelayed(kTimerMs, this, kMsgTimer);
  thread->Run();
}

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
    m_callbackThreads[slot].reset();
  }
  QV_LOG_INFO("Done");
  QV_COLLECT_INFO("Done");
}

// Session types map to slots by subtracting QV_SESSION_AUDIO, so type 1 is slot 0 and type 2 is
// slot 1. A second call for the same session type returns the existing transport with the new sink
// in place of the old one. Unknown types give null, though the network thread has been started by
// then.
IQvTransport* CQvTransportManager::CreateTransport(IQvTransportSink* sink, QvSessionType type) {
  uint8_t kind = static_cast<uint8_t>(type);
  QV_LOG_INFO("type=%d sink=0x%08X", kind, Addr32(sink));
  StartNetworkThread();
  if (kind >= QV_SESSION_AUDIO && kind <= QV_SESSION_BIZ) {
    int slot = kind - QV_SESSION_AUDIO;
    CKoTransport* transport = m_sessionTransports[slot].load();
    if (!transport) {
      auto callbackThread = std::make_unique<QvThread>("qvtp-callback-" + std::to_string(kind));
      transport = s_newSessionTransport(kind, this, callbackThread.get());
      if (!transport) return nullptr;
      // The callback thread is stored before the transport, since ReleaseAllTransport uses the
      // thread of a filled slot without a null check.
      m_callbackThreads[slot] = std::move(callbackThread);
      m_sessionTransports[slot] = transport;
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

// For a session transport this means leaving; the object stays in its slot for the next
// CreateTransport unless the network thread stops, which deletes it with the others. HTTP
// transports are deleted at once. Null counts as success, an unknown pointer as failure.
bool CQvTransportManager::DestroyTransport(IQvTransport* transport) {
  QV_LOG_INFO("aTransport=0x%08x", Addr32(transport));
  QV_COLLECT_INFO("aTransport=0x%08x", Addr32(transport));
  if (!transport) return true;
  for (auto& slot : m_sessionTransports) {
    CKoTransport* session = slot.load();
    if (!session || static_cast<IQvTransport*>(session) != transport) continue;
    session->LeaveSession();
    constexpr int kBiz = QV_SESSION_BIZ - QV_SESSION_AUDIO;
    // Audio, video and DS keep the thread only while joined, but a BIZ transport keeps it by
    // merely existing. Leaving the last joined DS session therefore stops the thread only if no
    // BIZ transport is in its slot.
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
    return true;
  }
  QV_LOG_ERROR("not find transport");
  QV_COLLECT_INFO("not find transport this [0x%08X]", Addr32(transport));
  return false;
}

// Acts only on a change, so repeated reports of one status post nothing. A move between two
// different reachable statuses reconnects as well.
void CQvTransportManager::SetReachabilityNetworkStatus(QVNetworkStatus status) {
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
  QVNetworkStatus last = m_nStatus.exchange(status);
  QV_LOG_INFO("last status [%d], status [%d]", last, status);
  return last != status;
}

void CQvTransportManager::ForceReconnect() {
  m_pThread->Post(this, kMsgForceReconnect);
}

void CQvTransportManager::ForceReconnect(LPQV_TPNETWORKPROXY proxy) {
  auto data = std::make_unique<QvMessageData>();
  data->CopyTpProxy(proxy);
  m_pThread->Post(this, kMsgForceReconnectProxy, std::move(data));
}

void CQvTransportManager::ForceDisconnect() {
  m_pThread->Post(this, kMsgForceDisconnect);
}

void CQvTransportManager::SetIp4(bool ip4) {
  m_bIp4 = ip4;
  QV_LOG_INFO("ip4=%d", ip4);
}

void CQvTransportManager::PostTransportRequest(CKoTransport* transport, std::unique_ptr<QvMessageData> data) {
  // The message holds a bare pointer. It stays valid on the network thread because session
  // transports are deleted only after that thread has been joined.
  data->m_pTransport = transport;
  m_pThread->Post(this, kMsgTransport, std::move(data));
}

void CQvTransportManager::PostReconnect(CKoTransport* transport, int delayMs) {
  m_pThread->PostDelayed(delayMs, this, kMsgReconnect, std::make_unique<QvMessageData>(0, transport));
}

void CQvTransportManager::PostJoinSession(CKoTransport* transport, LPQV_TPCONFERENCECONFIG config,
                                          LPQV_TPNETWORKPROXY proxy, IFilter* filter) {
  QV_COLLECT_INFO("transport=0x%08X", Addr32(transport));
  auto data = std::make_unique<QvMessageData>(CKoTransport::kJoinSession, transport);
  data->CopyTpConfig(config);
  data->CopyTpProxy(proxy);
  data->SetFilterFunc(filter);
  PostTransportRequest(transport, std::move(data));
}

void CQvTransportManager::PostLeaveSession(CKoTransport* transport) {
  QV_COLLECT_INFO("transport=0x%08X", Addr32(transport));
  PostTransportRequest(transport, std::make_unique<QvMessageData>(CKoTransport::kLeaveSession, transport));
}

namespace {
std::unique_ptr<QvMessageData> BufferRequest(uint8_t subType, CKoTransport* transport,
                                             const QvByteBuffer& buffer) {
  auto data = std::make_unique<QvMessageData>(subType, transport);
  data->CopyBuffer(&buffer);
  return data;
}

std::unique_ptr<QvMessageData> TextRequest(uint8_t subType, CKoTransport* transport,
                                           const std::string& text) {
  auto data = std::make_unique<QvMessageData>(subType, transport);
  data->m_strText = text;
  return data;
}
}  // namespace

void CQvTransportManager::PostSendCommandData(CKoTransport* transport, QvByteBuffer& buffer) {
  PostTransportRequest(transport, BufferRequest(CKoTransport::kSendCommandData, transport, buffer));
}

void CQvTransportManager::PostSendRtpData(CKoTransport* transport, QvByteBuffer& buffer) {
  PostTransportRequest(transport, BufferRequest(CKoTransport::kSendRtpData, transport, buffer));
}

void CQvTransportManager::PostSendRtcpData(CKoTransport* transport, QvByteBuffer& buffer) {
  PostTransportRequest(transport, BufferRequest(CKoTransport::kSendRtcpData, transport, buffer));
}

void CQvTransportManager::PostSendDataUtf8(CKoTransport* transport, const std::string& text) {
  PostTransportRequest(transport, TextRequest(CKoTransport::kSendDataUtf8, transport, text));
}

void CQvTransportManager::PostSendDataBinary(CKoTransport* transport, const std::string& data) {
  PostTransportRequest(transport, TextRequest(CKoTransport::kSendDataBinary, transport, data));
}

void CQvTransportManager::PostQosQueryRequire(CKoTransport* transport, int kind, uint32_t value) {
  // The subtype kQosQueryRequire serves both directions: on the callback thread it is the
  // question, here it is the answer, with kind in m_nValue1 and value in m_nValue2.
  auto data = std::make_unique<QvMessageData>(CKoTransport::kQosQueryRequire, transport);
  data->m_nValue1 = static_cast<uint32_t>(kind);
  data->m_nValue2 = value;
  PostTransportRequest(transport, std::move(data));
}

void CQvTransportManager::PostQosGetDropFlag(CKoTransport* transport, bool flag) {
  auto data = std::make_unique<QvMessageData>(CKoTransport::kQosGetDropFlag, transport);
  data->m_nValue1 = flag;
  PostTransportRequest(transport, std::move(data));
}

template <typename F>
void CQvTransportManager::ForEachSessionTransport(F f) {
  // CreateTransport can fill a slot on another thread meanwhile; each slot is read once, so the
  // null check and the call see the same pointer.
  for (auto& slot : m_sessionTransports) {
    if (CKoTransport* transport = slot.load()) f(transport);
  }
}

void CQvTransportManager::OnMessage(QvMessage& msg) {
  auto* data = dynamic_cast<QvMessageData*>(msg.data.get());
  switch (msg.message_id) {
    case kMsgReconnect:
      if (data && data->m_pTransport) data->m_pTransport->Reconnect_i();
      break;
    case kMsgTimer:
      ForEachSessionTransport([](CKoTransport* t) { t->OnTimer_i(); });
      // Queued again after the work, so a slow OnTimer_i delays the next round instead of letting
      // rounds pile up.
      m_pThread->PostDelayed(kTimerMs, this, kMsgTimer);
      break;
    case kMsgStop:
      ForEachSessionTransport([](CKoTransport* t) { t->Stop_i(); });
      m_pThread->Quit();
      break;
    case kMsgForceReconnect:
      ForEachSessionTransport([](CKoTransport* t) { t->ForceReconnect_i(); });
      break;
    case kMsgForceReconnectProxy: {
      // The record stays owned by the message, which outlives the loop. A null proxy makes
      // UpdateProxy_i clear the stored one, and the update comes first so that the reconnect can
      // use it.
      LPQV_TPNETWORKPROXY proxy = data ? data->m_pTpProxy.get() : nullptr;
      ForEachSessionTransport([proxy](CKoTransport* t) {
        t->UpdateProxy_i(proxy);
        t->ForceReconnect_i();
      });
      break;
    }
    case kMsgTransport:
      MsgData_i(data);
      break;
    case kMsgForceDisconnect:
      ForEachSessionTransport([](CKoTransport* t) { t->ForceDisconnect_i(); });
      break;
    default:
      break;
  }
}

void CQvTransportManager::MsgData_i(QvMessageData* data) {
  if (!data) {
    QV_COLLECT_INFO("aData is NULL");
    return;
  }
  CKoTransport* transport = data->m_pTransport;
  if (!transport) {
    QV_COLLECT_INFO("pTransport is NULL");
    return;
  }
  switch (data->m_nSubType) {
    case CKoTransport::kJoinSession:
      transport->JoinSession_i(data->m_pTpConfig.get(), data->m_pTpProxy.get(), data->m_pFilter);
      break;
    case CKoTransport::kLeaveSession:
      transport->LeaveSession_i();
      break;
    case CKoTransport::kSendCommandData:
      if (data->m_pBuffer) transport->SendCommandData_i(*data->m_pBuffer);
      break;
    case CKoTransport::kSendRtpData:
      if (data->m_pBuffer) transport->SendRtpData_i(*data->m_pBuffer);
      break;
    case CKoTransport::kSendRtcpData:
      if (data->m_pBuffer) transport->SendRtcpData_i(*data->m_pBuffer);
      break;
    case CKoTransport::kSendDataUtf8:
      transport->SendDataUtf8_i(data->m_strText);
      break;
    case CKoTransport::kSendDataBinary:
      transport->SendDataBinary_i(data->m_strText);
      break;
    case CKoTransport::kQosQueryRequire:
      transport->QueryRequireReturn_i(static_cast<int>(data->m_nValue1), data->m_nValue2);
      break;
    case CKoTransport::kQosGetDropFlag:
      transport->GetDropFlagReturn_i(data->m_nValue1 != 0);
      break;
    default:
      break;
  }
}

// Splits a URL into its parts. After a wss scheme, "host:8443/a" gives host "host", port 8443 and
// path "/a"; without a port the scheme's default, 443, stays. On failure secure, port and path
// hold the defaults set below, and host is untouched.
bool CQvTransportManager::ParseUrl(const std::string& url, bool& secure, int& port, std::string& host,
                                   std::string& path) {
  struct Scheme {
    const char* prefix;
    bool secure;
    int port;
  };
  static constexpr Scheme kSchemes[] = {
      {"ws://", false, 80}, {"http://", false, 80}, {"wss://", true, 443}, {"https://", true, 443}};
  secure = true;
  port = 443;
  path = "/";
  std::string rest;
  bool found = false;
  // Only at the start: a scheme inside the query is data, not the target.
  for (const Scheme& scheme : kSchemes) {
    size_t length = std::strlen(scheme.prefix);
    if (url.compare(0, length, scheme.prefix) == 0) {
      secure = scheme.secure;
      port = scheme.port;
      rest = url.substr(length);
      found = true;
      break;
    }
  }
  if (!found) {
    QV_LOG_ERROR("require ws/http/wss/https");
    QV_COLLECT_ERROR("require ws/http/wss/https");
    return false;
  }
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    path = rest.substr(slash);
    rest.resize(slash);
  }
  // A bracketed IPv6 literal keeps its colons; the port follows the "]".
  size_t colon = rest.find(':', rest.starts_with('[') ? rest.find(']') : 0);
  // For "[::1]:9000" the search starts at the "]", index 4, and finds the colon at 5, so host
  // keeps its brackets. Without a closing bracket it starts at npos, finds nothing, and the whole
  // text becomes the host.
  if (colon == std::string::npos) {
    host = rest;
    return true;
  }
  host = rest.substr(0, colon);
  long value = std::strtol(rest.c_str() + colon + 1, nullptr, 10);  // no digits: 0
  // Negative and oversized numbers become 0; strtol stops at the first character that is no digit,
  // so "80x" gives 80.
  port = value >= 0 && value <= INT32_MAX ? static_cast<int>(value) : 0;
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
  // The organisation must be equal in full, including case. A subject without one gives an empty
  // string and is refused, since the configured value is not empty at this point.
  std::string organization = SubjectEntry(certificate, NID_organizationName);
  if (organization == cert.organization) return true;
  QV_LOG_ERROR("orgparam=%s, org=%s", cert.organization.c_str(), organization.c_str());
  return false;
}
