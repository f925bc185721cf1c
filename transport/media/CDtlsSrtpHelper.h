// The handshake side of DTLS-SRTP (RFC 5764) on one UDP media socket: the
// DTLS client (QvDtlsClient) and its state. A helper given a fingerprint
// runs DTLS with that digest or stays closed: an empty or unknown algorithm,
// a fingerprint that does not parse, or a failed set-up leave it closed, and
// only a helper whose fingerprint was accepted starts a handshake. Once open,
// media-server messages travel as DTLS application data, while SRTP and
// SRTCP go beside the DTLS records; a media-server message that arrives in
// clear is dropped.
//
// Threading: construct, use and destroy a helper on one QvThread (the
// socket's); the owner is called there.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "transport/net/QvDtlsClient.h"
#include "transport/session/QvByteBuffer.h"

class QvThread;

// What the helper asks of the DTLS-SRTP wrapper that owns it.
class IDtlsSrtpHelperOwner {
 public:
  // One datagram to the socket as it is.
  virtual void SendData(const char* data, size_t length) = 0;
  // A datagram while not doing DTLS (before Init).
  virtual void OnReceiveData(QvByteBuffer& buffer) = 0;
  // One record of DTLS application data.
  virtual void OnReceivePDU(QvByteBuffer& buffer) = 0;
  // An SRTP or SRTCP packet received beside DTLS.
  virtual void OnReceiveRTP(QvByteBuffer& buffer) = 0;
  virtual void OnHandshakeComplete() = 0;
  // The handshake failed (was_open false) or the open channel ended.
  virtual void OnDtlsClosed(bool was_open, int error) = 0;

 protected:
  ~IDtlsSrtpHelperOwner() = default;
};

class CDtlsSrtpHelper {
 public:
  enum DtlsState { kNone = 0, kOffered = 1, kAccepted = 2, kStarted = 3, kOpen = 4, kClosed = 5 };
  // SendPacket flag: the packet is SRTP or SRTCP already and goes beside DTLS.
  static constexpr int kBypass = 1;
  // Application data is read a whole record at a time: a record carries up
  // to this many bytes.
  static constexpr size_t kMaxPdu = QvDtlsClient::kMaxRecordData;

  // owner must outlive the helper; the calling thread becomes the worker thread.
  explicit CDtlsSrtpHelper(IDtlsSrtpHelperOwner* owner);
  CDtlsSrtpHelper(const CDtlsSrtpHelper&) = delete;
  CDtlsSrtpHelper& operator=(const CDtlsSrtpHelper&) = delete;

  // Offers SRTP_AES128_CM_SHA1_80 and applies the server's fingerprint
  // (algorithm such as "sha-256", digest as colon-separated hex pairs): the
  // helper is then accepted, or closed.
  void Init(const std::string& algorithm, const std::string& fingerprint);
  bool SetSrtpCryptoSuites(const std::vector<int>& suites);
  // An empty algorithm is refused (and closes the helper): a helper given a
  // fingerprint never falls back to datagrams in clear.
  bool SetRemoteFingerprint(const std::string& algorithm, const unsigned char* digest, size_t length);
  // Starts the handshake of an accepted helper; false in any other state.
  bool MaybeStartDtls();
  // The number of bytes written into DTLS, 0 when handed to the socket
  // directly (bypass), -1 when refused.
  int SendPacket(const unsigned char* data, size_t length, int flags);
  // One datagram received on the socket (the buffer's unread bytes).
  void OnReadPacket(QvByteBuffer& buffer);
  // Passes a datagram that is a whole number of DTLS records to DTLS.
  bool HandleDtlsPacket(const char* data, size_t length);
  // The negotiated SRTP profile; false unless open.
  bool GetSrtpCryptoSuites(int* suite) const;
  bool ExportKeyingMaterial(const std::string& label, unsigned char* out, size_t length) const;
  // Ends DTLS here: later sends are refused and datagrams dropped.
  void Close() { dtls_state_ = kClosed; }
  DtlsState dtls_state() const { return static_cast<DtlsState>(dtls_state_); }

  // RFC 4572 fingerprint text into digest bytes: a known algorithm and 1 to
  // 64 hex pairs separated by ":". False otherwise.
  static bool ParseFingerprint(const std::string& algorithm, const std::string& text, std::vector<unsigned char>* digest);

 private:
  bool SetupDtls();
  void OnDtlsEvent(int events, int error);

  QvThread* worker_thread_;
  IDtlsSrtpHelperOwner* owner_;
  std::unique_ptr<QvDtlsClient> dtls_;
  std::vector<int> srtp_ciphers_;
  int dtls_state_ = kNone;
  std::vector<unsigned char> remote_fingerprint_value_;
  std::string remote_fingerprint_algorithm_;
};
