/*
 * Passes a session's calls and events between the caller, the manager's network thread and a
 * callback thread. Join, leave and send calls are posted to the manager, which later runs the
 * matching method ending in _i on its own thread. Events come back through the PostOn methods, are
 * queued on the callback thread, and reach the sink or filter in MsgCallbackData under m_lock. QoS
 * questions are answered from cached values while a fresh answer makes the round trip through the
 * filter and the manager. A periodic tick, kept to one chain by m_tickLock and m_bTickQueued,
 * drives the sink's OnTimer.
 */
#include "CKoTransport.h"

#include <cwchar>

#include "CQvTransportManager.h"
#include "QvByteBuffer.h"
#include "QvMessageData.h"
#include "QvProxyRecord.h"
#include "QvTracerClient.h"

CKoTransport::CKoTransport(uint8_t sessionType, CQvTransportManagerSink* managerSink,
                           QvThread* callbackThread)
    : m_nSessionType(sessionType), m_pManagerSink(managerSink), m_pCallbackThread(callbackThread) {
  QV_LOG_INFO_OBJ(this, "type=%d", sessionType);
}

// Clearing the sink takes m_lock, so a callback already running on the callback thread finishes
// before teardown goes on. The callback thread is not owned here and has to outlive the transport,
// because Clear is called on it.
CKoTransport::~CKoTransport() {
  QV_LOG_INFO_OBJ(this, "");
  SetTransportSink(nullptr);
  // Queued events die with the transport, before its members do.
  if (m_pCallbackThread) m_pCallbackThread->Clear(this);
  m_pManagerSink = nullptr;
  m_pCallbackThread = nullptr;
  m_bJoinSession = false;
  m_bJoinNetwork = false;
  QV_LOG_INFO_OBJ(this, "End");
}

void CKoTransport::SetTransportSink(IQvTransportSink* sink) {
  QV_LOG_INFO_OBJ(this, "sink=0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(sink)));
  // Callbacks run with m_lock held, so once this returns on another thread, the previous sink is
  // no longer in use. A sink callback must not wait for a thread that is blocked here, or both
  // stop.
  CriticalSectionScope lock(m_lock);
  m_pSink = sink;
  QV_LOG_INFO_OBJ(this, "End");
}

void CKoTransport::SetFilterFunc(IFilter* filter) {
  CriticalSectionScope lock(m_lock);
  m_pFilterFunc = filter;
}

QvSocketFactory* CKoTransport::GetSocketFactory() {
  return m_pManagerSink ? m_pManagerSink->GetSocketFactory() : nullptr;
}

// Returning true means only that the join was accepted; the outcome arrives later as an event such
// as OnJoinSessionConfirm. A call while already joined returns false and changes nothing.
bool CKoTransport::JoinSession(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy, IFilter* filter) {
  QV_LOG_INFO_OBJ(this, "type=%d", m_nSessionType);
  QV_COLLECT_INFO("m_bJoinSession=%d", m_bJoinSession.load());
  if (m_bJoinSession) {
    QV_COLLECT_ERROR("already join session, return");
    QV_LOG_ERROR("already join session, return");
    return false;
  }
  // The certificate check comes first: a refused join leaves the transport
  // as it was, so a later join with the right server can proceed.
  QvCertConfig cert = CQvTransportManager::GetCertConfig();
  if (config && !cert.ignoreBadCert && !cert.commonName.empty()) {
    std::string url = QvRecordText(config->wszUrl);
    if (url.find(cert.commonName) == std::string::npos) {
      std::string shown = CQvTransportManager::UrlForLog(url);
      QV_LOG_ERROR("wrong,CertCommonName=%s,ServerAddr=%s", cert.commonName.c_str(), shown.c_str());
      QV_COLLECT_ERROR("wrong,CertCommonName=%s,ServerAddr=%s", cert.commonName.c_str(), shown.c_str());
      return false;
    }
  }
  m_bJoinSession = true;
  SetFilterFunc(filter);
  if (m_pCallbackThread) {
    // Clearing and posting under m_tickLock keeps the flag and the queue in step: the old tick
    // goes, a new one is queued, and m_bTickQueued tells a running OnTick not to add a second.
    // Clear also discards events still queued from the previous session.
    std::lock_guard<std::mutex> tick(m_tickLock);
    m_pCallbackThread->Clear(this);
    if (!m_bCallbackThreadStarted) {
      m_pCallbackThread->Start();
      m_bCallbackThreadStarted = true;
    }
    m_pCallbackThread->PostDelayed(kTickMs, this, kMsgTick);
    m_bTickQueued = true;
  }
  if (m_pManagerSink) m_pManagerSink->PostJoinSession(this, config, proxy, filter);
  return true;
}

// Joining again afterwards needs a new SetTransportSink call, because the sink is dropped here,
// while the filter is passed anew with each join. Events that arrive once the sink is cleared are
// not delivered to it.
void CKoTransport::LeaveSession() {
  QV_LOG_INFO_OBJ(this, "m_bJoinSession=%d m_pManagerSink=0x%08x", m_bJoinSession.load(),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pManagerSink)));
  QV_COLLECT_INFO("m_bJoinSession=%d m_pManagerSink=0x%08x", m_bJoinSession.load(),
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_pManagerSink)));
  m_bJoinSession = false;
  if (m_pManagerSink) m_pManagerSink->PostLeaveSession(this);
  SetFilterFunc(nullptr);
  SetTransportSink(nullptr);
  if (m_pCallbackThread) m_pCallbackThread->Stop();
  m_bCallbackThreadStarted = false;
}

namespace {
QvByteBuffer* AsBuffer(IQvByteBuffer* buffer) {
  return static_cast<QvByteBuffer*>(buffer);
}
}  // namespace

// The result is the buffer's length, meaning bytes handed to the queue rather than bytes sent;
// without a manager it is 0.
int CKoTransport::SendCommandData(IQvByteBuffer* buffer) {
  if (!m_pManagerSink || !buffer) return 0;
  m_pManagerSink->PostSendCommandData(this, *AsBuffer(buffer));
  return static_cast<int>(buffer->Length());
}

// Unlike SendCommandData, this returns the length even without a manager, so the result does not
// show that anything was queued. SendRtcpData, SendDataUtf8 and SendDataBinary do the same.
int CKoTransport::SendRtpData(IQvByteBuffer* buffer) {
  if (!buffer) return 0;
  if (m_pManagerSink) m_pManagerSink->PostSendRtpData(this, *AsBuffer(buffer));
  return static_cast<int>(buffer->Length());
}

int CKoTransport::SendRtcpData(IQvByteBuffer* buffer) {
  if (!buffer) return 0;
  if (m_pManagerSink) m_pManagerSink->PostSendRtcpData(this, *AsBuffer(buffer));
  return static_cast<int>(buffer->Length());
}

int CKoTransport::SendDataUtf8(const std::string& text) {
  if (m_pManagerSink) m_pManagerSink->PostSendDataUtf8(this, text);
  return static_cast<int>(text.size());
}

int CKoTransport::SendDataBinary(const std::string& data) {
  if (m_pManagerSink) m_pManagerSink->PostSendDataBinary(this, data);
  return static_cast<int>(data.size());
}

void CKoTransport::UpdateProxy_i(LPQV_TPNETWORKPROXY proxy) {
  QV_LOG_INFO("clear proxy");
  QV_COLLECT_INFO("clear proxy");
  // Resetting first means that a null proxy turns a former one off.
  m_param.m_proxyInfo = QvProxyInfo();
  if (!proxy) return;
  QvProxyInfo& info = m_param.m_proxyInfo;
  info = QvProxyInfoFromRecord(*proxy);
  if (!info.IsSet()) return;
  const std::string& host = info.address.hostname();
  QV_LOG_INFO("proxy type=%d,address=%s,port=%d", info.type, host.c_str(), proxy->nPort);
  QV_COLLECT_INFO("proxy type=%d,address=%s,port=%d", info.type, host.c_str(), proxy->nPort);
  if (proxy->nAuthentication) {
    // The password's length is logged in place of its text, and wcsnlen stops at the array's end
    // if there is no terminator.
    QV_COLLECT_INFO("proxy username=%s,pass len=%d", info.username.c_str(),
                    static_cast<int>(wcsnlen(proxy->wszPassword, std::size(proxy->wszPassword))));
  }
}

void CKoTransport::Post(QvMessageHandler* handler, uint32_t id, std::unique_ptr<QvMessageData> data,
                        int delayMs) {
  if (m_pCallbackThread) m_pCallbackThread->PostDelayed(delayMs, handler, id, std::move(data));
}

void CKoTransport::PostCallback(std::unique_ptr<QvMessageData> data) {
  Post(this, kMsgCallbackData, std::move(data));
}

void CKoTransport::PostBuffer(uint8_t subType, const QvByteBuffer& buffer) {
  auto data = std::make_unique<QvMessageData>(subType, this);
  data->CopyBuffer(&buffer);
  PostCallback(std::move(data));
}

void CKoTransport::PostOnSessionReconnecting(int reason, uint32_t codeType) {
  auto data = std::make_unique<QvMessageData>(kOnSessionReconnecting, this);
  // The signed reason travels as unsigned and is cast back in MsgCallbackData, so -1 goes through
  // as 4294967295 and comes out as -1.
  data->m_nValue1 = static_cast<uint32_t>(reason);
  data->m_nValue2 = codeType;
  PostCallback(std::move(data));
}

void CKoTransport::PostOnJoinSessionConfirm(uint32_t sequence) {
  QV_LOG_INFO_OBJ(this, "sequence=%d", sequence);
  auto data = std::make_unique<QvMessageData>(kOnJoinSessionConfirm, this);
  data->m_nValue2 = sequence;
  PostCallback(std::move(data));
}

void CKoTransport::PostOnLeaveSessionConfirm(int reason, uint32_t codeType) {
  QV_LOG_INFO_OBJ(this, "nReason=%d", reason);
  QV_COLLECT_INFO("nReason=%d codeType=%d", reason, codeType);
  if (m_nSessionType == QV_SESSION_BIZ) {
    // The server web socket closed by the network side counts as left, so
    // that the next JoinSession needs no LeaveSession first.
    m_bJoinSession = false;
    // Unlike in LeaveSession, the sink stays set and the callback thread keeps running, so the
    // sink still gets the event posted below and can join again.
    if (m_pManagerSink) m_pManagerSink->PostLeaveSession(this);
  }
  auto data = std::make_unique<QvMessageData>(kOnLeaveSessionConfirm, this);
  data->m_nValue1 = static_cast<uint32_t>(reason);
  data->m_nValue2 = codeType;
  PostCallback(std::move(data));
}

void CKoTransport::PostOnReconnectSession() {
  PostCallback(std::make_unique<QvMessageData>(kReconnectSession, this));
}

void CKoTransport::PostOnReceiveCommandData(const QvByteBuffer& buffer) {
  PostBuffer(kOnReceiveCommandData, buffer);
}

void CKoTransport::PostOnReceiveRtpData(const QvByteBuffer& buffer) {
  PostBuffer(kOnReceiveRtpData, buffer);
}

void CKoTransport::PostOnReceiveRtcpData(const QvByteBuffer& buffer) {
  PostBuffer(kOnReceiveRtcpData, buffer);
}

void CKoTransport::PostOnReceiveQualityData(const QvByteBuffer& buffer) {
  PostBuffer(kOnReceiveQualityData, buffer);
}

void CKoTransport::PostOnReceiveDataUtf8(const std::string& text) {
  auto data = std::make_unique<QvMessageData>(kOnReceiveDataUtf8, this);
  data->m_strText = text;
  PostCallback(std::move(data));
}

void CKoTransport::PostOnReceiveDataBinary(const std::string& bytes) {
  auto data = std::make_unique<QvMessageData>(kOnReceiveDataBinary, this);
  data->m_strText = bytes;
  PostCallback(std::move(data));
}

void CKoTransport::PostOnBufferSize(int size) {
  auto data = std::make_unique<QvMessageData>(kOnBufferSize, this);
  data->m_nValue1 = static_cast<uint32_t>(size);
  PostCallback(std::move(data));
}

int CKoTransport::Filter(IQvByteBuffer* /*buffer*/, uint32_t /*level*/, int8_t& drop, uint32_t /*tick*/) {
  drop = 0;
  return 0;
}

void CKoTransport::OnAdjustment(uint16_t state, uint32_t bandwidth, uint32_t jitter, float loss, uint32_t rtt,
                                uint32_t bitrate) {
  auto data = std::make_unique<QvMessageData>(kQosAdjustment, this);
  data->SetQosAdjustment({state, bandwidth, jitter, loss, rtt, bitrate});
  PostCallback(std::move(data));
}

void CKoTransport::OnRecvStatus(uint32_t jitter, float lossRate, uint32_t recvRate) {
  auto data = std::make_unique<QvMessageData>(kQosRecvStatus, this);
  // The fields are state, bandwidth, jitter, loss, rtt and bitrate, in that order; the receive
  // rate takes the bitrate slot, where MsgCallbackData reads it back.
  data->SetQosAdjustment({0, 0, jitter, lossRate, 0, recvRate});
  PostCallback(std::move(data));
}

// The out pointer must refer to a uint32_t; for kinds other than 0 and 1 it is left untouched. The
// question goes to the filter on the callback thread, then PostQosQueryRequire carries the answer
// to the network thread, where QueryRequireReturn_i stores it. A change in the filter therefore
// shows up at least one call late.
int CKoTransport::QueryRequire(uint8_t kind, void* out) {
  // The answer is the caller's filter's previous one; the post refreshes it.
  if (out && kind == 0) *static_cast<uint32_t*>(out) = m_nRequireKind0;
  if (out && kind == 1) *static_cast<uint32_t*>(out) = m_nRequireKind1;
  auto data = std::make_unique<QvMessageData>(kQosQueryRequire, this);
  data->m_nValue1 = kind;
  PostCallback(std::move(data));
  return 0;
}

// Works like QueryRequire: the returned flag is the last stored answer, and the posted question
// updates it for later calls. Audio sessions get 0 without asking.
uint8_t CKoTransport::GetDropFlag(int8_t flag) {
  if (m_nSessionType == QV_SESSION_AUDIO) return 0;
  auto data = std::make_unique<QvMessageData>(kQosGetDropFlag, this);
  data->m_nValue1 = flag != 0;
  PostCallback(std::move(data));
  return m_nDropFlag;
}

void CKoTransport::OnMessage(QvMessage& msg) {
  if (msg.message_id == kMsgCallbackData) {
    if (auto* data = dynamic_cast<QvMessageData*>(msg.data.get())) MsgCallbackData(*data);
    return;
  }
  if (msg.message_id == kMsgTick) OnTick();
}

void CKoTransport::OnTick() {
  {
    // m_tickLock is released before OnTimer runs, because OnTimer may call JoinSession, which
    // takes the same non-recursive mutex. Marking the tick as taken first lets the check at the
    // end tell two cases apart: false means nobody queued another, so this method posts it; true
    // means a join did.
    std::lock_guard<std::mutex> tick(m_tickLock);
    m_bTickQueued = false;
  }
  {
    CriticalSectionScope lock(m_lock);
    if (m_pSink) m_pSink->OnTimer();
  }
  // A join during OnTimer has queued the next tick already.
  std::lock_guard<std::mutex> tick(m_tickLock);
  if (m_bTickQueued) return;
  Post(this, kMsgTick, nullptr, kTickMs);
  m_bTickQueued = true;
}

void CKoTransport::MsgCallbackData(QvMessageData& data) {
  // Held through the sink or filter call so that neither can be replaced midway. A callback may
  // itself call SetTransportSink or JoinSession, so the lock has to let the thread that holds it
  // enter again.
  CriticalSectionScope lock(m_lock);
  IQvTransportSink* sink = m_pSink;
  IFilter* filter = m_pFilterFunc;
  const QvQosAdjustment* qos = data.m_pQosAdjustment.get();
  switch (data.m_nSubType) {
    case kOnSessionReconnecting:
      if (sink) sink->OnSessionReconnecting(static_cast<int>(data.m_nValue1), data.m_nValue2);
      break;
    case kOnJoinSessionConfirm:
      QV_LOG_INFO_OBJ(this, "QV_ACTION_JOIN_CONFIRM");
      if (sink) sink->OnJoinSessionConfirm(data.m_nValue2);
      break;
    case kOnLeaveSessionConfirm:
      if (sink) sink->OnLeaveSessionConfirm(static_cast<int>(data.m_nValue1), data.m_nValue2);
      break;
    case kReconnectSession:
      if (sink) sink->ReconnectSession();
      break;
    case kOnReceiveCommandData:
      // The buffer still belongs to the message, so a sink that needs the bytes later must take
      // its own copy.
      if (sink) sink->OnReceiveCommandData(data.m_pBuffer.get());
      break;
    case kOnReceiveRtpData:
      if (sink) sink->OnReceiveRtpData(data.m_pBuffer.get());
      break;
    case kOnReceiveRtcpData:
      if (sink) sink->OnReceiveRtcpData(data.m_pBuffer.get());
      break;
    case kOnReceiveDataUtf8:
      if (sink) sink->OnReceiveDataUtf8(data.m_strText);
      break;
    case kOnReceiveDataBinary:
      if (sink) sink->OnReceiveDataBinary(data.m_strText);
      break;
    case kOnBufferSize:
      if (sink) sink->OnBufferSize(static_cast<int>(data.m_nValue1));
      break;
    case kOnReceiveQualityData:
      if (sink) sink->OnReceiveQualityData(data.m_pBuffer.get());
      break;
    case kQosAdjustment:
      if (filter && qos) {
        filter->OnAdjustment(static_cast<uint16_t>(qos->state), qos->bandwidth, qos->jitter, qos->loss,
                             qos->rtt, qos->bitrate);
      }
      break;
    case kQosRecvStatus:
      if (filter && qos) filter->OnRecvStatus(qos->jitter, qos->loss, qos->bitrate);
      break;
    case kQosQueryRequire:
      if (filter) {
        // Starting from kDefaultRequire gives a defined answer when the filter does not write one.
        uint32_t value = kDefaultRequire;
        filter->QueryRequire(static_cast<uint8_t>(data.m_nValue1), &value);
        if (m_pManagerSink)
          m_pManagerSink->PostQosQueryRequire(this, static_cast<int>(data.m_nValue1), value);
      }
      break;
    case kQosGetDropFlag:
      if (filter) {
        uint8_t answer = filter->GetDropFlag(static_cast<int8_t>(data.m_nValue1));
        if (m_pManagerSink) m_pManagerSink->PostQosGetDropFlag(this, answer != 0);
      }
      break;
    default:
      break;
  }
}
