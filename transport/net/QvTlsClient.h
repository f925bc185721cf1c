// The client side of one TLS connection, independent of any socket: cipher
// text goes in with FeedCiphertext and comes out with TakeCiphertext; the
// socket moves it. Certificates are checked against the system's default
// trust store (OpenSSL's default paths, so SSL_CERT_FILE / SSL_CERT_DIR apply)
// and the host name (or IP literal) given here; the server name is sent for
// host names. Each certificate of the chain also goes to the process-wide
// VerifyCert callback, whose false refuses it and whose true never overrides
// a failure found by the checks above. With bad certificates ignored, none of
// these checks runs.
//
// Threading: one QvTlsClient is used from one thread at a time.
// SetVerifyCertCallback may be called from any thread; it applies to
// handshakes that verify afterwards.
#pragma once

#include <cstddef>
#include <string>

#include <openssl/types.h>

// Answers whether a certificate of a server's chain is acceptable.
using QvVerifyCertCallback = bool (*)(X509* certificate);

class QvTlsClient {
 public:
  enum class Status { kWantIo, kDone, kFailed };

  // Installs the callback every later verification consults (null: none).
  static void SetVerifyCertCallback(QvVerifyCertCallback callback);

  QvTlsClient(const std::string& host, bool ignore_bad_cert);
  ~QvTlsClient();
  QvTlsClient(const QvTlsClient&) = delete;
  QvTlsClient& operator=(const QvTlsClient&) = delete;

  // Drives the handshake; after kWantIo move cipher text both ways and call
  // again. kFailed sets error().
  Status Handshake();
  void FeedCiphertext(const char* data, size_t length);
  // Appends the cipher text waiting to be sent to *out.
  void TakeCiphertext(std::string* out);

  // After the handshake: encrypts all of data (its cipher text then waits
  // for TakeCiphertext). False on a failure (error()).
  bool Write(const void* data, size_t length);
  // Decrypts what the fed cipher text holds, appending it to *out. False
  // when the connection failed (error()); true with *closed set when the peer
  // ended the TLS session.
  bool Read(std::string* out, bool* closed);

  // A QvAsyncSocket error: kQvSocketErrCertificate or kQvSocketErrProtocol.
  int error() const { return error_; }
  const std::string& error_text() const { return error_text_; }

 private:
  void Fail(int error);

  SSL* ssl_ = nullptr;
  BIO* network_in_ = nullptr;   // cipher text from the peer, owned by ssl_
  BIO* network_out_ = nullptr;  // cipher text for the peer, owned by ssl_
  int error_ = 0;
  std::string error_text_;
};
