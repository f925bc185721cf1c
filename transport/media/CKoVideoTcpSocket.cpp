/*
 * Carries session messages over one TLS stream, buffering whole messages until the stream accepts
 * them. SendData sorts each message into the priority or the normal queue, and DoSend drains them
 * while m_writable holds. That flag is raised by the connect and ready-to-send callbacks and
 * cleared by a full stream, a close or Disconnect, so messages given before the connection stands
 * wait in their queue. Incoming packets go straight to the inherited HandlePacket.
 */
#include "transport/media/CKoVideoTcpSocket.h"

#include <cerrno>

#include "base/QvTracerClient.h"
#include "transport/net/QvAsyncPacketSocket.h"
#include "transport/net/QvPacketSocketFactory.h"
#include "transport/net/QvThread.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/websocket/CQvTransportParam.h"

CKoVideoTcpSocket::CKoVideoTcpSocket(IKoVideoSocketCallback* callback, CQvTransportParam* param,
                                     uint16_t connection_type)
    : CKoVideoSocket(callback, param, connection_type) {
  m_name = "TCP";
  m_server_address = QvSocketAddress(param->m_strUrl, static_cast<uint16_t>(param->m_nTcpPort));
  m_address = m_server_address;
}

CKoVideoTcpSocket::~CKoVideoTcpSocket() {
  Disconnect();
}

int CKoVideoTcpSocket::ConnectSocket() {
  QV_LOG_INFO("");
  m_writable = false;
  ResetForConnect();
  QvPacketSocketFactory factory(QvThread::Current());
  if (CQvTransportManager::GetCertConfig().ignoreBadCert) {
    factory.SetIgnoreBadCert(true);
    QV_LOG_INFO("IgnoreBadCert");
  }
  m_packet_socket = factory.CreateClientTcpSocket(m_address, m_pParam->m_proxyInfo, "quorvel", kQvPacketSocketTls);
  if (!m_packet_socket) {
    QV_LOG_ERROR("CreateTcpSocket failed");
    return -1;
  }
  // The handlers capture a bare this; the socket that holds them belongs to this object and is
  // released in Disconnect, which the destructor also calls.
  m_packet_socket->SetOnConnect([this](QvAsyncPacketSocket*) {
    m_writable = true;
    OnConnect();
  });
  m_packet_socket->SetOnClose([this](QvAsyncPacketSocket*, int error) {
    m_writable = false;
    OnClosed(error);
  });
  m_packet_socket->SetOnReadPacket([this](QvAsyncPacketSocket*, const char* data, size_t length,
                                          const QvSocketAddress& from) { HandlePacket(data, length, from); });
  m_packet_socket->SetOnReadyToSend([this](QvAsyncPacketSocket*) { OnReadyToSend(); });
  return 0;
}

void CKoVideoTcpSocket::Disconnect() {
  m_writable = false;
  m_packet_socket.reset();
}

int CKoVideoTcpSocket::Reconnect() {
  Disconnect();
  m_address = m_server_address;
  return CreateSocketAndConnect();
}

int CKoVideoTcpSocket::SendData(const char* data, int length) {
  if (!m_packet_socket || length <= 0) return 0;
  const auto size = static_cast<size_t>(length);
  // Control messages skip the queue limit but still count towards it: with 1,048,000 bytes
  // waiting, 1,000 more bytes of media pass 1,048,576 and are refused, while a control message of
  // that size is queued.
  const bool control = IsConnectPdu(data, size);
  // A longer message would wrap its 16-bit length and break the stream.
  if (size > QvAsyncTcpPacketSocket::kMaxPacket || (!control && m_queued_bytes + size > kMaxQueuedBytes)) {
    ++m_drop_count;
    return 0;
  }
  (control ? m_priority_queue : m_normal_queue).emplace_back(data, size);
  m_queued_bytes += size;
  DoSend();
  return length;
}

void CKoVideoTcpSocket::DoSend() {
  while (m_writable && m_packet_socket) {
    // Chosen afresh on each pass, so media goes out only while no control message waits.
    std::deque<std::string>& queue = m_priority_queue.empty() ? m_normal_queue : m_priority_queue;
    if (queue.empty()) return;
    // The stream takes a whole message or nothing; what it took is written
    // before any later one.
    if (m_packet_socket->Send(queue.front().data(), queue.front().size()) < 0) {
      if (m_packet_socket->GetError() == EWOULDBLOCK) {
        // The message stays at the front of its queue and is tried again once OnReadyToSend raises
        // the flag. Any other error discards it below, so one failing message does not hold up the
        // rest.
        m_writable = false;
        return;
      }
      ++m_drop_count;
    } else {
      ++m_sent_count;
    }
    m_queued_bytes -= queue.front().size();
    queue.pop_front();
  }
}

void CKoVideoTcpSocket::OnReadyToSend() {
  m_writable = true;
  DoSend();
}
