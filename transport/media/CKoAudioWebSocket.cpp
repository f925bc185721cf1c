/*
 * Lets an audio session run over a web socket by joining the base class's connection logic to a
 * CKoMediaWebSocket. The web socket's open, message and close events are passed to the base class,
 * and outgoing data goes to the web socket instead of the base's packet socket, so the traffic
 * counters are fed by hand.
 */
#include "transport/media/CKoAudioWebSocket.h"

#include "base/QvTracerClient.h"
#include "transport/media/QvPacketClassify.h"
#include "transport/websocket/CQvTransportParam.h"

CKoAudioWebSocket::CKoAudioWebSocket(IKoAudioSocketSink* sink, CQvTransportParam* param)
    : CKoAudioSocket(sink, param, "WSS"), m_webSocket(this, param, kUserAgent) {
  m_connection_type = static_cast<uint16_t>(param->m_nFlags | 0x02);
  // Reconnects go back to the URL's host.
  m_host = m_webSocket.host();
  m_remote.Clear();
  m_remote.SetHost(m_host);
}

CKoAudioWebSocket::~CKoAudioWebSocket() {
  Disconnect();
}

void CKoAudioWebSocket::Disconnect() {
  m_webSocket.Close();
  CKoAudioSocket::Disconnect();
}

int CKoAudioWebSocket::ConnectSocket() {
  m_webSocket.Close();
  // The port comes from the web socket, which may have taken it from the URL.
  PrepareConnect(static_cast<uint32_t>(m_webSocket.port()));
  return m_webSocket.Open(m_remote);
}

int CKoAudioWebSocket::SendData(const char* data, int len) {
  if (len <= 0) return 0;
  if (!IsConnected()) {
    QV_LOG_INFO("websocket not ready");
    return 0;
  }
  uint16_t type = 0;
  // Reads the message type as a big-endian number: bytes 0x00 0xCA give 202.
  if (len >= 2) type = static_cast<uint16_t>(static_cast<uint8_t>(data[0]) << 8 | static_cast<uint8_t>(data[1]));
  // Data marked as media may be dropped when the queue is full; other messages are queued
  // regardless of the backlog.
  const bool media = qvIsRtpRtcpPacket(reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(len)) ||
                     type == kQvPduAudioRtpData;
  const int result = m_webSocket.SendMessage(data, static_cast<size_t>(len), media);
  CountSent(data, len, result);
  return result;
}

void CKoAudioWebSocket::OnMediaWebSocketOpen() {
  OnConnect();
}

void CKoAudioWebSocket::OnMediaWebSocketMessage(QvByteBuffer& buffer) {
  if (buffer.Length() <= 1) return;
  OnReceiveData(buffer);
}

void CKoAudioWebSocket::OnMediaWebSocketClosed(int reason) {
  // A connection already marked disconnected has had its end handled, so a late close is not
  // reported again.
  if (m_state != kDisconnected) OnClosed(reason);
}
