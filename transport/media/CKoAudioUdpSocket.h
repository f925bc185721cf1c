// The UDP connection of an audio session ("UDP", connection type bit 0x01):
// the join request goes out as soon as the socket is bound, and with a
// fingerprint in the join parameters every message and media packet travels
// through DTLS-SRTP, never in clear. Only datagrams from the server address
// the socket sends to are taken.
//
// Threading: as CKoAudioSocket.
#pragma once

#include <memory>
#include <string>

#include "transport/media/CDTLSInterface.h"
#include "transport/media/CKoAudioSocket.h"

class CQvDTLSSRTPWrapper;

class CKoAudioUdpSocket : public CKoAudioSocket, private CDTLSInterface {
 public:
  CKoAudioUdpSocket(IKoAudioSocketSink* sink, CQvTransportParam* param);
  ~CKoAudioUdpSocket() override;

  int SendData(const char* data, int len) override;
  void Disconnect() override;
  // Datagrams that came from another address than the server's, dropped.
  uint32_t foreign_datagrams() const { return m_foreign; }

 protected:
  int ConnectSocket() override;

 private:
  bool CreateUdpSocket();
  int CreateUdpSocketAndConnect();
  int CreateUdpDTLSSocket(const std::string& fingerprint);
  void OnReadPacket(const char* data, size_t length, const QvSocketAddress& from);

  // CDTLSInterface
  void OnDTLSReceiveData(QvByteBuffer& buffer) override;
  int SendDTLSData(const char* data, int length) override;
  void OnDTLSConnect() override;
  void OnDTLSFailed(QvDtlsFailure reason) override;

  std::unique_ptr<CQvDTLSSRTPWrapper> m_dtls;
  uint32_t m_foreign = 0;
};
