// The web-socket connection of a video session ("TCP" in log lines), with the
// connection type its creator gives (1040 command, 1060 data): each message
// travels as one binary message of a CKoMediaWebSocket.
//
// Threading: as CKoVideoSocket.
#pragma once

#include "transport/media/CKoMediaWebSocket.h"
#include "transport/media/CKoVideoSocket.h"

class CKoVideoWebSocket : public CKoVideoSocket, private CKoMediaWebSocket::Owner {
 public:
  static constexpr const char* kUserAgent = "Quorvel-Video";

  CKoVideoWebSocket(IKoVideoSocketCallback* callback, CQvTransportParam* param, uint16_t connection_type);
  ~CKoVideoWebSocket() override;

  void Disconnect() override;
  int Reconnect() override;
  int SendData(const char* data, int length) override;
  const CKoMediaWebSocket& web_socket() const { return m_webSocket; }

 protected:
  int ConnectSocket() override;

 private:
  // CKoMediaWebSocket::Owner
  void OnMediaWebSocketOpen() override;
  void OnMediaWebSocketMessage(QvByteBuffer& buffer) override;
  void OnMediaWebSocketClosed(int reason) override;
  void OnMediaWebSocketFrameWritten() override { ++m_sent_count; }

  CKoMediaWebSocket m_webSocket;
};
