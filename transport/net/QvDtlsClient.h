// The client side of one DTLS 1.2 connection over datagrams the caller moves:
// received datagrams go in with OnPacketReceived, and every datagram DTLS
// wants to send comes out through the send function given at construction.
// The client has no certificate of its own. It accepts the server only when
// the digest of the server's certificate under the configured algorithm
// equals the configured digest (whatever the certificate's chain says); no
// digest, no handshake. It offers the configured SRTP protection profiles
// (RFC 5764) and, once open, exports keying material for them. Lost
// handshake flights are sent again on a timer of the thread given, first
// after 50 ms, then after twice the last wait.
//
// Events (the handler given at construction; events and error as below):
// - kOpen: the handshake completed.
// - kRead: one record of application data waits for Read.
// - kClose(error): the connection ended: 0 when the server closed it in
//   order, else kQvSocketErrCertificate (the server's certificate did not
//   match), kQvSocketErrProtocol (a DTLS alert or failure) or ETIMEDOUT (no
//   answer to the retransmitted flights). No event follows.
// The handler may destroy the client.
//
// Threading: a client belongs to the QvThread given; call it there only.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <openssl/types.h>

#include "transport/net/QvThread.h"

class QvDtlsClient : public QvMessageHandler {
 public:
  enum EventBits { kOpen = 1, kRead = 2, kClose = 8 };
  enum class State { kInit, kConnecting, kOpen, kClosed };

  using SendDatagram = std::function<void(const char* data, size_t length)>;
  using EventHandler = std::function<void(int events, int error)>;

  // SRTP protection profiles of RFC 5764.
  static constexpr int kSrtpAes128CmSha1_80 = 1;
  static constexpr int kSrtpAes128CmSha1_32 = 2;
  // The most application data one record carries (2^14 bytes), and the most
  // its protection may add (RFC 6347 keeps TLS 1.2's 2,048), besides the
  // 13-byte record header.
  static constexpr size_t kMaxRecordData = 16384;
  static constexpr size_t kMaxRecordExpansion = 2048;
  static constexpr size_t kRecordHeader = 13;
  // Datagrams waiting to be read by DTLS are held up to this many bytes:
  // room for one datagram that carries the largest record.
  static constexpr size_t kReceiveRoom = kMaxRecordData + kMaxRecordExpansion + kRecordHeader;

  // thread must outlive the client.
  QvDtlsClient(QvThread* thread, SendDatagram send, EventHandler on_event);
  ~QvDtlsClient() override;
  QvDtlsClient(const QvDtlsClient&) = delete;
  QvDtlsClient& operator=(const QvDtlsClient&) = delete;

  // algorithm: "sha-1", "sha-224", "sha-256", "sha-384" or "sha-512"; false
  // for another name or a digest of another length than the algorithm's.
  bool SetPeerCertificateDigest(const std::string& algorithm, const unsigned char* digest, size_t length);
  // False for an empty list or a profile not known here.
  bool SetDtlsSrtpCryptoSuites(const std::vector<int>& suites);
  // Starts the handshake (its first flight is sent at once): 0, or -1 when
  // no peer digest is set, the client was started before, or DTLS could not
  // be set up.
  int StartSSL();
  State GetState() const { return state_; }

  // One received datagram; false when the receive room lacks space for it.
  bool OnPacketReceived(const char* data, size_t length);
  // Copies up to length bytes of the waiting record into buffer (the rest of
  // a longer record stays for the next Read, so a reader that takes records
  // whole gives room for kMaxRecordData). False when nothing waits.
  bool Read(char* buffer, size_t length, size_t* read);
  // Sends data as one record; false unless open.
  bool WriteAll(const void* data, size_t length);
  // The negotiated SRTP profile; false unless open with a profile selected.
  bool GetDtlsSrtpCryptoSuite(int* suite) const;
  // RFC 5705 keying material without context; false unless open.
  bool ExportKeyingMaterial(const std::string& label, unsigned char* out, size_t length) const;
  // The OpenSSL name of an SRTP profile, or "" when unknown.
  static std::string SrtpProfileName(int suite);
  // The certificate check of every DTLS client: the server's certificate
  // against the digest of the client whose handshake asks. 1 when it matches.
  static int VerifyByDigest(X509_STORE_CTX* store);

 private:
  friend struct QvDtlsBio;

  void OnMessage(QvMessage& msg) override;
  // Moves the handshake or the reading on after new input or a timeout.
  // False when an event handler destroyed the client.
  bool Drive();
  void ArmTimer();
  // Fires events; false when the handler destroyed the client.
  bool Fire(int events, int error);
  bool Fail(int error);
  int BioWrite(const char* data, int length);
  int BioRead(char* data, int length);

  QvThread* thread_;
  SendDatagram send_;
  EventHandler on_event_;
  State state_ = State::kInit;
  SSL* ssl_ = nullptr;
  std::string digest_algorithm_;
  std::vector<unsigned char> digest_;
  std::vector<int> srtp_suites_;
  std::deque<std::string> incoming_;  // datagrams for DTLS to read
  size_t incoming_bytes_ = 0;
  std::deque<std::string> records_;  // application data for Read
  std::shared_ptr<char> alive_ = std::make_shared<char>();
};
