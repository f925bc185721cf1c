/*
 * Keeps one current socket and passes its events up to the callback, naming the connection in
 * place of the socket. A disconnect closes the socket but only parks it, and the next tick or
 * connect frees it.
 */
#include "transport/session/CKoVideoConnection.h"

#include "base/QvTracerClient.h"

void CKoVideoConnection::DropSocket() {
  if (!m_pSocket) return;
  m_pSocket->Disconnect();
  m_pRetired = std::move(m_pSocket);
}

int CKoVideoConnection::Start(std::unique_ptr<CKoVideoSocket> socket) {
  DropSocket();
  // Frees the socket parked just above at once, so a connect must not run inside an event of the
  // old socket.
  ReleaseRetired();
  m_pSocket = std::move(socket);
  return m_pSocket->CreateSocketAndConnect();
}

void CKoVideoConnection::Disconnect() {
  DropSocket();
}

void CKoVideoConnection::Reconnect() {
  QV_LOG_INFO("this=0x%08x", QvLogAddress(this));
  Disconnect();
  Connect();
}

void CKoVideoConnection::Leave() {
  QV_LOG_INFO("this=0x%08x m_pSocket=0x%08x", QvLogAddress(this), QvLogAddress(m_pSocket.get()));
  if (m_pSocket) m_pSocket->SendLeaveConferenceRequestPdu();
}

int CKoVideoConnection::SendData(const char* data, int length) {
  return m_pSocket ? m_pSocket->SendData(data, length) : 0;
}

void CKoVideoConnection::OnTimer() {
  // Comes before the socket's own tick: a socket dropped during that tick stays parked until the
  // next one rather than being freed under its running call.
  ReleaseRetired();
  if (m_pSocket) m_pSocket->OnTimer();
}

void CKoVideoConnection::OnJoinSuccess(CKoVideoSocket* /*socket*/, uint32_t sequence) {
  // Only a completed join clears the count, so failed attempts in a row keep adding up.
  m_connect_count = 0;
  m_pCallback->OnJoinSuccess(this, sequence);
}

void CKoVideoConnection::OnJoinFailed(CKoVideoSocket* /*socket*/, int result) {
  m_pCallback->OnJoinFailed(this, result);
}

void CKoVideoConnection::OnDisconnect(CKoVideoSocket* socket, int reason) {
  QV_LOG_INFO("this=0x%08x socket=0x%08x reason=%d", QvLogAddress(this), QvLogAddress(socket), reason);
  m_pCallback->OnDisconnect(this, reason);
}

void CKoVideoConnection::OnTimeout(CKoVideoSocket* socket, int reason) {
  QV_LOG_INFO("this=0x%08x socket=0x%08x reason=%d", QvLogAddress(this), QvLogAddress(socket), reason);
  m_pCallback->OnTimeout(this, reason);
}

void CKoVideoConnection::OnReceiveData(CKoVideoSocket* /*socket*/, QvByteBuffer& buffer) {
  m_pCallback->OnReceiveData(this, buffer);
}
