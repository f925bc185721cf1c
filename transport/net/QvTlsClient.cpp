#include "transport/net/QvTlsClient.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <atomic>

#include "transport/net/QvAsyncSocket.h"
#include "transport/net/QvLogSink.h"
#include "transport/net/QvSocketAddress.h"

namespace {

std::atomic<QvVerifyCertCallback> g_verify_cert{nullptr};

// The network thread and the HTTP workers may still be inside TLS while the
// process exits, and OpenSSL's own clean-up at exit would free what they use.
// Ask for none; this runs when the library is loaded, before its first TLS use.
[[maybe_unused]] const bool g_without_exit_cleanup = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// Every certificate the chain check accepts also passes the VerifyCert
// callback; its refusal fails the verification, its consent changes nothing.
int VerifyPeer(int preverified, X509_STORE_CTX* store) {
  if (!preverified) return 0;
  QvVerifyCertCallback callback = g_verify_cert.load();
  if (callback && !callback(X509_STORE_CTX_get_current_cert(store))) {
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
  return 1;
}

// One client context for the process: loading the trust store is costly.
SSL_CTX* ClientContext() {
  static SSL_CTX* context = [] {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) QV_NET_LOG(kError, "no default trust store");
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, VerifyPeer);
    return ctx;
  }();
  return context;
}

std::string OpenSslErrors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text;
}

}  // namespace

void QvTlsClient::SetVerifyCertCallback(QvVerifyCertCallback callback) {
  g_verify_cert.store(callback);
}

QvTlsClient::QvTlsClient(const std::string& host, bool ignore_bad_cert) {
  ssl_ = SSL_new(ClientContext());
  network_in_ = BIO_new(BIO_s_mem());
  network_out_ = BIO_new(BIO_s_mem());
  SSL_set_bio(ssl_, network_in_, network_out_);
  SSL_set_connect_state(ssl_);
  boost::asio::ip::address ip;
  bool literal = QvSocketAddress::IPFromString(host, &ip);
  if (!literal) SSL_set_tlsext_host_name(ssl_, host.c_str());
  if (ignore_bad_cert) {
    // The chain is still built under VERIFY_NONE; accept every step of it
    // without consulting VerifyCert.
    SSL_set_verify(ssl_, SSL_VERIFY_NONE, [](int, X509_STORE_CTX*) { return 1; });
  } else if (literal) {
    // The address bytes, not its text: an IPv6 zone ("%lo") makes the text
    // unparsable for OpenSSL, which would then check no identity at all.
    auto expect_ip = [this](const auto& bytes) {
      X509_VERIFY_PARAM_set1_ip(SSL_get0_param(ssl_), bytes.data(), bytes.size());
    };
    ip.is_v4() ? expect_ip(ip.to_v4().to_bytes()) : expect_ip(ip.to_v6().to_bytes());
  } else {
    SSL_set1_host(ssl_, host.c_str());
  }
}

QvTlsClient::~QvTlsClient() {
  SSL_free(ssl_);
}

void QvTlsClient::Fail(int error) {
  long verify = SSL_get_verify_result(ssl_);
  if (verify != X509_V_OK) {
    error_ = kQvSocketErrCertificate;
    error_text_ = X509_verify_cert_error_string(verify);
  } else {
    error_ = error;
    error_text_ = OpenSslErrors();
  }
  ERR_clear_error();
}

QvTlsClient::Status QvTlsClient::Handshake() {
  ERR_clear_error();
  int result = SSL_do_handshake(ssl_);
  if (result == 1) return Status::kDone;
  int code = SSL_get_error(ssl_, result);
  if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) return Status::kWantIo;
  Fail(kQvSocketErrProtocol);
  return Status::kFailed;
}

void QvTlsClient::FeedCiphertext(const char* data, size_t length) {
  BIO_write(network_in_, data, static_cast<int>(length));
}

void QvTlsClient::TakeCiphertext(std::string* out) {
  char* data = nullptr;
  long length = BIO_get_mem_data(network_out_, &data);
  if (length <= 0) return;
  out->append(data, static_cast<size_t>(length));
  (void)BIO_reset(network_out_);
}

bool QvTlsClient::Write(const void* data, size_t length) {
  ERR_clear_error();
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    size_t written = 0;
    if (SSL_write_ex(ssl_, bytes, length, &written) != 1) {
      Fail(kQvSocketErrProtocol);
      return false;
    }
    bytes += written;
    length -= written;
  }
  return true;
}

bool QvTlsClient::Read(std::string* out, bool* closed) {
  *closed = false;
  ERR_clear_error();
  constexpr size_t kChunk = 16 * 1024;  // one TLS record at most
  for (;;) {
    // Decrypt straight into the caller's buffer.
    size_t used = out->size(), read = 0;
    out->resize(used + kChunk);
    int ok = SSL_read_ex(ssl_, out->data() + used, kChunk, &read);
    out->resize(used + read);
    if (ok == 1) continue;
    switch (SSL_get_error(ssl_, 0)) {
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        return true;
      case SSL_ERROR_ZERO_RETURN:
        *closed = true;
        return true;
      default:
        Fail(kQvSocketErrProtocol);
        return false;
    }
  }
}
