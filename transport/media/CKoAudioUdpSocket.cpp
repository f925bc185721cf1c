/*
 * Carries an audio session over UDP, in clear or through DTLS-SRTP depending on whether the join
 * parameters hold a fingerprint. Without one, the socket counts as connected once created; with
 * one, OnDTLSConnect() reports that later. Arriving datagrams are checked against the server
 * address and go to the DTLS wrapper, if there is one, which hands messages back through
 * OnDTLSReceiveData().
 */
#include "transport/media/CKoAudioUdpSocket.h"

#include "base/QvTracerClient.h"
#include "transport/media/CQvDTLSSRTPWrapper.h"
#include "transport/media/QvPacketClassify.h"
#include "transport/net/QvAsyncPacketSocket.h"
#include "transport/net/QvPacketSocketFactory.h"
#include "transport/net/QvThread.h"
#include "transport/websocket/CQvTransportParam.h"

CKoAudioUdpSocket::CKoAudioUdpSocket(IKoAudioSocketSink* sink, CQvTransportParam* param)
    : CKoAudioSocket(sink, param, "UDP") {
  m_connection_type = static_cast<uint16_t>(param->m_nFlags | kQvConnUdpBit);
}

CKoAudioUdpSocket::~CKoAudioUdpSocket() {
  // Called here because the base destructor could no longer reach this class's override.
  Disconnect();
}

void CKoAudioUdpSocket::Disconnect() {
  // The wrapper goes before the socket it works with.
  m_dtls.reset();
  CKoAudioSocket::Disconnect();
}

int CKoAudioUdpSocket::ConnectSocket() {
  PrepareConnect(m_param->m_nUdpPort);
  QV_LOG_INFO("Fingerprint=%s", m_param->m_strFingerprint.c_str());
  return m_param->m_strFingerprint.empty() ? CreateUdpSocketAndConnect()
                                           : CreateUdpDTLSSocket(m_param->m_strFingerprint);
}

bool CKoAudioUdpSocket::CreateUdpSocket() {
  m_dtls.reset();
  m_socket.reset();
  QvPacketSocketFactory factory(QvThread::Current());
  // The socket speaks the server's address family.
  const bool v6 = m_remote.family() == AF_INET6;
  m_socket = factory.CreateUdpSocket(QvSocketAddress(v6 ? "::" : "0.0.0.0", 0), 0, 0);
  if (!m_socket) return false;
  m_socket->SetOnReadPacket([this](QvAsyncPacketSocket*, const char* data, size_t length,
                                   const QvSocketAddress& from) { OnReadPacket(data, length, from); });
  return true;
}

int CKoAudioUdpSocket::CreateUdpSocketAndConnect() {
  if (!CreateUdpSocket()) {
    QV_LOG_ERROR("CKoAudioSocket:CreateUdpSocketAndConnect CreateUdpSocket failed");
    return -1;
  }
  // UDP has no connect event to wait for, so the join starts inside this call, before
  // ConnectSocket() has returned.
  OnConnect();
  return 0;
}

int CKoAudioUdpSocket::CreateUdpDTLSSocket(const std::string& fingerprint) {
  if (!CreateUdpSocket()) {
    QV_LOG_ERROR("CKoAudioSocket:CreateUdpSocketAndConnect CreateUdpSocket failed");
    return -1;
  }
  // CDTLSInterface is a private base, so the cast must be made here; make_unique could not convert
  // the pointer itself.
  m_dtls = std::make_unique<CQvDTLSSRTPWrapper>(static_cast<CDTLSInterface*>(this), fingerprint);
  if (!m_dtls->EnableDtlsSrtp()) {
    // The server expects DTLS-SRTP: nothing may go out in clear. The
    // connection fails and the transport's reconnect and backup rules go on.
    QV_LOG_ERROR("CKoAudioSocket::CreateUdpDTLSSocket->Fail to enable DTLS SRTP");
    Fail(0);
    return -1;
  }
  // The state is still connecting here; the join waits for OnDTLSConnect().
  return 0;
}

void CKoAudioUdpSocket::OnReadPacket(const char* data, size_t length, const QvSocketAddress& from) {
  if (length <= 1) return;
  // Anyone can send to our port; only the server may speak for it.
  if (!from.ipaddr() || from.ipaddr() != m_remote.ipaddr() || from.port() != m_remote.port()) {
    // Only the first foreign datagram is logged, so a stream of them cannot flood the log;
    // m_foreign counts the rest.
    if (m_foreign++ == 0) QV_LOG_ERROR("datagram from %s dropped this=0x%08X", from.ToString().c_str(), QvLogAddress(this));
    return;
  }
  if (m_dtls) {
    m_dtls->OnReceiveData(m_socket.get(), data, length, from);
    return;
  }
  QvByteBuffer buffer(data, length, true);
  OnReceiveData(buffer);
}

int CKoAudioUdpSocket::SendData(const char* data, int len) {
  if (!IsConnected() || len <= 0) return 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  if (qvIsRtpRtcpPacket(bytes, static_cast<size_t>(len))) {
    if (m_state != kJoined) return 0;
    if (!m_dtls) return SendRawData(data, len);
    // A media packet the wrapper refuses is counted as dropped and the connection lives on, unlike
    // a failed message below.
    if (m_dtls->SendAudioRTPRtcp(bytes, static_cast<size_t>(len)) < 0) {
      CountDropped(data, len);
      return 0;
    }
    return len;
  }
  if (!m_dtls) return SendRawData(data, len);
  // A short result counts as failure too: a lost control message ends the connection, with 0 as
  // the reason.
  if (m_dtls->SendPDU(bytes, static_cast<size_t>(len)) < len) {
    QV_LOG_ERROR("DTLS SendPDU failed this=0x%08X", QvLogAddress(this));
    Fail(0);
    return 0;
  }
  return len;
}

void CKoAudioUdpSocket::OnDTLSReceiveData(QvByteBuffer& buffer) {
  OnReceiveData(buffer);
}

// Goes straight to the raw send, without SendData()'s state check: the DTLS handshake has to send
// before the state reaches joining.
int CKoAudioUdpSocket::SendDTLSData(const char* data, int length) {
  return SendRawData(data, length);
}

void CKoAudioUdpSocket::OnDTLSConnect() {
  OnConnect();
}

void CKoAudioUdpSocket::OnDTLSFailed(QvDtlsFailure reason) {
  QV_LOG_ERROR("DTLS failed reason=%d this=0x%08X", static_cast<int>(reason), QvLogAddress(this));
  Fail(0);
}
