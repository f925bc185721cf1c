/*
 * Chooses the media web socket when the join parameters hold a web-socket URL and plain TCP
 * otherwise, and passes bind messages up the same path as ordinary received data.
 */
#include "transport/session/CKoVideoCommandConnection.h"

#include "base/QvTracerClient.h"
#include "transport/media/CKoVideoTcpSocket.h"
#include "transport/media/CKoVideoWebSocket.h"
#include "transport/websocket/CQvTransportParam.h"

int CKoVideoCommandConnection::Connect() {
  QV_LOG_INFO("m_connect_count=%d", m_connect_count);
  // Counted before the attempt, so a start that fails counts too; the base sets it back to 0 when
  // a join succeeds.
  ++m_connect_count;
  std::unique_ptr<CKoVideoSocket> socket;
  if (!m_pParam->m_strWsUrl.empty()) {
    socket = std::make_unique<CKoVideoWebSocket>(this, m_pParam, kQvConnVideoCommandWebSocket);
  } else {
    socket = std::make_unique<CKoVideoTcpSocket>(this, m_pParam, kQvConnVideoCommandTcp);
  }
  const int result = Start(std::move(socket));
  if (result == -1) QV_LOG_ERROR("Fail to create TcpSocket");
  return result;
}

void CKoVideoCommandConnection::OnReceiveBind(CKoVideoSocket* /*socket*/, QvByteBuffer& buffer,
                                              const QvSocketAddress& /*from*/) {
  m_pCallback->OnReceiveData(this, buffer);
}
