/*
 * Picks UDP or a stream socket for each attempt from two counters, and swaps sockets under the
 * lock that sends also take.
 */
#include "transport/session/CKoVideoDataConnection.h"

#include "base/QvTracerClient.h"
#include "transport/media/CKoVideoTcpSocket.h"
#include "transport/media/CKoVideoUdpSocket.h"
#include "transport/media/CKoVideoWebSocket.h"
#include "transport/websocket/CQvTransportParam.h"

namespace {
constexpr int kUdpInARow = 2;
}  // namespace

int CKoVideoDataConnection::Connect() {
  QV_LOG_INFO("m_connect_count=%d m_udp_count=%d", m_connect_count, m_udp_count);
  std::unique_ptr<CKoVideoSocket> socket;
  // Without a join, counts 0, 1, 2 give UDP, stream, UDP. Joins reset the connect count but not
  // m_udp_count, so after two joined UDP sockets the third attempt is a stream, which clears
  // m_udp_count.
  if (m_pParam->m_nUdpPort != 0 && !m_pParam->m_proxyInfo.IsSet() && m_connect_count % 2 == 0 &&
      m_udp_count < kUdpInARow) {
    ++m_connect_count;
    ++m_udp_count;
    socket = std::make_unique<CKoVideoUdpSocket>(this, m_pParam, kQvConnVideoDataUdp);
  } else {
    ++m_connect_count;
    m_udp_count = 0;
    if (!m_pParam->m_strWsUrl.empty()) {
      socket = std::make_unique<CKoVideoWebSocket>(this, m_pParam, kQvConnVideoDataWebSocket);
    } else {
      socket = std::make_unique<CKoVideoTcpSocket>(this, m_pParam, kQvConnVideoDataTcp);
    }
  }
  // Held through the swap and the new socket's start, so a concurrent SendData never uses a socket
  // being replaced.
  CriticalSectionScope lock(m_lock);
  return Start(std::move(socket));
}

void CKoVideoDataConnection::Disconnect() {
  CriticalSectionScope lock(m_lock);
  CKoVideoConnection::Disconnect();
}

int CKoVideoDataConnection::SendData(const char* data, int length) {
  CriticalSectionScope lock(m_lock);
  return CKoVideoConnection::SendData(data, length);
}
