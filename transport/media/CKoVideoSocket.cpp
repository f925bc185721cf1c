/*
 * Runs the part of a video connection that does not depend on its carrier: a state machine from
 * resolving through connecting and joining to joined, with the control messages each step needs. A
 * subclass supplies ConnectSocket and SendData and reports in through ResetForConnect, OnConnect,
 * HandlePacket or HandleData, and OnClosed. The owner's OnTimer tick repeats join requests and, at
 * a slower pace, sends keep-alives and counts heartbeats in m_tick_count. Each message with a
 * readable type sets that count back to zero; when it reaches the limit for the current state, the
 * socket ends with a timeout.
 */
#include "transport/media/CKoVideoSocket.h"

#include "base/QvTracerClient.h"
#include "transport/media/CQvJoinConferenceRequestPdu.h"
#include "transport/media/CQvJoinConferenceResponsePdu.h"
#include "transport/media/CQvKeepAliveRequestPdu.h"
#include "transport/media/CQvKeepAliveResponsePdu.h"
#include "transport/media/CQvLeaveConferenceRequestPdu.h"
#include "transport/media/CQvLeaveConferenceResponsePdu.h"
#include "transport/media/QvMediaClock.h"
#include "transport/media/QvMediaResolve.h"
#include "transport/media/QvPduFormat.h"
#include "transport/net/QvAsyncResolver.h"
#include "transport/net/QvThread.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/websocket/CQvTransportParam.h"

namespace {

// Serves the timeout log. HeartBeat runs only in states 1 to 4, so the default case stands for
// kJoined.
const char* StageName(int state) {
  switch (state) {
    case CKoVideoSocket::kResolving:
      return "resolving";
    case CKoVideoSocket::kConnecting:
      return "connect";
    case CKoVideoSocket::kJoining:
      return "join";
    default:
      return "keep alive";
  }
}

}  // namespace

CKoVideoSocket::CKoVideoSocket(IKoVideoSocketCallback* callback, CQvTransportParam* param,
                               uint16_t connection_type)
    : m_pCallback(callback), m_pParam(param), m_connection_type(connection_type) {}

// Defined here because the header only forward-declares QvAsyncResolver, and destroying the
// unique_ptr needs the complete type.
CKoVideoSocket::~CKoVideoSocket() = default;

bool CKoVideoSocket::HasProxy() const {
  return m_pParam->m_proxyInfo.IsSet();
}

int CKoVideoSocket::CreateSocketAndConnect() {
  QV_LOG_INFO("this=0x%08X", QvLogAddress(this));
  QV_LOG_INFO("check proxy, hasProxy=%d", HasProxy());
  QV_LOG_INFO("check IP resolved, isUnresolvedIP=%d", m_address.IsUnresolvedIP());
  // With a proxy there is no lookup here, so ConnectSocket must cope with an m_address that may
  // still be only a name.
  if (HasProxy() || m_address.ipaddr()) return ConnectSocket();
  QV_LOG_INFO("resolve %s", m_address.hostname().c_str());
  m_state = kResolving;
  m_resolver = std::make_unique<QvAsyncResolver>(QvThread::Current());
  m_resolver->SetOnDone([this](QvAsyncResolver* resolver) { OnResolveResult(resolver); });
  m_resolver->Start(m_address);
  // Says only that the lookup has started. A failure arrives later as OnDisconnect with 41;
  // otherwise OnResolveResult goes on to ConnectSocket.
  return 0;
}

void CKoVideoSocket::OnResolveResult(QvAsyncResolver* resolver) {
  // Another CreateSocketAndConnect replaces m_resolver, so a result from any but the current
  // resolver is stale and must not change the state.
  if (resolver != m_resolver.get()) return;
  if (resolver->GetError() != 0) {
    // Read before reset() destroys the resolver that holds it.
    const int error = resolver->GetError();
    m_resolver.reset();
    m_state = kDisconnected;
    QV_LOG_ERROR("fail to resolve dns,error=%d", error);
    m_pCallback->OnDisconnect(this, 41);
    return;
  }
  QvSocketAddress resolved;
  if (QvPickResolvedAddress(*resolver, CQvTransportManager::Instance()->IsIp4(), &resolved)) {
    m_address.SetResolvedIP(*resolved.ipaddr());
  }
  m_resolver.reset();
  QV_LOG_INFO("ip address=%s", m_address.HostAsText().c_str());
  ConnectSocket();
}

// m_last_heartbeat is left alone, so the heartbeat pace runs on across a reconnect.
void CKoVideoSocket::ResetForConnect() {
  m_tick_count = 0;
  m_sent_count = m_recv_count = m_drop_count = 0;
  m_sequence = 0;
  m_state = kConnecting;
}

void CKoVideoSocket::OnConnect() {
  m_state = kJoining;
  // Joining gets its full allowance of heartbeats, however many connecting used up.
  m_tick_count = 0;
  SendJoinConferenceRequestPdu();
}

void CKoVideoSocket::OnClosed(int error) {
  QV_LOG_INFO("this=0x%08X nReason=%d", QvLogAddress(this), error);
  m_state = kDisconnected;
  m_pCallback->OnDisconnect(this, error == 10013 ? 13 : error);
}

// The state changes before the callback runs, so the owner already sees kDisconnected there, and
// later ticks neither send nor time out again.
void CKoVideoSocket::Fail(void (IKoVideoSocketCallback::*event)(CKoVideoSocket*, int), int reason) {
  m_state = kDisconnected;
  m_tick_count = 0;
  (m_pCallback->*event)(this, reason);
}

void CKoVideoSocket::OnTimer() {
  // Stands before the pacing check so that the join request goes out on every tick, not once per
  // heartbeat.
  if (m_state == kJoining) SendJoinConferenceRequestPdu();
  const uint32_t now = QvMediaClock::NowSeconds();
  // Whole seconds are compared: after a heartbeat at 100, a tick at 104 gives 4 and returns, and
  // one at 105 gives 5 and goes on.
  if (now - m_last_heartbeat <= kHeartbeatSeconds) return;
  m_last_heartbeat = now;
  // Idle and disconnected sockets have nothing to time out. This also keeps the state within the
  // range HeartBeat's table covers.
  if (m_state < kResolving || m_state > kJoined) return;
  if (m_state == kJoined) SendKeepAliveRequestPdu();
  HeartBeat();
}

void CKoVideoSocket::HeartBeat() {
  ++m_tick_count;
  const bool joined = m_state == kJoined;
  // The count is raised first, so the limit itself fails: without a message, the third heartbeat
  // ends a setup stage and the seventh a joined socket.
  if (m_tick_count < (joined ? kJoinedHeartbeats : kSetupHeartbeats)) return;
  QV_LOG_ERROR("Not received [%s] %s for [%d] count this=0x%08X", m_name, StageName(m_state),
               static_cast<int>(m_tick_count - 1), QvLogAddress(this));
  static constexpr int kReasons[] = {0, 41, 42, 44, 45};
  // Indexed by state: resolving gives 41, connecting 42, joining 44, joined 45. The argument is
  // evaluated before Fail sets state 5, which would lie past the table's end.
  Fail(&IKoVideoSocketCallback::OnTimeout, kReasons[m_state]);
}

void CKoVideoSocket::HandlePacket(const char* data, size_t length, const QvSocketAddress& from) {
  // Too short to hold the 16-bit type.
  if (length < 2) return;
  QvByteBuffer buffer(data, length, true);
  HandleData(buffer, from);
}

void CKoVideoSocket::HandleData(QvByteBuffer& buffer, const QvSocketAddress& from) {
  uint16_t type = 0;
  // Peeking leaves the type in place, so the parsers and the owner's callbacks get the message
  // from its start.
  if (!buffer.PeekUInt16(&type, 0)) return;
  ++m_recv_count;
  // Done before the type is looked at: even an unknown or unreadable message shows that the other
  // side is alive.
  m_tick_count = 0;
  // A session-control message that cannot be read whole is not acted on.
  switch (type) {
    case kQvPduKeepAliveRequest:
      SendKeepAliveResponsePdu(buffer);
      break;
    case kQvPduKeepAliveResponse: {
      CQvKeepAliveResponsePdu response;
      if (!response.StreamFrom(buffer, m_name)) return;
      // Thins the log to even seconds: a timestamp of 12345 ms gives 12 and is logged, 13000 gives
      // 13 and is not.
      if ((response.m_nTimestamp / 1000) % 2 == 0) {
        QV_LOG_INFO("VIDEO RECV ALIVE RESPONSE [%s] sent=[%d], recv=[%d], drop=[%d], ts=[%llu], p2p=[%d]", m_name,
                    response.m_nSent, response.m_nReceived, response.m_nDropped,
                    static_cast<unsigned long long>(response.m_nTimestamp), IsP2P());
      }
      if (response.m_nResult != 0) Fail(&IKoVideoSocketCallback::OnDisconnect, response.m_nResult);
      break;
    }
    case kQvPduJoinConferenceResponse:
      HandleJoinConferenceResponsePdu(buffer);
      break;
    case kQvPduLeaveConferenceResponse: {
      CQvLeaveConferenceResponsePdu response;
      if (!response.StreamFrom(buffer, m_name)) return;
      QV_LOG_INFO("this=0x%08X result=%d", QvLogAddress(this), response.m_nResult);
      m_pCallback->OnDisconnect(this, response.m_nResult);
      break;
    }
    case kQvPduVideoCommand:
    case kQvPduVideoRtpData:
    case kQvPduVideoRtcpData:
    case kQvPduQosReport:
    case kQvPduQosControl:
      m_pCallback->OnReceiveData(this, buffer);
      break;
    case kQvPduP2PBind:
    case kQvPduP2PBindResponse:
    case kQvPduP2PConnectRequest:
    case kQvPduP2PConnectResponse:
    case kQvPduP2PSwitch:
      m_pCallback->OnReceiveBind(this, buffer, from);
      break;
    default:
      QV_LOG_WARN("unknown pdu type=%d", type);
      break;
  }
}

void CKoVideoSocket::HandleJoinConferenceResponsePdu(QvByteBuffer& buffer) {
  CQvJoinConferenceResponsePdu response;
  if (!response.StreamFrom(buffer, m_name)) return;
  QV_LOG_INFO("this=0x%08X result=%d", QvLogAddress(this), response.m_nResult);
  // Checked before the result, so that a refusal meant for another conference or roster cannot end
  // this join.
  if (response.m_nConfId != m_pParam->m_nConfId || response.m_strId != m_pParam->m_strRosterId) return;
  if (response.m_nResult != 0) {
    Fail(&IKoVideoSocketCallback::OnJoinFailed, response.m_nResult);
    return;
  }
  m_state = kJoined;
  m_sequence = response.m_nSequence;
  m_tick_count = 0;
  m_public_address = response.m_strPublicAddress;
  // Several join requests may be under way before the first answer, and each accepted answer comes
  // through here, so the owner must expect repeated calls.
  m_pCallback->OnJoinSuccess(this, m_sequence);
}

void CKoVideoSocket::SendJoinConferenceRequestPdu() {
  QvByteBuffer buffer(kPduCapacity);
  CQvJoinConferenceRequestPdu::StreamTo(buffer, m_pParam->m_nConfId, m_pParam->m_strRosterId,
                                        m_pParam->m_strAuthorization, m_connection_type, 0, m_name, std::string());
  // A refused request is only logged, since OnTimer sends another on the next tick while the state
  // is still kJoining.
  if (SendData(buffer.Data(), static_cast<int>(buffer.Length())) > 0) {
    QV_LOG_INFO("send join conference request [%s],p2p=[%d] this=0x%08X", m_name, IsP2P(), QvLogAddress(this));
  } else {
    QV_LOG_INFO("video drop join conference request [%s] this=0x%08X", m_name, QvLogAddress(this));
  }
}

void CKoVideoSocket::SendLeaveConferenceRequestPdu() {
  QvByteBuffer buffer(kPduCapacity);
  CQvLeaveConferenceRequestPdu::StreamTo(buffer, m_pParam->m_nConfId, m_pParam->m_strRosterId, m_connection_type,
                                         m_name);
  // Nothing here repeats a refused leave request, and the state stays as it is.
  if (SendData(buffer.Data(), static_cast<int>(buffer.Length())) > 0) {
    QV_LOG_INFO("send leave conference request [%s] this=0x%08X", m_name, QvLogAddress(this));
  } else {
    QV_LOG_INFO("drop leave conference request [%s] this=0x%08X", m_name, QvLogAddress(this));
  }
}

void CKoVideoSocket::SendKeepAliveRequestPdu() {
  // Read once, so the message, the log line and the even-second test share one value.
  const uint64_t timestamp = static_cast<uint64_t>(QvMediaClock::NowMs());
  QvByteBuffer buffer(kPduCapacity);
  CQvKeepAliveRequestPdu::StreamTo(buffer, m_name, m_pParam->m_nConfId, m_pParam->m_strRosterId, m_sent_count,
                                   m_recv_count, m_drop_count, timestamp, 0);
  if ((timestamp / 1000) % 2 == 0) {
    QV_LOG_INFO("VIDEO SEND ALIVE REQUEST [%s] sent=[%d], recv=[%d], drop=[%d], ts=[%llu], p2p=[%d]", m_name,
                m_sent_count, m_recv_count, m_drop_count, static_cast<unsigned long long>(timestamp), IsP2P());
  }
  if (SendData(buffer.Data(), static_cast<int>(buffer.Length())) < 1) {
    QV_LOG_INFO("CKoVideoUdpSocket::SendKeepAliveRequestPdu dropped");
  }
}

// Echoes the request's own conference, id and timestamp rather than this socket's parameters, and
// adds this side's counters. A request that cannot be read gets no answer.
void CKoVideoSocket::SendKeepAliveResponsePdu(QvByteBuffer& request_buffer) {
  CQvKeepAliveRequestPdu request;
  if (!request.StreamFrom(request_buffer, m_name)) return;
  QvByteBuffer buffer(kPduCapacity);
  CQvKeepAliveResponsePdu::StreamTo(buffer, m_name, 0, request.m_nConfId, request.m_strId, m_sent_count,
                                    m_recv_count, m_drop_count, request.m_nTimestamp, 0);
  if (SendData(buffer.Data(), static_cast<int>(buffer.Length())) < 1) {
    QV_LOG_INFO("CKoVideoSocket::SendKeepAliveResponsePdu dropped");
  }
}
