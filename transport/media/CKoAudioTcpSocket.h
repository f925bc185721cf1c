// The stream connection of an audio session ("TCP", connection type bit
// 0x02): TLS over TCP, directly or through the join parameters' proxy, each
// message behind its length as a 16-bit big-endian number (so no message
// above 65,535 bytes is sent).
//
// Threading: as CKoAudioSocket.
#pragma once

#include "transport/media/CKoAudioSocket.h"

class CKoAudioTcpSocket : public CKoAudioSocket {
 public:
  // The proxy tunnel's user agent.
  static constexpr const char* kProxyUserAgent = "quorvel";
  static constexpr int kSendBufferBytes = 4096;

  CKoAudioTcpSocket(IKoAudioSocketSink* sink, CQvTransportParam* param);
  ~CKoAudioTcpSocket() override;

  int SendData(const char* data, int len) override;

 protected:
  int ConnectSocket() override;

 private:
  int CreatePseudoTcpSocketAndConnect();
};
