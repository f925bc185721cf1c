// The web-socket connection of an audio session ("WSS", connection type bit
// 0x02), used in place of the TLS connection when the join parameters carry
// a web-socket URL: each media-server message, RTP or RTCP packet travels as
// one binary message of a CKoMediaWebSocket.
//
// Threading: as CKoAudioSocket.
#pragma once

#include "transport/media/CKoAudioSocket.h"
#include "transport/media/CKoMediaWebSocket.h"

class CKoAudioWebSocket : public CKoAudioSocket, private CKoMediaWebSocket::Owner {
 public:
  static constexpr const char* kUserAgent = "Quorvel-Audio";

  CKoAudioWebSocket(IKoAudioSocketSink* sink, CQvTransportParam* param);
  ~CKoAudioWebSocket() override;

  int SendData(const char* data, int len) override;
  void Disconnect() override;
  const CKoMediaWebSocket& web_socket() const { return m_webSocket; }

 protected:
  int ConnectSocket() override;

 private:
  // CKoMediaWebSocket::Owner
  void OnMediaWebSocketOpen() override;
  void OnMediaWebSocketMessage(QvByteBuffer& buffer) override;
  void OnMediaWebSocketClosed(int reason) override;

  CKoMediaWebSocket m_webSocket;
};
