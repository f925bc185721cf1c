// The media socket's side of DTLS-SRTP: what the DTLS-SRTP wrapper asks of
// the UDP socket it runs on.
//
// Threading: every call comes on the socket's network thread.
#pragma once

#include "transport/session/QvByteBuffer.h"

// Why a DTLS-SRTP channel cannot carry media.
enum class QvDtlsFailure {
  kHandshake = 1,     // the handshake failed: no answer, an alert, or a server certificate that does not match
  kClosed = 2,        // the open channel ended: an alert or the server's close
  kNoSrtpProfile = 3, // the server selected no SRTP profile
  kKeyExport = 4,     // the SRTP keys could not be exported or set
  kReplay = 5,        // received packets keep failing the replay check: the server restarted its stream
};

class CDTLSInterface {
 public:
  // A received message in clear: a media-server message, or RTP or RTCP
  // after SRTP; the buffer is valid for the call.
  virtual void OnDTLSReceiveData(QvByteBuffer& buffer) = 0;
  // Sends one datagram as it is.
  virtual int SendDTLSData(const char* data, int length) = 0;
  // The handshake completed and both SRTP sessions are keyed.
  virtual void OnDTLSConnect() = 0;
  // The channel cannot carry media (any more): the socket must reconnect,
  // with a new handshake and new keys. Nothing was or will be sent in clear.
  // The socket may delete the wrapper here.
  virtual void OnDTLSFailed(QvDtlsFailure reason) = 0;

 protected:
  ~CDTLSInterface() = default;
};
