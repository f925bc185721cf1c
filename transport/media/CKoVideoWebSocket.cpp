/*
 * Maps the session socket onto a media web socket: calls from the session go to m_webSocket, and
 * its open, message and closed events come back through the owner methods into OnConnect,
 * HandleData and OnClosed.
 */
#include "transport/media/CKoVideoWebSocket.h"

#include "base/QvTracerClient.h"

CKoVideoWebSocket::CKoVideoWebSocket(IKoVideoSocketCallback* callback, CQvTransportParam* param,
                                     uint16_t connection_type)
    : CKoVideoSocket(callback, param, connection_type), m_webSocket(this, param, kUserAgent) {
  m_name = "TCP";
  m_server_address = QvSocketAddress(m_webSocket.host(), static_cast<uint16_t>(m_webSocket.port()));
  m_address = m_server_address;
}

CKoVideoWebSocket::~CKoVideoWebSocket() {
  Disconnect();
}

int CKoVideoWebSocket::ConnectSocket() {
  ResetForConnect();
  return m_webSocket.Open(m_address);
}

void CKoVideoWebSocket::Disconnect() {
  m_webSocket.Close();
}

int CKoVideoWebSocket::Reconnect() {
  Disconnect();
  m_address = m_server_address;
  return CreateSocketAndConnect();
}

int CKoVideoWebSocket::SendData(const char* data, int length) {
  if (length <= 0) return 0;
  // A refusal here is not added to m_drop_count; only a 0 from SendMessage is.
  if (m_state != kJoining && m_state != kJoined) {
    QV_LOG_INFO("websocket not ready");
    return 0;
  }
  // The last argument is true for everything but connect messages.
  const int result = m_webSocket.SendMessage(data, static_cast<size_t>(length),
                                             !IsConnectPdu(data, static_cast<size_t>(length)));
  if (result == 0) ++m_drop_count;
  return result;
}

void CKoVideoWebSocket::OnMediaWebSocketOpen() {
  OnConnect();
}

void CKoVideoWebSocket::OnMediaWebSocketMessage(QvByteBuffer& buffer) {
  // Two bytes are the least that can hold a message type.
  if (buffer.Length() < 2) return;
  HandleData(buffer, QvSocketAddress());
}

void CKoVideoWebSocket::OnMediaWebSocketClosed(int reason) {
  // A close that arrives when the session is already disconnected is not passed on.
  if (m_state != kDisconnected) OnClosed(reason);
}
