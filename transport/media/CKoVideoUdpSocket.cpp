/*
 * Sends and receives session messages as single datagrams, with no queue: what the socket does not
 * take is counted as dropped. Opening the socket reports the connection through OnConnect at once,
 * since UDP has no handshake to wait for. Each received datagram passes a source check before
 * HandlePacket sees it, by exact server endpoint normally and by message type and sender in
 * peer-to-peer mode.
 */
#include "transport/media/CKoVideoUdpSocket.h"

#include "base/QvTracerClient.h"
#include "transport/media/CKoAdapter.h"
#include "transport/net/QvAsyncPacketSocket.h"
#include "transport/net/QvPacketSocketFactory.h"
#include "transport/net/QvThread.h"
#include "transport/websocket/CQvTransportParam.h"

CKoVideoUdpSocket::CKoVideoUdpSocket(IKoVideoSocketCallback* callback, CQvTransportParam* param,
                                     uint16_t connection_type)
    : CKoVideoSocket(callback, param, connection_type) {
  m_name = "UDP";
  m_server_address = QvSocketAddress(param->m_strUrl, static_cast<uint16_t>(param->m_nUdpPort));
  m_address = m_server_address;
}

CKoVideoUdpSocket::~CKoVideoUdpSocket() {
  Disconnect();
}

namespace {
// An address without an IP matches nothing, so two that both lack one are not taken for the same
// endpoint even when their ports agree.
bool SameEndpoint(const QvSocketAddress& a, const QvSocketAddress& b) {
  return a.ipaddr() && a.ipaddr() == b.ipaddr() && a.port() == b.port();
}
}  // namespace

int CKoVideoUdpSocket::ConnectSocket() {
  ResetForConnect();
  // Kept apart because m_address may later move to a peer, while AcceptOnP2P must still recognise
  // the server.
  m_joined_server = m_address;
  // Any interface and a port picked by the system, unless the peer-to-peer case below chooses a
  // local address.
  QvSocketAddress local("0.0.0.0", 0);
  if (IsP2P()) CKoAdapter::GetBestAddressForSocketBind(true, AF_INET, 0, local);
  QV_LOG_INFO("local=%s", local.ToString().c_str());
  QvPacketSocketFactory factory(QvThread::Current());
  m_packet_socket = factory.CreateUdpSocket(local, 0, 0);
  if (!m_packet_socket) {
    QV_LOG_ERROR("CKoVideoUdpSocket:CreateSocketAndConnect CreateUdpSocket failed");
    return -1;
  }
  m_packet_socket->SetOnReadPacket([this](QvAsyncPacketSocket*, const char* data, size_t length,
                                          const QvSocketAddress& from) { OnReadPacket(data, length, from); });
  // A bound UDP socket can send at once.
  OnConnect();
  return 0;
}

void CKoVideoUdpSocket::OnReadPacket(const char* data, size_t length, const QvSocketAddress& from) {
  // Only the server may speak for it; peers reach the peer-to-peer socket.
  if (IsP2P() ? !AcceptOnP2P(data, length, from) : !SameEndpoint(from, m_address)) return;
  HandlePacket(data, length, from);
}

bool CKoVideoUdpSocket::AcceptOnP2P(const char* data, size_t length, const QvSocketAddress& from) const {
  if (length < 2) return false;
  // Big-endian: bytes 0x00 0x11 give 17, a connect request. The uint8_t casts stop a byte of 0x80
  // or more from being sign-extended where char is signed.
  const uint16_t type = static_cast<uint16_t>(static_cast<uint8_t>(data[0]) << 8 | static_cast<uint8_t>(data[1]));
  if (type == kQvPduP2PConnectRequest || type == kQvPduP2PConnectResponse) return true;
  if (SameEndpoint(from, m_joined_server)) return true;
  // m_address is the chosen peer once a connect response moved it there. It
  // keeps the path alive as the server would (its keep-alives and answers
  // count as signs of life when no media flows), but joins and leaves are
  // the server's.
  if (!SameEndpoint(from, m_address)) return false;
  return type == kQvPduKeepAliveRequest || type == kQvPduKeepAliveResponse || type > kQvPduLeaveConferenceResponse;
}

void CKoVideoUdpSocket::Disconnect() {
  m_packet_socket.reset();
}

int CKoVideoUdpSocket::Reconnect() {
  Disconnect();
  m_address = m_server_address;
  return CreateSocketAndConnect();
}

int CKoVideoUdpSocket::SendData(const char* data, int length) {
  // Uses m_address as it stands at each call, so traffic follows the peer once a connect response
  // has moved it.
  return SendData(data, length, m_address);
}

int CKoVideoUdpSocket::SendData(const char* data, int length, const QvSocketAddress& to) {
  if (!m_packet_socket || m_packet_socket->GetState() != QvAsyncPacketSocket::State::kBound || length <= 0) {
    ++m_drop_count;
    return 0;
  }
  const int result = m_packet_socket->SendTo(data, static_cast<size_t>(length), to);
  // A negative result lands here too: a 1,200-byte datagram answered with -1 adds one drop and
  // returns 0.
  if (result < length) {
    ++m_drop_count;
  } else {
    ++m_sent_count;
  }
  return result > 0 ? result : 0;
}
