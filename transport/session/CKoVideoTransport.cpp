/*
 * Holds a video session together over its command, data and optional peer-to-peer connections.
 * Joining creates them, and once both command and data have joined, the bind goes out, the join is
 * confirmed and the QoS engine starts. Outgoing RTP passes through that engine, which returns it
 * by SendData, while RTCP goes directly to the media path; incoming messages are sorted by type.
 * Losses go through one routine that either ends the session or asks the manager to call
 * Reconnect_i after a delay. The connections share m_param by pointer, so a changed server address
 * reaches them without rebuilding.
 */
#include "transport/session/CKoVideoTransport.h"

#include "base/QvTracerClient.h"
#include "transport/media/CQvTypeOnlyPdu.h"
#include "transport/media/QvMediaClock.h"
#include "transport/media/QvPduFormat.h"
#include "transport/qos/CQvQoSControlMgr.h"
#include "transport/qos/INetworkFeedbackGenerator.h"
#include "transport/qos/QvQosClock.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"

namespace {

constexpr int kNotJoinConference = 3;  // a refusal that is retried
constexpr int kVideoResolveFailed = 41;
constexpr size_t kQosReplyCapacity = 1024;

// QoS start of a joined session: priority and session kind of the service.
constexpr uint8_t kJoinQosKind = 4;
// ...and after the peer-to-peer path went down while the data connection is on a stream.
constexpr uint8_t kP2PQosKind = 0;
constexpr uint32_t kP2PSessionKind = 1;

// Connection kinds of option 107.
constexpr uint32_t kConnectionKindUdp = 1;
constexpr uint32_t kConnectionKindStream = 4;

}  // namespace

CKoVideoTransport::CKoVideoTransport(uint8_t sessionType, CQvTransportManagerSink* managerSink,
                                     QvThread* callbackThread)
    : CKoTransport(sessionType, managerSink, callbackThread) {}

CKoVideoTransport::~CKoVideoTransport() {
  QV_LOG_INFO_OBJ(this, "");
  Reset();
  UninitQosControl();
}

template <typename F>
void CKoVideoTransport::ForEachConnection(F f) {
  if (m_pCommandConnection) f(*m_pCommandConnection);
  if (m_pDataConnection) f(*m_pDataConnection);
  if (m_pP2PConnection) f(*m_pP2PConnection);
}

void CKoVideoTransport::Reset() {
  // The state is 0 before the pair has joined, 4 once both have, and 5 after the command or data
  // connection is lost.
  m_connection_state = 0;
  m_pCommandConnection.reset();
  m_pDataConnection.reset();
  m_pP2PConnection.reset();
  m_nReconnectBeginTime = 0;
}

bool CKoVideoTransport::JoinSession_i(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy, IFilter* filter) {
  QV_LOG_INFO("pTpConfig=%d m_bJoinNetwork=%d aTpProxy=%d", config != nullptr, m_bJoinNetwork, proxy != nullptr);
  if (m_bJoinNetwork) {
    QV_LOG_ERROR("already join session, return");
    return false;
  }
  if (!config || !filter) {
    QV_LOG_ERROR("pTpConfig or filterFunc is NULL");
    return false;
  }
  // Leaving only disconnects, so the connection objects of an earlier session may still exist and
  // are destroyed here before m_param is filled again.
  Reset();
  SetMediaJoinParam_i(*config, proxy, filter);
  QV_LOG_INFO("addr=%s,udpport=%d,tcpport=%d,confid=%d,rosterid=%s", m_param.m_strUrl.c_str(), m_param.m_nUdpPort,
              m_param.m_nTcpPort, m_param.m_nConfId, m_param.m_strRosterId.c_str());
  m_dns_name = m_param.m_strUrl;
  m_bUseDns = true;
  m_pCommandConnection = std::make_unique<CKoVideoCommandConnection>(this, &m_param);
  m_pDataConnection = std::make_unique<CKoVideoDataConnection>(this, &m_param);
  if (m_bCreateP2P) m_pP2PConnection = std::make_unique<CKoVideoDataP2PConnection>(this, &m_param);
  // Must be set before Connect: the connection events return early while it is false, so a failure
  // reported during the connect would be lost.
  m_bJoinNetwork = true;
  Connect();
  return true;
}

void CKoVideoTransport::LeaveSession_i() {
  QV_LOG_INFO_OBJ(this, "");
  // The leave requests need open sockets, so they come before Disconnect.
  if (m_pCommandConnection) m_pCommandConnection->Leave();
  if (m_pDataConnection) m_pDataConnection->Leave();
  Disconnect();
  UninitQosControl();
  m_nReconnectBeginTime = 0;
  // From here on, a reconnect still queued at the manager and late connection events do nothing.
  m_bJoinNetwork = false;
}

void CKoVideoTransport::Connect() {
  QV_LOG_INFO_OBJ(this, "");
  ForEachConnection([](CKoVideoConnection& connection) { connection.Connect(); });
}

void CKoVideoTransport::Disconnect() {
  ForEachConnection([](CKoVideoConnection& connection) { connection.Disconnect(); });
}

void CKoVideoTransport::Stop_i() {
  Disconnect();
}

void CKoVideoTransport::SendCommandData_i(QvByteBuffer& buffer) {
  if (m_pCommandConnection) m_pCommandConnection->SendData(buffer.Data(), static_cast<int>(buffer.Length()));
}

void CKoVideoTransport::SendRtpData_i(QvByteBuffer& buffer) {
  if (!m_qos_handle) return;  // nothing goes out before both connections joined
  const int result = CQvQoSControlMgr::Instance()->ForwardData(m_qos_handle, buffer, QvQosClock::NowMs());
  // A dropped packet is a normal outcome of the engine's pacing and is not logged as an error.
  if (result != kQosOk && result != kQosDropped) QV_LOG_ERROR("ForwardData=%d", result);
}

void CKoVideoTransport::SendRtcpData_i(QvByteBuffer& buffer) {
  SendMediaData(buffer);
}

int CKoVideoTransport::SendData(QvByteBuffer& data) {
  return SendMediaData(data);
}

int CKoVideoTransport::SendMediaData(QvByteBuffer& buffer) {
  const int length = static_cast<int>(buffer.Length());
  // The path is chosen anew for each message, so media moves to the peer or back to the server as
  // soon as the path's flags change.
  if (m_pP2PConnection && m_pP2PConnection->IsEstablished()) return m_pP2PConnection->SendData(buffer.Data(), length);
  if (m_pDataConnection) m_pDataConnection->SendData(buffer.Data(), length);
  // The full length is returned whatever the data connection reports, and also when there is none.
  // Only the peer-to-peer branch passes on its own result.
  return length;
}

void CKoVideoTransport::SendDataUtf8_i(const std::string& /*text*/) {}
void CKoVideoTransport::SendDataBinary_i(const std::string& /*data*/) {}

int CKoVideoTransport::SetOption(uint32_t /*id*/, void* /*value*/) {
  return 0;
}

int CKoVideoTransport::GetOption(uint32_t id, void* value, std::string& text) {
  if (id == kQosOptConnectionKind && value) {
    // The engine reads the kind as 32 bits.
    const bool stream = m_pDataConnection && m_pDataConnection->HasStreamSocket();
    *static_cast<uint32_t*>(value) = stream ? kConnectionKindStream : kConnectionKindUdp;
  } else if (id == kQosOptSharingKey) {
    // Conference 42 and roster u7 give "42.u7". An id that is not handled leaves both outputs
    // untouched and still returns 0.
    text = std::to_string(m_param.m_nConfId) + "." + m_param.m_strRosterId;
  }
  return 0;
}

void CKoVideoTransport::OnTimer_i() {
  if (!m_bJoinNetwork) return;
  ForEachConnection([](CKoVideoConnection& connection) { connection.OnTimer(); });
}

bool CKoVideoTransport::Reconnect_i() {
  QV_LOG_INFO("this =0x%08x m_bJoinNetwork=%d", QvLogAddress(this), m_bJoinNetwork);
  if (!m_bJoinNetwork) return false;
  ForEachConnection([](CKoVideoConnection& connection) {
    // Only connections without a live socket are made anew, so losing the data connection leaves a
    // joined command connection alone. A peer-to-peer connection that is switched off also gets
    // the call, but its Connect then does nothing.
    if (!connection.HasLiveSocket()) connection.Reconnect();
  });
  return true;
}

bool CKoVideoTransport::ForceReconnect_i() {
  if (!m_bJoinNetwork) return false;
  // Leaving state 4 is what lets OnJoinSuccess bind, confirm and start QoS again once the pair has
  // rejoined.
  m_connection_state = 0;
  PostOnSessionReconnecting(0, kCodeDirect);
  ForEachConnection([](CKoVideoConnection& connection) { connection.Reconnect(); });
  return true;
}

bool CKoVideoTransport::ForceDisconnect_i() {
  if (!m_bJoinNetwork) return false;
  // The session still counts as joined, so a later Reconnect_i or ForceReconnect_i can bring the
  // connections back.
  m_connection_state = 0;
  PostOnSessionReconnecting(0, kCodeDirect);
  Disconnect();
  return true;
}

void CKoVideoTransport::OnJoinSuccess(CKoVideoConnection* connection, uint32_t sequence) {
  QV_LOG_INFO("VideoConnection [%08X]", QvLogAddress(connection));
  if (!m_bJoinNetwork) return;
  // One successful join closes the window of failures, even while the other connection is still
  // down. The next loss starts a new 30 s.
  m_nReconnectBeginTime = 0;
  CKoVideoConnection* other = connection == m_pCommandConnection.get()
                                  ? static_cast<CKoVideoConnection*>(m_pDataConnection.get())
                                  : m_pCommandConnection.get();
  // The first of the two to join stops here. The second completes the pair, and its sequence is
  // the one confirmed.
  if (!other || !other->HasJoinedSocket()) return;
  // Guards against a second confirmation while the pair is up. After a loss the state is 5, so
  // rejoining the data connection alone runs all the steps below again.
  if (m_connection_state == 4) return;
  m_connection_state = 4;
  QvByteBuffer bind(kPduCapacity);
  CQvVideoBindPdu::StreamTo(bind);
  SendCommandData(&bind);
  PostOnJoinSessionConfirm(sequence);
  StartQosControl();
}

void CKoVideoTransport::StartQosControl() {
  // The engine calls its filter on this thread: it gets the transport's own
  // filter face, which hands the caller's filter its calls on the callback thread.
  InitQosControl(this, kJoinQosKind, m_param.m_nConfId, kQosVideoSession);
  CreateQosGenerator(m_param.m_nConfId, m_param.m_strRosterId, true);
}

void CKoVideoTransport::OnJoinFailed(CKoVideoConnection* connection, int reason) {
  QV_LOG_INFO("VideoConnection [%08X],reason [%d]", QvLogAddress(connection), reason);
  if (!m_bJoinNetwork) return;
  m_connection_state = 0;
  // This refusal is retried after 5 s and neither starts nor checks the 30 s window, so it does
  // not by itself end the session.
  if (reason == kNotJoinConference) {
    QV_LOG_ERROR("error : [ERROR_NOT_JOIN_CONFERENCE]");
    if (m_pManagerSink) m_pManagerSink->PostReconnect(this, kRefusedRetryDelayMs);
    PostOnSessionReconnecting(kNotJoinConference, kCodeTimeout);
    return;
  }
  QV_LOG_ERROR("error code: [%d]", reason);
  QV_LOG_ERROR("Convert those error to ERR_INTERNAL_SERVER");
  // The server's own result is only logged. A refusal with 7, for example, reaches the caller as
  // kJoinRefusedReason.
  EndSession(kJoinRefusedReason, kCodeTimeout);
}

void CKoVideoTransport::OnDisconnect(CKoVideoConnection* connection, int reason) {
  OnConnectionLost(connection, reason, false);
}

void CKoVideoTransport::OnTimeout(CKoVideoConnection* connection, int reason) {
  OnConnectionLost(connection, reason, true);
}

void CKoVideoTransport::OnConnectionLost(CKoVideoConnection* connection, int reason, bool timeout) {
  QV_LOG_INFO("connection [%08X] reason [%d]", QvLogAddress(connection), reason);
  if (!m_bJoinNetwork) return;
  // The session does not depend on this path: its loss leaves the state and the retry window alone
  // and only schedules another attempt in 5 s.
  if (connection == m_pP2PConnection.get()) {
    if (m_pManagerSink) m_pManagerSink->PostReconnect(this, kP2PRetryDelayMs);
    return;
  }
  // The previous state is kept because the notice at the end depends on whether the pair was up
  // before this loss.
  const int old = m_connection_state;
  m_connection_state = 5;
  const bool proxy = connection->SocketHasProxy();
  // With a proxy in use, a timeout ends the session at once with reason 9, and a refusal by the
  // proxy ends it with its own reason. Neither is retried.
  if (timeout && proxy) {
    EndSession(9, kCodeTimeout);
    return;
  }
  if (!timeout && proxy && IsProxyRefusal(reason)) {
    EndSession(reason, kCodeProxy);
    return;
  }
  if (connection == m_pCommandConnection.get() && m_pDataConnection) {
    // Reconnect_i skips live sockets, so a data connection left open would not rejoin with the new
    // command connection. Losing only the data connection has no such effect on the command side.
    if (m_pDataConnection->HasLiveSocket()) m_pDataConnection->Disconnect();
    if (reason == kVideoResolveFailed) {
      SwitchDNSAndIp();
      // The data connection's attempts start over with the new address.
      m_pDataConnection->set_connect_count(0);
    }
  }
  const uint32_t now = QvMediaClock::NowSeconds();
  if (m_nReconnectBeginTime == 0) m_nReconnectBeginTime = now;
  // The window runs from the first failure since the last join. If that was at second 100, a
  // failure at 130 is still retried and one at 131 ends the session. The first failure is always
  // retried, as both times are then equal.
  if (now > m_nReconnectBeginTime + kRetryWindowSeconds) {
    QV_LOG_ERROR("Retried max time, post quit!");
    EndSession(!timeout && proxy ? 9 : 1, kCodeTimeout);
    return;
  }
  QV_LOG_INFO("Retry m_reconnect_time=%d", static_cast<int>(m_nReconnectBeginTime));
  if (m_pManagerSink) m_pManagerSink->PostReconnect(this, kRetryDelayMs);
  // Only the loss that breaks a joined pair is announced. Further failures find state 5 and are
  // retried silently, so a session that never joined ends without any reconnecting notice.
  if (old == 4) PostOnSessionReconnecting(reason, timeout ? kCodeTimeout : proxy ? kCodeProxy : kCodeDirect);
}

// Each call swaps the address in m_param to the other form, so repeated resolve failures alternate
// between name and IP text. If the other form is empty, the current one stays in use.
void CKoVideoTransport::SwitchDNSAndIp() {
  if (m_bUseDns) {
    if (m_param.m_strServerIpUrl.empty()) return;
    m_param.m_strUrl = m_param.m_strServerIpUrl;
    m_bUseDns = false;
    QV_LOG_INFO("use ip, ip=%s, DNS=%s", m_param.m_strServerIpUrl.c_str(), m_dns_name.c_str());
  } else {
    if (m_dns_name.empty()) return;
    m_param.m_strUrl = m_dns_name;
    m_bUseDns = true;
    QV_LOG_INFO("use DNS, ip=%s, DNS=%s", m_param.m_strServerIpUrl.c_str(), m_dns_name.c_str());
  }
}

void CKoVideoTransport::OnReceiveData(CKoVideoConnection* /*connection*/, QvByteBuffer& buffer) {
  uint16_t type = 0;
  if (!buffer.PeekUInt16(&type, 0)) return;
  switch (type) {
    case kQvPduVideoRtpData:
    case kQvPduQosControl: {
      // The generator writes its flag byte back, so it measures a copy that
      // owns its bytes; it only peeks, so the copy still holds the whole message.
      QvByteBuffer message(buffer.Data(), buffer.Length());
      // A message the engine claims as its own is consumed here and not passed to the caller.
      if (OnRecvAppData(message) == INetworkFeedbackGenerator::kEngineOwn) return;
      if (type == kQvPduVideoRtpData) {
        PostOnReceiveRtpData(message);
      } else {
        OnRecvQosControlPdu(message);
      }
      break;
    }
    case kQvPduVideoCommand:
      PostOnReceiveCommandData(buffer);
      break;
    case kQvPduVideoRtcpData:
      PostOnReceiveRtcpData(buffer);
      break;
    case kQvPduQosReport: {
      // The engine writes its answer into this separate buffer, and only a non-empty answer is
      // handed to the caller, as RTCP.
      QvByteBuffer reply(kQosReplyCapacity);
      OnRecvQosRept(buffer, reply);
      if (reply.Length() > 0) PostOnReceiveRtcpData(reply);
      break;
    }
    case kQvPduP2PBindResponse:
      // The peer-to-peer connection exists only if it was enabled before the join; otherwise its
      // messages are dropped.
      if (m_pP2PConnection) m_pP2PConnection->OnReceiveBindResponse(buffer);
      break;
    case kQvPduP2PSwitch:
      if (m_pP2PConnection) m_pP2PConnection->OnReceiveP2PSwitch(buffer);
      break;
    default:
      break;
  }
}

void CKoVideoTransport::OnP2PSwitch(CKoVideoConnection* /*connection*/, bool /*on*/) {
  // The engine is registered again only if the data connection runs on a stream. On UDP its
  // current registration and generator stay in place.
  if (!m_pDataConnection || !m_pDataConnection->HasStreamSocket()) return;
  // Registered again as the join registers: with the transport's own filter
  // face (the caller's filter is called on the callback thread only), and
  // with a new feedback generator, as unregistering destroyed the old one.
  UninitQosControl();
  InitQosControl(this, kP2PQosKind, m_param.m_nConfId, kP2PSessionKind);
  CreateQosGenerator(m_param.m_nConfId, m_param.m_strRosterId, true);
}
