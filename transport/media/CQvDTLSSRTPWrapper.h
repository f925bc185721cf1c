// DTLS-SRTP (RFC 5764) on one UDP media socket: runs the DTLS handshake
// through its CDtlsSrtpHelper, then exports the SRTP keys, keys one SRTP
// session for sending and one for receiving, protects outgoing RTP and RTCP,
// unprotects incoming SRTP and SRTCP, and carries media-server messages as
// DTLS application data. The socket hears of the finished handshake only
// when both sessions are keyed; every failure (handshake, close, no SRTP
// profile, no keys, a run of replayed packets) is reported to it as a failed
// connection, and nothing is ever sent in clear.
//
// Threading: construct, use and destroy a wrapper on one QvThread (the
// socket's network thread). The sink may delete the wrapper from OnDTLSFailed
// and OnDTLSConnect, and from OnDTLSReceiveData.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "transport/media/CDTLSInterface.h"
#include "transport/media/CDtlsSrtpHelper.h"
#include "transport/media/CQnSrtpSession.h"

class QvAsyncPacketSocket;
class QvSocketAddress;

// RFC 5764 keying material: client key, server key, client salt, server salt.
inline constexpr size_t kDtlsSrtpKeyingMaterial = 60;
// The DTLS client's keys from the material: send = client key and salt,
// receive = server key and salt (each CQnSrtpSession::kKeyLength bytes).
void SplitDtlsSrtpKeyingMaterial(const unsigned char* material, unsigned char* send_key, unsigned char* receive_key);

class CQvDTLSSRTPWrapper : private IDtlsSrtpHelperOwner {
 public:
  // sink must outlive the wrapper; fingerprint: "<algorithm> <hex pairs>".
  CQvDTLSSRTPWrapper(CDTLSInterface* sink, const std::string& fingerprint);
  ~CQvDTLSSRTPWrapper();
  CQvDTLSSRTPWrapper(const CQvDTLSSRTPWrapper&) = delete;
  CQvDTLSSRTPWrapper& operator=(const CQvDTLSSRTPWrapper&) = delete;

  // Prepares DTLS with the fingerprint and starts the handshake; false when
  // the fingerprint is malformed or DTLS could not start (nothing was sent).
  bool EnableDtlsSrtp();
  // One datagram received on the socket.
  void OnReceiveData(QvAsyncPacketSocket* socket, const char* data, size_t length, const QvSocketAddress& from);
  // RTP or RTCP, protected and sent beside DTLS: 0 when sent, -1 when
  // refused (not open, or the send session cannot protect it, as a packet
  // whose index was protected before); nothing is sent then.
  int SendAudioRTPRtcp(const unsigned char* data, size_t length);
  // A media-server message as DTLS application data: length, or -1.
  int SendPDU(const unsigned char* data, size_t length);

  CDtlsSrtpHelper* helper() const { return helper_.get(); }

 private:
  // IDtlsSrtpHelperOwner
  void SendData(const char* data, size_t length) override;
  void OnReceiveData(QvByteBuffer& buffer) override;
  void OnReceivePDU(QvByteBuffer& buffer) override;
  void OnReceiveRTP(QvByteBuffer& buffer) override;
  void OnHandshakeComplete() override;
  void OnDtlsClosed(bool was_open, int error) override;

  // Keys both sessions; false with the reason when they cannot be keyed.
  bool InitSrtpSession(QvDtlsFailure* failure);
  int SendAudio(const unsigned char* data, size_t length, bool rtcp);
  void ReceiveAudio(QvByteBuffer& buffer, bool rtcp);
  // Closes DTLS and tells the sink; the sink may delete the wrapper.
  void Fail(QvDtlsFailure reason);

  CQnSrtpSession send_session_;
  CQnSrtpSession recv_session_;
  std::unique_ptr<CDtlsSrtpHelper> helper_;
  CDTLSInterface* sink_;
  bool srtp_initialised_ = false;
  bool replay_run_ = false;  // set by the receive session's replay report
  std::string fingerprint_;
};
