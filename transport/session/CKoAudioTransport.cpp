/*
 * Runs an audio session over a primary and an optional backup connection. RTP goes out on both and
 * arriving copies are filtered by sequence and SSRC, while RTCP and commands use one connection.
 * Commands wait in a queue whose head is resent until it is acknowledged or given up. The timer
 * drives the sockets, the resends and a periodic check that settles on one connection and may add
 * an edge server beside it. Socket callbacks update the shared connection state, from which follow
 * the notices to the session, the delayed reconnects and the end of the session.
 */
#include "transport/session/CKoAudioTransport.h"

#include <algorithm>

#include "base/QvTracerClient.h"
#include "transport/media/CKoAudioTcpSocket.h"
#include "transport/media/CKoAudioUdpSocket.h"
#include "transport/media/CKoAudioWebSocket.h"
#include "transport/media/CQvAudioCommandAckPdu.h"
#include "transport/media/QvMediaClock.h"
#include "transport/media/QvPacketClassify.h"
#include "transport/media/QvPduFormat.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/session/QvByteBuffer.h"

namespace {

constexpr int kAudioRetryDelayMs = 1000;
// Longer than the normal retry, because the session still runs over the other connection.
constexpr int kOtherJoinedDelayMs = 10000;
constexpr uint32_t kAudioRetryWindowSeconds = 20;
constexpr uint16_t kConnAudioBit = 0x08;  // on every audio connection

// Command types of the command channel.
constexpr uint16_t kCommandAudioFlag = 1;

// The audio flag command takes its own path in SendCommandData_i; a type that is neither that nor
// listed here is dropped there without a log line.
bool IsQueuedCommand(uint16_t command_type) {
  return command_type == 2 || command_type == 4 || command_type == 5 || command_type == 6;
}

}  // namespace

// Big-endian bytes 2 and 3: 0x12 0x34 gives 0x1234. The casts to uint8_t keep a byte above 0x7F
// from being sign-extended. Data shorter than the 12-byte RTP header gives 0, which looks the same
// as a real sequence 0.
uint16_t GetRtpSeqNum(const char* data, size_t len) {
  if (len < 12) return 0;
  return static_cast<uint16_t>(static_cast<uint8_t>(data[2]) << 8 | static_cast<uint8_t>(data[3]));
}

uint32_t GetRtpSSRC(const char* data, size_t len) {
  if (len < 12) return 0;
  uint32_t ssrc = 0;
  for (int i = 8; i < 12; ++i) ssrc = ssrc << 8 | static_cast<uint8_t>(data[i]);
  return ssrc;
}

const char* GetTimeoutReason(int reason) {
  switch (reason) {
    case CKoAudioSocket::kTimeoutResolving:
      return "ERROR_TIMEOUT_RESOLVING";
    case CKoAudioSocket::kTimeoutConnecting:
      return "ERROR_TIMEOUT_CONNECTING";
    case CKoAudioSocket::kTimeoutUpgrade:
      return "ERROR_TIMEOUT_UPGRADE";
    case CKoAudioSocket::kTimeoutJoin:
      return "ERROR_TIMEOUT_JOIN";
    case CKoAudioSocket::kTimeoutKeepAlive:
      return "ERROR_TIMEOUT_KEEPALIVE";
    default:
      return "Uknown";
  }
}

CKoAudioTransport::CKoAudioTransport(uint8_t sessionType, CQvTransportManagerSink* managerSink,
                                     QvThread* callbackThread)
    : CKoTransport(sessionType, managerSink, callbackThread) {}

// Releases the sockets while the other members still exist, since the sockets were given this
// object as their sink. It does not go through LeaveSession_i.
CKoAudioTransport::~CKoAudioTransport() {
  QV_LOG_INFO_OBJ(this, "");
  Reset();
}

int CKoAudioTransport::SendData(QvByteBuffer& /*data*/) {
  return 0;
}

int CKoAudioTransport::GetOption(uint32_t /*id*/, void* /*value*/, std::string& /*text*/) {
  return 0;
}

int CKoAudioTransport::SetOption(uint32_t /*id*/, void* /*value*/) {
  return 0;
}

// Leaves the join flag, the audio flag and the timer count as they are; the sequence windows are
// cleared by Disconnect instead.
void CKoAudioTransport::Reset() {
  m_edge_param = CQvTransportParam();
  m_primary_socket.reset();
  m_backup_socket.reset();
  m_connection_state = 0;
  m_command_queue.clear();
  m_command_sequence = 0;
  m_last_command_sequence = 0;
  m_nReconnectBeginTime = 0;
}

std::unique_ptr<CKoAudioSocket> CKoAudioTransport::NewStreamSocket(CQvTransportParam* param) {
  if (!param->m_strWsUrl.empty()) return std::make_unique<CKoAudioWebSocket>(AsSocketSink(), param);
  return std::make_unique<CKoAudioTcpSocket>(AsSocketSink(), param);
}

// True means that connecting has begun, not that the session is joined: that is reported later
// through OnJoinSuccess or OnJoinFailed. A second join is refused until LeaveSession_i has cleared
// m_bJoinNetwork.
bool CKoAudioTransport::JoinSession_i(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy,
                                      IFilter* filter) {
  QV_LOG_INFO_OBJ(this, "");
  if (m_bJoinNetwork) {
    QV_LOG_ERROR("already join session, return");
    return false;
  }
  if (!config || !filter) {
    QV_LOG_ERROR("pTpConfig or filterFunc is NULL");
    return false;
  }
  // LeaveSession_i only disconnects, so the sockets, queued commands and sequence numbers of an
  // earlier session can still be here.
  Reset();
  SetMediaJoinParam_i(*config, proxy, filter);
  m_param.m_nFlags = kConnAudioBit;

  // With a proxy, or with a UDP port that is zero or negative when read as signed, there is just
  // one stream connection and no backup.
  if (HasProxy() || static_cast<int32_t>(m_param.m_nUdpPort) <= 0) {
    m_primary_socket = NewStreamSocket(&m_param);
  } else {
    m_primary_socket = std::make_unique<CKoAudioUdpSocket>(AsSocketSink(), &m_param);
    // Both connect at the same time; CheckConnection later drops the one that is not needed.
    m_backup_socket = NewStreamSocket(&m_param);
  }
  QV_LOG_INFO("addr=%s,url=%s,udpport=%d,tcpport=%d,confid=%d,rosterid=%s", m_param.m_strUrl.c_str(),
              CQvTransportManager::UrlForLog(m_param.m_strWsUrl).c_str(), m_param.m_nUdpPort, m_param.m_nTcpPort,
              m_param.m_nConfId, m_param.m_strRosterId.c_str());

  // The search stops at the end of the array, so a selector that fills it without a terminator is
  // still read within bounds.
  const std::wstring_view selector(config->wszSelector,
                                   std::find(config->wszSelector, std::end(config->wszSelector), L'\0') -
                                       config->wszSelector);
  // A negative count runs the loop zero times, and a large one is cut so that the index stays
  // below kQvMaxAlternateServers.
  const int count = std::min(static_cast<int>(static_cast<int32_t>(config->nAlternateCount)), kQvMaxAlternateServers);
  for (int i = 0; i < count; ++i) {
    const QV_TPALTERNATESERVER& entry = config->alternates[i];
    const std::wstring_view key(entry.wszSelector, std::find(entry.wszSelector, std::end(entry.wszSelector), L'\0') -
                                                       entry.wszSelector);
    // The first match wins. Two empty selectors are equal too, so an entry without a selector
    // matches a configuration without one.
    if (key != selector) continue;
    // The copy carries over the conference and roster ids, so m_param must be complete by now. The
    // main server's address fields are then cleared or replaced.
    m_edge_param = m_param;
    m_edge_param.m_strServerIpUrl.clear();
    m_edge_param.m_strUrl = QvRecordText(entry.wszServer);
    m_edge_param.m_strWsUrl = QvRecordText(entry.wszWsUrl);
    m_edge_param.m_nUdpPort = entry.nUdpPort;
    m_edge_param.m_nTcpPort = entry.nTcpPort;
    m_edge_param.m_nFlags |= kQvConnEdgeServer;
    QV_LOG_INFO("addr=%s,udpport=%d,tcpport=%d,confid=%d,rosterid=%s", m_edge_param.m_strUrl.c_str(),
                m_edge_param.m_nUdpPort, m_edge_param.m_nTcpPort, m_edge_param.m_nConfId,
                m_edge_param.m_strRosterId.c_str());
    break;
  }
  // Must be set before Connect, because the join, disconnect and timeout callbacks return at once
  // while it is false.
  m_bJoinNetwork = true;
  Connect();
  return true;
}

// The leave requests go first, while the connections can still carry them. The socket objects and
// the command queue stay until the next Reset; the cleared flag makes the timer, the reconnects
// and the callbacks return early.
void CKoAudioTransport::LeaveSession_i() {
  QV_LOG_INFO_OBJ(this, "");
  if (m_primary_socket) m_primary_socket->SendLeaveConferenceRequestPdu();
  if (m_backup_socket) m_backup_socket->SendLeaveConferenceRequestPdu();
  Disconnect();
  m_nReconnectBeginTime = 0;
  m_bJoinNetwork = false;
}

void CKoAudioTransport::Connect() {
  if (m_primary_socket) m_primary_socket->Connect();
  if (m_backup_socket) m_backup_socket->Connect();
}

void CKoAudioTransport::Disconnect() {
  if (m_primary_socket) m_primary_socket->Disconnect();
  if (m_backup_socket) m_backup_socket->Disconnect();
  // Otherwise packets of the next connection could be taken for repeats of sequences seen on this
  // one.
  m_seq_windows.Clear();
}

// Sends no leave request and keeps m_bJoinNetwork set, so Reconnect_i can still bring the sockets
// back.
void CKoAudioTransport::Stop_i() {
  Disconnect();
}

void CKoAudioTransport::SendRtpData_i(QvByteBuffer& buffer) {
  SendData(buffer, false);
}

void CKoAudioTransport::SendRtcpData_i(QvByteBuffer& buffer) {
  SendData(buffer, true);
}

void CKoAudioTransport::SendDataUtf8_i(const std::string& /*text*/) {}
void CKoAudioTransport::SendDataBinary_i(const std::string& /*data*/) {}

// With only_one the backup serves just when the primary is not connected. Otherwise each connected
// socket gets the packet, and the backup's result replaces the primary's. With neither connected
// the packet is dropped and the result is 0.
int CKoAudioTransport::SendData(QvByteBuffer& buffer, bool only_one) {
  const int len = static_cast<int>(buffer.Length());
  const bool primary = m_primary_socket && m_primary_socket->IsConnected();
  const bool backup = m_backup_socket && m_backup_socket->IsConnected();
  if (only_one) {
    if (primary) return m_primary_socket->SendData(buffer.Data(), len);
    return backup ? m_backup_socket->SendData(buffer.Data(), len) : 0;
  }
  int result = primary ? m_primary_socket->SendData(buffer.Data(), len) : 0;
  if (backup) result = m_backup_socket->SendData(buffer.Data(), len);
  return result;
}

void CKoAudioTransport::OnTimer_i() {
  if (!m_bJoinNetwork) return;
  if (m_primary_socket) m_primary_socket->OnTimer();
  if (m_backup_socket) m_backup_socket->OnTimer();
  DoSendCommandData_i();
  // True at counts one past a multiple of kCheckTicks: were that 5, at 1, 6 and 11. It has to be
  // above 1, since a remainder by 1 is never 1.
  if (++m_timer_count % kCheckTicks == 1) CheckConnection();
}

// A good UDP primary sheds its stream backup; a good backup replaces a primary that has not
// joined. After either, the free backup slot goes to the edge server, if one was matched at join.
void CKoAudioTransport::CheckConnection() {
  QV_LOG_INFO("CheckConnection m_primary_socket=%d", m_primary_socket ? m_primary_socket->state() : -1);
  if (!m_primary_socket) return;
  // An edge backup means that the choice was already made.
  if (m_backup_socket && (m_backup_socket->connection_type() & kQvConnEdgeServer)) return;
  if ((m_primary_socket->connection_type() & kQvConnUdpBit) && m_primary_socket->IsGood()) {
    if (m_backup_socket) {
      QV_LOG_INFO("udp connection is good, delete tcp backup connection");
      m_backup_socket.reset();
    }
  } else if (m_backup_socket) {
    // Keeps both while the backup is not good yet, or while the primary is joined even if it does
    // not count as good.
    if (!m_backup_socket->IsGood() || m_primary_socket->state() == CKoAudioSocket::kJoined) return;
    QV_LOG_INFO("udp can't connect, delete udp connection");
    // The move destroys the UDP socket and leaves the backup slot empty for the edge connection
    // below.
    m_primary_socket = std::move(m_backup_socket);
  }
  // A primary without a backup gets here even when it is not good, so a lone stream connection
  // also gains the edge server.
  if (m_edge_param.m_strUrl.empty()) return;
  if (m_primary_socket->connection_type() & kQvConnUdpBit) {
    m_backup_socket = std::make_unique<CKoAudioUdpSocket>(AsSocketSink(), &m_edge_param);
  } else {
    m_backup_socket = std::make_unique<CKoAudioTcpSocket>(AsSocketSink(), &m_edge_param);
  }
  m_backup_socket->Connect();
}

// One joined connection is enough for state 4; otherwise it is 2. Callers compare the values
// before and after to notice the loss of the last joined connection.
void CKoAudioTransport::UpdateConnectionState() {
  const bool joined = (m_primary_socket && m_primary_socket->state() == CKoAudioSocket::kJoined) ||
                      (m_backup_socket && m_backup_socket->state() == CKoAudioSocket::kJoined);
  m_connection_state = joined ? 4 : 2;
  QV_LOG_INFO("m_connection_state=%d", m_connection_state);
}

// Touches just the sockets that are disconnected, so a connection that is up or still being set up
// is not disturbed. True does not mean that anything was restarted.
bool CKoAudioTransport::Reconnect_i() {
  if (!m_bJoinNetwork) return false;
  for (CKoAudioSocket* socket : {m_primary_socket.get(), m_backup_socket.get()}) {
    if (socket && socket->state() == CKoAudioSocket::kDisconnected) socket->Reconnect();
  }
  return true;
}

bool CKoAudioTransport::ForceReconnect_i() {
  if (!m_bJoinNetwork) return false;
  // Leaving state 4 makes the next OnJoinSuccess post a confirmation even if the join sequence is
  // unchanged. The notice is posted before the sockets restart, so it comes ahead of that
  // confirmation.
  m_connection_state = 0;
  PostOnSessionReconnecting(0, kCodeDirect);
  if (m_primary_socket) m_primary_socket->Reconnect();
  if (m_backup_socket) m_backup_socket->Reconnect();
  return true;
}

// m_bJoinNetwork stays set, so Reconnect_i can revive the session. The sockets are disconnected
// directly, which keeps the sequence windows that Disconnect would clear.
bool CKoAudioTransport::ForceDisconnect_i() {
  if (!m_bJoinNetwork) return false;
  m_connection_state = 0;
  PostOnSessionReconnecting(0, kCodeDirect);
  if (m_primary_socket) m_primary_socket->Disconnect();
  if (m_backup_socket) m_backup_socket->Disconnect();
  return true;
}

bool CKoAudioTransport::IsExistSequence(uint16_t sequence, uint32_t ssrc) {
  // With one connection there is nothing to filter.
  return m_backup_socket && m_seq_windows.IsExistSequence(sequence, ssrc);
}

void CKoAudioTransport::OnReceiveData(CKoAudioSocket* socket, QvByteBuffer& buffer) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.Data());
  const size_t len = buffer.Length();
  if (qvIsRtpRtcpPacket(bytes, len)) {
    if (qvIsRtcpPacket(bytes, len)) {
      // Both connections carry the server's reports; one copy is enough.
      if (socket == m_primary_socket.get()) PostOnReceiveRtcpData(buffer);
      return;
    }
    if (!IsExistSequence(GetRtpSeqNum(buffer.Data(), len), GetRtpSSRC(buffer.Data(), len))) {
      PostOnReceiveRtpData(buffer);
    }
    return;
  }
  uint16_t type = 0;
  if (!buffer.PeekUInt16(&type, 0)) return;
  switch (type) {
    case kQvPduAudioRtpData: {
      uint16_t sequence = 0;
      // The sequence follows the two-byte type. These messages are all checked under SSRC 0.
      if (!buffer.PeekUInt16(&sequence, 2) || IsExistSequence(sequence, 0)) return;
      PostOnReceiveRtpData(buffer);
      break;
    }
    case kQvPduQosReport:
    case kQvPduQosControl:
      // Audio sessions run no QoS control.
      QV_LOG_ERROR("qos message type=%d without qos control", type);
      break;
    case kQvPduQuality:
      PostOnReceiveQualityData(buffer);
      break;
    case kQvPduAudioCommand:
      OnReceiveCommandData(buffer);
      break;
    case kQvPduAudioCommandAck:
      OnReceiveCommandDataAck(buffer);
      break;
    default:
      break;
  }
}

void CKoAudioTransport::SendCommandData_i(QvByteBuffer& buffer) {
  uint16_t type = 0;
  uint16_t command_type = 0;
  if (!buffer.PeekUInt16(&type, 0) || type != kQvPduAudioCommand ||
      !CQvAudioCommandPdu::PeekCommandType(buffer, &command_type)) {
    return;
  }
  if (command_type == kCommandAudioFlag) {
    CQvAudioCommandPdu pdu;
    if (!pdu.StreamFrom(buffer)) return;
    // Only the low byte is kept: 0x0102 is sent as 0x02.
    m_audio_flag = static_cast<uint8_t>(pdu.m_nValue & 0xFF);
    if (m_primary_socket) m_primary_socket->SendAudioFlag(m_audio_flag);
    if (m_backup_socket) m_backup_socket->SendAudioFlag(m_audio_flag);
    return;
  }
  if (!IsQueuedCommand(command_type)) return;
  // Refusing the new command keeps the queued ones and their numbering intact.
  if (m_command_queue.size() >= kCommandQueueLimit) {
    QV_LOG_ERROR("command queue full (%d), command type=%d refused", static_cast<int>(m_command_queue.size()),
                 command_type);
    return;
  }
  QueuedCommand command;
  if (!command.pdu.StreamFrom(buffer)) return;
  // Replaces whatever sequence the caller wrote. It is taken after parsing, so a malformed command
  // uses up no number; the first command after a join gets 1.
  command.pdu.m_nSequence = ++m_command_sequence;
  m_command_queue.push_back(std::move(command));
  DoSendCommandData_i();
}

// Only the head is ever in flight, which keeps commands in order. It is called for a new command,
// an acknowledgement and each timer tick, and returns without sending while the head's resend is
// not due.
void CKoAudioTransport::DoSendCommandData_i() {
  const int64_t now = QvMediaClock::NowMs();
  while (!m_command_queue.empty()) {
    QueuedCommand& head = m_command_queue.front();
    // Zero marks a command not sent yet. Time spent queued behind another command therefore does
    // not count towards kCommandGiveUpMs.
    if (head.next_send_ms == 0) {
      head.queued_ms = now;  // the wait for its acknowledgement starts now
    } else if (now - head.queued_ms >= kCommandGiveUpMs) {
      QV_LOG_ERROR("sequence=%d,command type=%d not acknowledged, dropped", static_cast<int>(head.pdu.m_nSequence),
                   head.pdu.m_nCommandType);
      m_command_queue.pop_front();
      continue;
    } else if (now < head.next_send_ms) {
      return;
    }
    // The interval is used before it is doubled: starting at 500 with a cap of 3000, the waits
    // would be 500, 1000, 2000, 3000, 3000.
    head.next_send_ms = now + head.interval_ms;
    head.interval_ms = std::min(head.interval_ms * 2, kCommandMaxResendMs);
    QvByteBuffer buffer(kPduCapacity);
    head.pdu.StreamTo(buffer);
    QV_LOG_INFO("sequence=%d,command type=%d,u16=%d", static_cast<int>(head.pdu.m_nSequence),
                head.pdu.m_nCommandType, static_cast<int>(head.pdu.m_nValue & 0xFFFF));
    // The result is ignored, so an attempt with no connection up still counts and the command can
    // expire unsent.
    SendData(buffer, true);
    return;
  }
}

void CKoAudioTransport::OnReceiveCommandDataAck(QvByteBuffer& buffer) {
  CQvAudioCommandAckPdu ack;
  if (!ack.StreamFrom(buffer)) return;
  QV_LOG_INFO("sequence=%d", static_cast<int>(ack.m_nSequence));
  // A resent command can be acknowledged twice. If 5 was, the first answer removes it and the
  // second no longer matches the head, 6.
  if (m_command_queue.empty() || m_command_queue.front().pdu.m_nSequence != ack.m_nSequence) return;
  m_command_queue.pop_front();
  DoSendCommandData_i();
}

void CKoAudioTransport::OnReceiveCommandData(QvByteBuffer& buffer) {
  // Read from a view, so that the whole message is passed on.
  QvByteBuffer view(buffer.Data(), buffer.Length(), true);
  CQvAudioCommandPdu command;
  if (!command.StreamFrom(view)) return;
  // Roster messages are passed on without an acknowledgement or a check for repeats.
  if (command.m_nCommandType == CQvAudioCommandPdu::kRoster) {
    PostOnReceiveCommandData(buffer);
    return;
  }
  // Acknowledged before the check for repeats, because a repeat may mean that the earlier
  // acknowledgement was lost.
  QvByteBuffer ack(kPduCapacity);
  CQvAudioCommandAckPdu::StreamTo(ack, command.m_nSequence);
  SendData(ack, true);
  // Sequence 1 after a higher one: the server restarted its numbering.
  if (command.m_nSequence > m_last_command_sequence || (command.m_nSequence == 1 && m_last_command_sequence > 1)) {
    // With 7 as the last sequence, 8 is passed on, 6 and 7 are only acknowledged, and 1 is passed
    // on and becomes the last. A repeated 1 then fails both tests.
    m_last_command_sequence = command.m_nSequence;
    PostOnReceiveCommandData(buffer);
  }
}

void CKoAudioTransport::OnJoinSuccess(CKoAudioSocket* /*socket*/, uint32_t sequence) {
  if (!m_bJoinNetwork) return;
  m_nReconnectBeginTime = 0;
  const int old = m_connection_state;
  m_connection_state = 4;
  // Both connections may join with the same sequence, and only the first is confirmed. A new
  // sequence, or a join after the state had left 4, is confirmed again.
  if (old != 4 || sequence != m_last_join_sequence) PostOnJoinSessionConfirm(sequence);
  m_last_join_sequence = sequence;
}

// A refusal on either connection ends the session without a retry, even if the other has joined.
// The result is only logged; the session gets kJoinRefusedReason.
void CKoAudioTransport::OnJoinFailed(CKoAudioSocket* /*socket*/, int result) {
  if (!m_bJoinNetwork) return;
  UpdateConnectionState();
  if (result == 1) QV_LOG_ERROR("For old server, this might mean client version is greater than server!");
  QV_LOG_ERROR("error code: [%d]", result);
  QV_LOG_ERROR("Convert those error to ERR_INTERNAL_SERVER");
  EndSession(kJoinRefusedReason, kCodeTimeout);
}

// Reads m_connection_state, so UpdateConnectionState has to run first. False means that the retry
// window is over and the caller must end the session.
bool CKoAudioTransport::RetryDelay(int* delay_ms) {
  if (m_connection_state == 4) {
    *delay_ms = kOtherJoinedDelayMs;
    return true;
  }
  const uint32_t now = QvMediaClock::NowSeconds();
  // The first failure with nothing joined opens the window, and a successful join closes it.
  // Opened at second 100, it still allows a retry at 120 and refuses one at 121.
  if (m_nReconnectBeginTime == 0) m_nReconnectBeginTime = now;
  if (now > m_nReconnectBeginTime + kAudioRetryWindowSeconds) {
    QV_LOG_ERROR("Retried max time, post quit!");
    return false;
  }
  QV_LOG_INFO("Retry m_reconnect_time=%d", static_cast<int>(m_nReconnectBeginTime));
  *delay_ms = kAudioRetryDelayMs;
  return true;
}

void CKoAudioTransport::OnDisconnect(CKoAudioSocket* socket, int reason) {
  QV_LOG_INFO("socket [%08X] reason [%d] m_reconnect_time=%d", QvLogAddress(socket), reason,
              static_cast<int>(m_nReconnectBeginTime));
  if (!m_bJoinNetwork) return;
  // Read before the update, which overwrites it. The socket must have left kJoined before it
  // calls, or it would still be counted as joined.
  const int old = m_connection_state;
  UpdateConnectionState();
  const bool proxy = socket->HasProxy();
  const uint32_t codeType = proxy ? kCodeProxy : kCodeDirect;
  if (proxy && IsProxyRefusal(reason)) {
    EndSession(reason, kCodeProxy);
    return;
  }
  int delay = 0;
  if (!RetryDelay(&delay)) {
    EndSession(proxy ? 9 : 1, codeType);
    return;
  }
  if (m_pManagerSink) m_pManagerSink->PostReconnect(this, delay);
  // Posted only when the last joined connection is lost: if the backup falls while the primary is
  // joined, the state stays 4 and just the retry is scheduled.
  if (old == 4 && m_connection_state != 4) PostOnSessionReconnecting(reason, codeType);
}

void CKoAudioTransport::OnTimeout(CKoAudioSocket* socket, int reason) {
  QV_LOG_INFO("socket [%08X] reason [%d][%s] m_reconnect_time=%d", QvLogAddress(socket), reason, GetTimeoutReason(reason),
              static_cast<int>(m_nReconnectBeginTime));
  if (!m_bJoinNetwork) return;
  const int old = m_connection_state;
  UpdateConnectionState();
  // Behind a proxy a timeout ends the session at once, whereas OnDisconnect still retries unless
  // the proxy refused.
  if (socket->HasProxy()) {
    EndSession(9, kCodeTimeout);
    return;
  }
  if (m_connection_state == 4) QV_LOG_INFO("one connection good, the other connection reconnect");
  int delay = 0;
  if (!RetryDelay(&delay)) {
    EndSession(1, kCodeTimeout);
    return;
  }
  if (m_pManagerSink) m_pManagerSink->PostReconnect(this, delay);
  if (old == 4 && m_connection_state != 4) PostOnSessionReconnecting(reason, kCodeTimeout);
}
