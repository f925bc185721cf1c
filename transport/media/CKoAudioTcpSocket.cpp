/*
 * Carries an audio session over one TLS-over-TCP stream, through a proxy when the join parameters
 * name one. ConnectSocket() sets port and state, then builds the packet socket and hooks its
 * connect, close and read events to the base class, which runs the join, the keep-alives and the
 * sorting of messages. Sending passes a state check here before it reaches the base class's raw
 * send.
 */
#include "transport/media/CKoAudioTcpSocket.h"

#include "base/QvTracerClient.h"
#include "transport/media/QvPacketClassify.h"
#include "transport/net/QvAsyncPacketSocket.h"
#include "transport/net/QvPacketSocketFactory.h"
#include "transport/net/QvThread.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/websocket/CQvTransportParam.h"

CKoAudioTcpSocket::CKoAudioTcpSocket(IKoAudioSocketSink* sink, CQvTransportParam* param)
    : CKoAudioSocket(sink, param, "TCP") {
  m_connection_type = static_cast<uint16_t>(param->m_nFlags | 0x02);
}

CKoAudioTcpSocket::~CKoAudioTcpSocket() {
  Disconnect();
}

int CKoAudioTcpSocket::ConnectSocket() {
  PrepareConnect(m_param->m_nTcpPort);
  return CreatePseudoTcpSocketAndConnect();
}

int CKoAudioTcpSocket::CreatePseudoTcpSocketAndConnect() {
  // The old socket goes first, so its handlers cannot fire into the new attempt.
  m_socket.reset();
  QvPacketSocketFactory factory(QvThread::Current());
  if (CQvTransportManager::GetCertConfig().ignoreBadCert) {
    factory.SetIgnoreBadCert(true);
    QV_LOG_INFO("IgnoreBadCert");
  }
  m_socket = factory.CreateClientTcpSocket(m_remote, m_param->m_proxyInfo, kProxyUserAgent, kQvPacketSocketTls);
  if (!m_socket) {
    QV_LOG_ERROR("CKoAudioSocket:CreatePseudoTcpSocketAndConnect CreateClientTcpSocket failed");
    return -1;
  }
  m_socket->SetOption(QvSocketOption::kSendBuffer, kSendBufferBytes);
  m_socket->SetOnConnect([this](QvAsyncPacketSocket*) { OnConnect(); });
  m_socket->SetOnClose([this](QvAsyncPacketSocket*, int error) { OnClosed(error); });
  m_socket->SetOnReadPacket([this](QvAsyncPacketSocket*, const char* data, size_t length, const QvSocketAddress&) {
    // A message type takes two bytes, so anything shorter cannot be sorted and is dropped.
    if (length <= 1) return;
    QvByteBuffer buffer(data, length, true);
    OnReceiveData(buffer);
  });
  return 0;
}

int CKoAudioTcpSocket::SendData(const char* data, int len) {
  if (!IsConnected() || len <= 0) return 0;
  // IsConnected() already holds while joining, because the join request itself must pass; RTP and
  // RTCP wait until the join is answered.
  if (qvIsRtpRtcpPacket(reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(len)) &&
      m_state != kJoined) {
    return 0;
  }
  return SendRawData(data, len);
}
