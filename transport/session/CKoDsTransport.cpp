/*
 * Drives one web socket per joined session and turns its outcomes into events for the caller's
 * sink. A join copies the conference record into m_param and creates the socket, which keeps a
 * pointer to m_param; later sends and timer ticks go straight to that socket. Results come back
 * through the observer methods, where the session type picks the recovery path: one type asks the
 * caller to join again after a growing delay, the other retries on the same socket within a fixed
 * window. A successful connection resets the state of both paths.
 */
#include "transport/session/CKoDsTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "base/QvTracerClient.h"
#include "transport/net/WseTickTypes.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"
#include "transport/websocket/CKoWebSocket.h"

namespace {

constexpr int kRetryDelayMs = 1000;
constexpr uint32_t kRetryWindowSeconds = 30;
constexpr int64_t kRegulationPeriodMs = 5000;

}  // namespace

CKoDsTransport::CKoDsTransport(uint8_t sessionType, CQvTransportManagerSink* managerSink,
                               QvThread* callbackThread)
    : CKoTransport(sessionType, managerSink, callbackThread) {}

// Reset destroys the socket while this observer and the m_param it points to still exist.
CKoDsTransport::~CKoDsTransport() {
  QV_LOG_INFO_OBJ(this, "");
  Reset();
}

int CKoDsTransport::SendData(QvByteBuffer& /*data*/) {
  return 0;
}

int CKoDsTransport::GetOption(uint32_t /*id*/, void* /*value*/, std::string& /*text*/) {
  return 0;
}

// Reads elements 1 and 3, so the caller must pass at least four uint32_t values. Other ids and a
// null value are ignored.
int CKoDsTransport::SetOption(uint32_t id, void* value) {
  if (id != kQosOptQualitySample || !value) return 0;
  const auto* sample = static_cast<const uint32_t*>(value);
  if (sample[1] <= 1 && sample[3] < 1000) {
    ++m_nGoodSamples;
  } else {
    ++m_nBadSamples;
  }
  const int64_t now = wse_tick_policy::now() / 1000;
  if (now - m_nLastRegulation > kRegulationPeriodMs) {
    // The division is safe from zero because this call has just counted a sample. Integer percent
    // decides: 1 bad of 20 gives 5 and passes false, 1 of 21 gives 4 and passes true.
    if (m_pWebSocket) m_pWebSocket->RegulateSpeed(m_nBadSamples * 100 / (m_nGoodSamples + m_nBadSamples) < 5);
    m_nLastRegulation = now;
    m_nGoodSamples = 0;
    m_nBadSamples = 0;
  }
  return 0;
}

bool CKoDsTransport::JoinSession_i(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy,
                                   IFilter* filter) {
  QV_LOG_INFO_OBJ(this, "");
  if (m_bJoinNetwork) {
    QV_LOG_ERROR("already join session, return");
    return false;
  }
  if (!config) {
    QV_LOG_ERROR("pTpConfig is NULL");
    return false;
  }
  // Must come before m_param is refilled, since a socket left from an earlier join still points to
  // it.
  Reset();
  // Text that does not start with a number gives id 0.
  m_param.m_nConfId =
      static_cast<uint32_t>(std::strtoul(QvRecordText(config->wszConfId).c_str(), nullptr, 10));
  m_param.m_strRosterId = QvRecordText(config->wszRosterId);
  m_param.m_strAuthorization = QvRecordText(config->wszAuthorization);
  m_param.m_strUrl = QvRecordText(config->wszUrl);
  m_param.m_strWsUrl = QvRecordText(config->wszWsUrl);
  m_param.m_nUdpPort = config->nUdpPort;
  m_param.m_nTcpPort = config->nTcpPort;
  m_param.m_pFilter = filter;
  m_param.m_strServerIpUrl = QvRecordText(config->wszServerIpUrl);
  m_param.m_strUserAgent = QvRecordText(config->wszUserAgent);
  m_param.m_strCookie = QvRecordText(config->wszCookie);
  m_param.m_bSmooth = false;
  m_param.m_nThroughput = 0;
  UpdateProxy_i(proxy);
  QV_LOG_INFO("udpport=%d,tcpport=%d,confid=%d,rosterid=%s", m_param.m_nUdpPort, m_param.m_nTcpPort,
              m_param.m_nConfId, m_param.m_strRosterId.c_str());
  m_pWebSocket = std::make_unique<CKoWebSocket>(&m_param, static_cast<CWebSocketObserver*>(this), IsBiz());
  m_bJoinNetwork = true;
  return Connect();
}

// The socket object stays until the next join or destruction; clearing m_bJoinNetwork is what
// stops its timers and reconnects.
void CKoDsTransport::LeaveSession_i() {
  QV_LOG_INFO_OBJ(this, "");
  Disconnect();
  m_nReconnectBeginTime = 0;
  m_bJoinNetwork = false;
}

// These buffers are dropped; only the text and binary sends below reach the socket.
void CKoDsTransport::SendCommandData_i(QvByteBuffer& /*buffer*/) {}
void CKoDsTransport::SendRtpData_i(QvByteBuffer& /*buffer*/) {}
void CKoDsTransport::SendRtcpData_i(QvByteBuffer& /*buffer*/) {}

void CKoDsTransport::SendDataUtf8_i(const std::string& text) {
  if (m_pWebSocket) m_pWebSocket->SendDataFrameUtf8(text);
}

void CKoDsTransport::SendDataBinary_i(const std::string& data) {
  if (m_pWebSocket) m_pWebSocket->SendDataFrameBinary(data);
}

void CKoDsTransport::Stop_i() {
  Disconnect();
}

void CKoDsTransport::OnTimer_i() {
  if (m_bJoinNetwork && m_pWebSocket) m_pWebSocket->OnTimer();
}

CKoTransport::TimerDue CKoDsTransport::NextTimerDue_i() const {
  return m_bJoinNetwork && m_pWebSocket ? m_pWebSocket->NextTimerDue() : kTimerNotDue;
}

bool CKoDsTransport::Reconnect_i() {
  if (!m_bJoinNetwork || !m_pWebSocket) return false;
  m_pWebSocket->Reconnect();
  return true;
}

bool CKoDsTransport::ForceReconnect_i() {
  QV_LOG_INFO_OBJ(this, "type=%d", m_nSessionType);
  // Here the old socket is left alone, as the join that the caller is asked for replaces it.
  if (IsBiz()) {
    PostOnLeaveSessionConfirm(0, kCodeTimeout);
    // The network is back: whatever failed before may work now.
    ReconnectBizSession(true);
    return true;
  }
  if (!m_bJoinNetwork || !m_pWebSocket) return false;
  PostOnSessionReconnecting(0, kCodeDirect);
  m_pWebSocket->ForceReconnect();
  return true;
}

// For type 4 this reports the session as left without asking for a reconnect; that request comes
// from ForceReconnect_i.
bool CKoDsTransport::ForceDisconnect_i() {
  QV_LOG_INFO_OBJ(this, "type=%d", m_nSessionType);
  if (IsBiz()) {
    if (m_pWebSocket) m_pWebSocket->Disconnect();
    PostOnLeaveSessionConfirm(0, kCodeTimeout);
    return true;
  }
  if (!m_bJoinNetwork || !m_pWebSocket) return false;
  PostOnSessionReconnecting(0, kCodeDirect);
  m_pWebSocket->Disconnect();
  return true;
}

// Needs an existing socket, which JoinSession_i has just made. True means only that the attempt
// was started; its outcome arrives through the observer methods.
bool CKoDsTransport::Connect() {
  QV_LOG_INFO_OBJ(this, "");
  m_pWebSocket->Connect();
  return true;
}

void CKoDsTransport::Disconnect() {
  QV_LOG_INFO_OBJ(this, "");
  if (m_pWebSocket) m_pWebSocket->Disconnect();
}

// m_nBizLosses is deliberately kept: a join follows each loss, so clearing it here would hold the
// back-off at its first step.
void CKoDsTransport::Reset() {
  m_pWebSocket.reset();
  m_param.m_proxyInfo = QvProxyInfo();
  m_param.m_extraHeaders.clear();
  m_nReconnectBeginTime = 0;
}

int CKoDsTransport::BizReconnectDelayMs(int losses, uint32_t random) {
  int ceiling = kBizReconnectFirstDelayMs;
  // Stopping at the maximum keeps a long run of losses from overflowing. Three losses give a
  // ceiling of 2000 and a result of 1000 to 2000; seven reach 32000, cut to 30000, and give 15000
  // to 30000.
  for (int n = 1; n < losses && ceiling < kBizReconnectMaxDelayMs; ++n) ceiling *= 2;
  ceiling = std::min(ceiling, kBizReconnectMaxDelayMs);
  if (losses <= 1) return ceiling;
  const int floor = ceiling / 2;
  return floor + static_cast<int>(random % static_cast<uint32_t>(ceiling - floor + 1));
}

void CKoDsTransport::ReconnectBizSession(bool at_once) {
  if (!m_pManagerSink) return;
  const QVNetworkStatus status = m_pManagerSink->currentReachabilityStatus();
  QV_LOG_INFO("currentReachabilityStatus=%d", static_cast<int>(status));
  // While unreachable the manager's forced reconnect brings the session back.
  if (status == QV_NETWORK_NOT_REACHABLE || !m_pCallbackThread) return;
  // Counted only after the reachability check, so losses while offline do not lengthen the delay.
  // An immediate request also restarts the count, and the next loss waits 500 ms again.
  m_nBizLosses = at_once ? 0 : m_nBizLosses + 1;
  const int delay = at_once ? 0 : BizReconnectDelayMs(m_nBizLosses, static_cast<uint32_t>(m_random()));
  PostToSink([](IQvTransportSink& sink) { sink.ReconnectSession(); }, delay);
  QV_LOG_INFO("ReconnectSession delay %d mili seconds", delay);
}

void CKoDsTransport::RetryOrGiveUp(int reason, uint32_t codeType, int finalReason, uint32_t finalCodeType) {
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  // Zero means no retry window is open. The first failure opens it and later ones leave it alone,
  // so it does not slide: opened at second 1000, a failure at 1030 still retries and one at 1031
  // gives up.
  if (m_nReconnectBeginTime == 0) m_nReconnectBeginTime = now;
  if (now <= m_nReconnectBeginTime + kRetryWindowSeconds) {
    QV_COLLECT_INFO("Retry m_reconnect_time=%d", static_cast<int>(m_nReconnectBeginTime));
    if (m_pManagerSink) m_pManagerSink->PostReconnect(this, kRetryDelayMs);
    PostOnSessionReconnecting(reason, codeType);
  } else {
    QV_COLLECT_INFO("Retried max time, post quit!");
    PostOnLeaveSessionConfirm(finalReason, finalCodeType);
  }
}

void CKoDsTransport::OnDisconnected(CKoWebSocket* socket, int reason) {
  QV_LOG_INFO("socket [%08X] reason [%d]", QvLogAddress(socket), reason);
  QV_COLLECT_INFO("socket [%08X] reason [%d]", QvLogAddress(socket), reason);
  const bool proxy = socket->HasProxy();
  const uint32_t codeType = proxy ? kCodeProxy : kCodeDirect;
  // Checked before the session type, so a proxy refusal ends either type with no retry.
  if (proxy && IsProxyRefusal(reason)) {
    PostOnLeaveSessionConfirm(reason, kCodeProxy);
  } else if (IsBiz()) {
    PostOnLeaveSessionConfirm(reason, codeType);
    ReconnectBizSession();
  } else {
    RetryOrGiveUp(reason, codeType, proxy ? 9 : 1, codeType);
  }
}

// Unlike a disconnect, a timeout behind a proxy ends a type 3 session at once, without using the
// retry window.
void CKoDsTransport::OnTimeout(CKoWebSocket* socket, int reason) {
  QV_LOG_INFO("socket [%08X] reason [%d]", QvLogAddress(socket), reason);
  if (IsBiz()) {
    PostOnLeaveSessionConfirm(reason, kCodeTimeout);
    ReconnectBizSession();
  } else if (socket->HasProxy()) {
    PostOnLeaveSessionConfirm(9, kCodeProxy);
  } else {
    RetryOrGiveUp(reason, kCodeTimeout, 1, kCodeDirect);
  }
}

void CKoDsTransport::OnError(CKoWebSocket* socket, int reason) {
  // The server refused the upgrade: reported at once with its status, like
  // an HTTP status error; never with a reason that stops reconnects.
  QV_LOG_INFO("socket [%08X] refused [%d]", QvLogAddress(socket), reason);
  if (IsBiz()) {
    PostOnLeaveSessionConfirm(reason, kCodeTimeout);
    ReconnectBizSession();
  } else {
    RetryOrGiveUp(reason, kCodeTimeout, 1, socket->HasProxy() ? kCodeProxy : kCodeDirect);
  }
}

void CKoDsTransport::OnConnected(CKoWebSocket* socket) {
  QV_LOG_INFO("socket [%08X]", QvLogAddress(socket));
  // Both counters restart here, so the next failure gets a full 30 seconds or the shortest delay.
  m_nReconnectBeginTime = 0;
  m_nBizLosses = 0;
  PostOnJoinSessionConfirm(0);
}

// Text and binary messages are gathered through the same call, the flag telling them apart, and
// OnReceivedAll flushes them.
void CKoDsTransport::OnDataFrameUtf8(CKoWebSocket* /*socket*/, std::string payload) {
  HoldReceivedData(true, std::move(payload));
}

void CKoDsTransport::OnDataFrameBinary(CKoWebSocket* /*socket*/, std::string payload) {
  HoldReceivedData(false, std::move(payload));
}

void CKoDsTransport::OnReceivedAll(CKoWebSocket* /*socket*/) {
  FlushReceived();
}

void CKoDsTransport::OnBufferSize(int unsent) {
  PostOnBufferSize(unsent);
}
