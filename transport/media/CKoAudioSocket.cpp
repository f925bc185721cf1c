/*
 * Runs one media connection to the conference server, from name lookup through connect and join to
 * keep-alives. Connect resolves the host or goes straight to ConnectSocket, OnConnect sends the
 * join request, and an accepted answer leads to kJoined. OnTimer drives the repeats and the
 * timeouts: HeartBeat counts the seconds of silence, and OnReceiveData sets the count back to
 * zero. The end of a connection reaches the sink as a disconnect, a timeout or a refused join, and
 * Reconnect starts the sequence over.
 */
#include "transport/media/CKoAudioSocket.h"

#include "base/QvTracerClient.h"
#include "transport/media/CQvJoinConferenceRequestPdu.h"
#include "transport/media/CQvJoinConferenceResponsePdu.h"
#include "transport/media/CQvKeepAliveRequestPdu.h"
#include "transport/media/CQvKeepAliveResponsePdu.h"
#include "transport/media/CQvLeaveConferenceRequestPdu.h"
#include "transport/media/QvMediaClock.h"
#include "transport/media/QvMediaResolve.h"
#include "transport/media/QvPacketClassify.h"
#include "transport/media/QvPduFormat.h"
#include "transport/net/QvAsyncPacketSocket.h"
#include "transport/net/QvAsyncResolver.h"
#include "transport/net/QvThread.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/websocket/CQvTransportParam.h"

namespace {

bool IsRtp(const char* data, int len) {
  // The length is tested first, as a negative one would become a huge size_t in the cast.
  return len > 0 && qvIsRtpPacket(reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(len));
}

// Seconds a join must have lasted before IsGood can be true.
constexpr uint32_t kGoodAfterJoinSeconds = 5;
constexpr uint32_t kCollectRateLimit = 24;  // packets per second

}  // namespace

// The sink and the parameters are kept as pointers and used for the whole life of the socket, so
// both must outlive it.
CKoAudioSocket::CKoAudioSocket(IKoAudioSocketSink* sink, CQvTransportParam* param, const char* name)
    : m_sink(sink), m_param(param), m_host(param->m_strUrl), m_name(name) {
  QV_LOG_INFO("this=0x%08X address=%s", QvLogAddress(this), m_host.c_str());
  m_remote.SetHost(m_host);
}

CKoAudioSocket::~CKoAudioSocket() {
  Disconnect();
}

// Puts the counters and state back for a fresh connection. The zeroed request and response times
// also make ShouldCollect report the first keep-alive of each kind again.
void CKoAudioSocket::Reset() {
  m_state = kIdle;
  m_socket.reset();
  m_joinSequence = 0;
  m_sent = m_received = m_dropped = 0;
  m_heartbeat = 0;
  m_lastRequestTime = m_lastResponseTime = 0;
  m_lastRequestReceived = m_lastResponseReceived = 0;
}

bool CKoAudioSocket::HasProxy() const {
  return m_param->m_proxyInfo.IsSet();
}

// Returns 0 on both paths, so the result says nothing about success: failures arrive later through
// the sink.
int CKoAudioSocket::Connect() {
  QV_LOG_INFO("this=0x%08X m_connection_type=%d", QvLogAddress(this), m_connection_type);
  Reset();
  QV_LOG_INFO("hasProxy %d", HasProxy());
  QV_LOG_INFO("remoteAddr %s", m_remote.ToString().c_str());
  // With a proxy set, the connection starts without a local lookup of the server's name.
  if (HasProxy() || m_remote.ipaddr()) {
    QV_LOG_INFO("Has Proxy or remote is resolved %s", m_remote.ToString().c_str());
    ConnectSocket();
    return 0;
  }
  QV_LOG_INFO("resolve %s", m_remote.hostname().c_str());
  // Set before the lookup starts, so that OnTimer already counts its seconds and can time it out.
  m_state = kResolving;
  m_resolver = std::make_unique<QvAsyncResolver>(QvThread::Current());
  m_resolver->SetOnDone([this](QvAsyncResolver* resolver) { OnResolveResult(resolver); });
  m_resolver->Start(m_remote);
  return 0;
}

void CKoAudioSocket::OnResolveResult(QvAsyncResolver* resolver) {
  // A result from a lookup that has since been replaced or dropped is ignored.
  if (resolver != m_resolver.get()) return;
  if (resolver->GetError() != 0) {
    // The error is copied first because the reset below destroys the resolver it is read from.
    const int error = resolver->GetError();
    m_resolver.reset();
    QV_LOG_ERROR("fail to resolve dns,error=%d", error);
    // Makes the next Reconnect try the configured server address in place of the name.
    m_tryIp = true;
    OnClosed(kTimeoutResolving);
    return;
  }
  QvSocketAddress resolved;
  const bool found = QvPickResolvedAddress(*resolver, CQvTransportManager::Instance()->IsIp4(), &resolved);
  m_resolver.reset();
  if (found) m_remote.SetResolvedIP(*resolved.ipaddr());
  QV_LOG_INFO("ip address=%s", m_remote.HostAsText().c_str());
  // Without an address the connect fails and the heartbeat times it out.
  ConnectSocket();
}

int CKoAudioSocket::Reconnect() {
  Disconnect();
  // Clearing drops the address found earlier, so the host is looked up again unless a fixed one is
  // set below.
  m_remote.Clear();
  m_remote.SetHost(m_host);
  if (m_tryIp) {
    // The flag is used up by this attempt: if it fails too, the next Reconnect goes back to the
    // name. When the configured address is empty or does not parse, the lookup runs as usual.
    m_tryIp = false;
    boost::asio::ip::address ip;
    if (!m_param->m_strServerIpUrl.empty() && QvSocketAddress::IPFromString(m_param->m_strServerIpUrl, &ip)) {
      m_remote.SetResolvedIP(ip);
      QV_LOG_INFO("set ip, ip=%s, DNS=%s", m_param->m_strServerIpUrl.c_str(), m_host.c_str());
    }
  }
  return Connect();
}

void CKoAudioSocket::Disconnect() {
  m_socket.reset();
  m_resolver.reset();
}

void CKoAudioSocket::PrepareConnect(uint32_t port) {
  m_state = kConnecting;
  m_remote.SetPort(static_cast<uint16_t>(port));
}

void CKoAudioSocket::OnConnect() {
  if (m_socket) QV_LOG_INFO("%s local=%s", m_name, m_socket->GetLocalAddress().ToString().c_str());
  m_state = kJoining;
  // Joining gets a full time allowance of its own, without the seconds already spent on
  // connecting.
  m_heartbeat = 0;
  SendJoinConferenceRequestPdu();
}

void CKoAudioSocket::OnClosed(int reason) {
  QV_LOG_INFO("this=0x%08X nReason=%d", QvLogAddress(this), reason);
  m_state = kDisconnected;
  m_sink->OnDisconnect(this, reason == 10013 ? 13 : reason);
}

void CKoAudioSocket::Fail(int reason) {
  // A connection that has already ended is not reported to the sink a second time.
  if (m_state == kDisconnected) return;
  Disconnect();
  m_heartbeat = 0;
  OnClosed(reason);
}

bool CKoAudioSocket::IsGood() const {
  // Besides being joined, the connection needs a recent packet, with at most one second counted
  // since, and some age: a join at second 100 can be good from second 105 on.
  return m_state == kJoined && m_heartbeat <= 1 && QvMediaClock::NowSeconds() >= m_joinTime + kGoodAfterJoinSeconds;
}

void CKoAudioSocket::OnTimer() {
  // The join request is repeated on every call until an answer changes the state, since a datagram
  // may be lost. Everything below runs at most once per clock second, however often the timer
  // fires.
  if (m_state == kJoining) SendJoinConferenceRequestPdu();
  const uint32_t now = QvMediaClock::NowSeconds();
  if (now == m_lastTick) return;
  m_lastTick = now;
  // Relies on the order of the state values: resolving, connecting, joining and joined must lie
  // between these two.
  if (m_state < kResolving || m_state > kJoined) return;
  if (m_state == kJoined) SendKeepAliveRequestPdu();
  HeartBeat();
}

void CKoAudioSocket::HeartBeat() {
  ++m_heartbeat;
  // The setup limit applies to every state; a joined connection has to reach kJoinedSeconds as
  // well before it is given up.
  if (m_heartbeat < kSetupSeconds) return;
  int reason = 0;
  const char* awaited = "";
  switch (m_state) {
    case kResolving:
      m_tryIp = true;
      reason = kTimeoutResolving;
      awaited = "resolving";
      break;
    case kConnecting:
      reason = kTimeoutConnecting;
      awaited = "connect";
      break;
    case kJoining:
      reason = kTimeoutJoin;
      awaited = "join";
      break;
    default:
      if (m_heartbeat < kJoinedSeconds) return;
      reason = kTimeoutKeepAlive;
      awaited = "server packet";
      break;
  }
  QV_LOG_ERROR("Not received [%s] %s for [%d] seconds this=0x%08X", m_name, awaited,
               static_cast<int>(m_heartbeat - 1), QvLogAddress(this));
  // State and count are settled before the sink is called, so a reconnect begun from inside
  // OnTimeout is not overwritten afterwards.
  m_state = kDisconnected;
  m_heartbeat = 0;
  m_sink->OnTimeout(this, reason);
}

void CKoAudioSocket::OnReceiveData(QvByteBuffer& buffer) {
  // Any packet proves that the server is alive, even one whose type turns out to be unknown.
  m_heartbeat = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.Data());
  // RTP and RTCP carry no PDU type, so they are sorted out before the first two bytes are read as
  // one.
  if (qvIsRtpRtcpPacket(bytes, buffer.Length())) {
    if (qvIsRtpPacket(bytes, buffer.Length())) ++m_received;
    m_sink->OnReceiveData(this, buffer);
    return;
  }
  uint16_t type = 0;
  // Peeking leaves the type in the buffer, because the handlers below parse the PDU from its
  // start. A packet too short for a type is dropped.
  if (!buffer.PeekUInt16(&type, 0)) return;
  switch (type) {
    case kQvPduKeepAliveRequest:
      SendKeepAliveResponsePdu(buffer);
      break;
    case kQvPduKeepAliveResponse:
      HandleKeepAliveResponsePdu(buffer);
      break;
    case kQvPduJoinConferenceResponse:
      HandleJoinConferenceResponsePdu(buffer);
      break;
    case kQvPduLeaveConferenceResponse:
      break;
    case kQvPduAudioRtpData:
      ++m_received;
      m_sink->OnReceiveData(this, buffer);
      break;
    case kQvPduQosReport:
    case kQvPduQosControl:
    case kQvPduQuality:
    case kQvPduAudioCommand:
    case kQvPduAudioCommandAck:
      m_sink->OnReceiveData(this, buffer);
      break;
    default:
      QV_LOG_ERROR("unknown pdu type=%d", type);
      break;
  }
}

void CKoAudioSocket::HandleJoinConferenceResponsePdu(QvByteBuffer& buffer) {
  // Answers to join requests repeated before a refusal come after it: the
  // connection has ended and the session was told once.
  if (!IsConnected()) return;
  CQvJoinConferenceResponsePdu response;
  // A response cut short, or one for another conference or member, is not ours.
  if (!response.StreamFrom(buffer, m_name)) return;
  if (response.m_nConfId != m_param->m_nConfId || response.m_strId != m_param->m_strRosterId) {
    QV_LOG_ERROR("join response for confid=%d,id=%s ignored", static_cast<int>(response.m_nConfId),
                 response.m_strId.c_str());
    return;
  }
  QV_LOG_INFO("this=0x%08X result=%d", QvLogAddress(this), response.m_nResult);
  m_heartbeat = 0;
  // Any result other than 0 is a refusal, and the sink receives the server's code unchanged.
  if (response.m_nResult != 0) {
    m_state = kDisconnected;
    m_sink->OnJoinFailed(this, response.m_nResult);
    return;
  }
  m_state = kJoined;
  m_joinSequence = response.m_nSequence;
  m_joinTime = QvMediaClock::NowSeconds();
  m_sink->OnJoinSuccess(this, m_joinSequence);
}

void CKoAudioSocket::SendJoinConferenceRequestPdu() {
  QvByteBuffer buffer(kPduCapacity);
  CQvJoinConferenceRequestPdu::StreamTo(buffer, m_param->m_nConfId, m_param->m_strRosterId,
                                        m_param->m_strAuthorization, m_connection_type, 0, m_name,
                                        m_param->m_strSdp);
  // A request that could not be sent is not queued; OnTimer builds a new one as long as the state
  // is kJoining.
  if (SendData(buffer.Data(), static_cast<int>(buffer.Length())) > 0) {
    QV_LOG_INFO("send join conference request [%s] this=0x%08X", m_name, QvLogAddress(this));
  } else {
    QV_LOG_INFO("drop join conference request [%s] this=0x%08X", m_name, QvLogAddress(this));
  }
}

void CKoAudioSocket::SendLeaveConferenceRequestPdu() {
  QvByteBuffer buffer(kPduCapacity);
  CQvLeaveConferenceRequestPdu::StreamTo(buffer, m_param->m_nConfId, m_param->m_strRosterId, m_connection_type,
                                         m_name);
  if (SendData(buffer.Data(), static_cast<int>(buffer.Length())) > 0) {
    QV_LOG_INFO("send leave conference request [%s] this=0x%08X", m_name, QvLogAddress(this));
  } else {
    QV_LOG_INFO("drop leave conference request [%s] this=0x%08X", m_name, QvLogAddress(this));
  }
}

// Decides whether a keep-alive also goes to the collected log. The last values are stored whatever
// the outcome, so the rate covers just the interval since the previous call.
bool CKoAudioSocket::ShouldCollect(uint64_t timestamp, uint32_t received, uint64_t* last_time,
                                   uint32_t* last_received) {
  // Timestamps are in milliseconds, so this picks the first call and those in a second divisible
  // by ten: 1700000 is second 1700 and is collected, 1703000 is not.
  bool collect = *last_time == 0 || (timestamp / 1000) % 10 == 0;
  // Otherwise only a low packet rate is collected: 20 packets in 1000 ms give 20 and pass, 30 do
  // not. The two comparisons guard against a division by zero and against unsigned wrap-around
  // when the counter has started again.
  if (!collect && timestamp > *last_time && received >= *last_received) {
    collect = (received - *last_received) * 1000ull / (timestamp - *last_time) <= kCollectRateLimit;
  }
  *last_time = timestamp;
  *last_received = received;
  return collect;
}

void CKoAudioSocket::SendKeepAliveRequestPdu() {
  const uint64_t timestamp = static_cast<uint64_t>(QvMediaClock::NowMs());
  QvByteBuffer buffer(kPduCapacity);
  CQvKeepAliveRequestPdu::StreamTo(buffer, m_name, m_param->m_nConfId, m_param->m_strRosterId, m_sent, m_received,
                                   m_dropped, timestamp, m_audioFlag);
  QV_LOG_INFO("SEND ALIVE REQUEST [%s] sent=[%d], recv=[%d], drop=[%d], ts=[%llu], af=[%d], this=0x%08X", m_name,
              m_sent, m_received, m_dropped, static_cast<unsigned long long>(timestamp), m_audioFlag,
              QvLogAddress(this));
  // Requests and responses keep separate last values, because one carries our receive count and
  // the other the server's.
  if (ShouldCollect(timestamp, m_received, &m_lastRequestTime, &m_lastRequestReceived)) {
    QV_COLLECT_INFO("SEND ALIVE REQUEST [%s] sent=[%d], recv=[%d], drop=[%d], ts=[%llu], af=[%d], this=0x%08X",
                    m_name, m_sent, m_received, m_dropped, static_cast<unsigned long long>(timestamp),
                    m_audioFlag, QvLogAddress(this));
  }
  if (SendData(buffer.Data(), static_cast<int>(buffer.Length())) <= 0) {
    QV_LOG_INFO("CKoAudioSocket::SendKeepAliveRequestPdu dropped, this=0x%08X", QvLogAddress(this));
  }
}

void CKoAudioSocket::SendKeepAliveResponsePdu(QvByteBuffer& request_buffer) {
  CQvKeepAliveRequestPdu request;
  if (!request.StreamFrom(request_buffer, m_name)) return;
  QvByteBuffer buffer(kPduCapacity);
  // The server gets its own ids and timestamp back, together with our counters. A request that
  // does not parse gets no answer.
  CQvKeepAliveResponsePdu::StreamTo(buffer, m_name, 0, request.m_nConfId, request.m_strId, m_sent, m_received,
                                    m_dropped, request.m_nTimestamp, m_audioFlag);
  if (SendData(buffer.Data(), static_cast<int>(buffer.Length())) <= 0) {
    QV_LOG_INFO("CKoAudioSocket::SendKeepAliveResponsePdu dropped, this=0x%08X", QvLogAddress(this));
  }
}

void CKoAudioSocket::HandleKeepAliveResponsePdu(QvByteBuffer& buffer) {
  CQvKeepAliveResponsePdu response;
  if (!response.StreamFrom(buffer, m_name)) return;
  QV_LOG_INFO("RECV ALIVE RESPONSE [%s] sent=[%d], recv=[%d], drop=[%d], ts=[%llu], this=0x%08X", m_name,
              response.m_nSent, response.m_nReceived, response.m_nDropped,
              static_cast<unsigned long long>(response.m_nTimestamp), QvLogAddress(this));
  if (ShouldCollect(response.m_nTimestamp, response.m_nReceived, &m_lastResponseTime, &m_lastResponseReceived)) {
    QV_COLLECT_INFO("RECV ALIVE RESPONSE [%s] sent=[%d], recv=[%d], drop=[%d], ts=[%llu], this=0x%08X", m_name,
                    response.m_nSent, response.m_nReceived, response.m_nDropped,
                    static_cast<unsigned long long>(response.m_nTimestamp), QvLogAddress(this));
  }
  // A result other than 0 means the server no longer keeps this member, and the connection ends
  // with that code as the reason.
  if (response.m_nResult != 0) {
    Fail(response.m_nResult);
    return;
  }
  m_heartbeat = 0;
}

void CKoAudioSocket::SendAudioFlag(uint8_t flag) {
  QV_LOG_INFO("audio_flag=%d(1:muted,2:unmuted)", flag);
  // The flag is kept because every later keep-alive request and response carries it. When joined,
  // one is sent at once; before that, the first keep-alive after the join brings it.
  m_audioFlag = flag;
  if (m_state == kJoined) SendKeepAliveRequestPdu();
}

void CKoAudioSocket::CountDropped(const char* data, int len) {
  if (IsRtp(data, len)) ++m_dropped;
}

void CKoAudioSocket::CountSent(const char* data, int len, int result) {
  if (!IsRtp(data, len)) return;
  // A partly sent packet counts as dropped: 100 of 172 bytes is no usable RTP packet. Negative
  // results fall in here too.
  if (result < len) {
    ++m_dropped;
  } else {
    ++m_sent;
  }
}

int CKoAudioSocket::SendRawData(const char* data, int len) {
  // Without a usable socket the packet is counted as dropped and the result is 0, the same value
  // as after a failed send, so callers test for more than 0.
  if (!m_socket || (m_socket->GetState() != QvAsyncPacketSocket::State::kBound &&
                    m_socket->GetState() != QvAsyncPacketSocket::State::kConnected)) {
    CountDropped(data, len);
    return 0;
  }
  // With the UDP bit set the remote address goes with every datagram; the other connection types
  // send on the connected socket.
  const int result = (m_connection_type & kQvConnUdpBit) ? m_socket->SendTo(data, static_cast<size_t>(len), m_remote)
                                                          : m_socket->Send(data, static_cast<size_t>(len));
  CountSent(data, len, result);
  return result > 0 ? result : 0;
}
