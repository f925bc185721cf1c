/*
 * Runs the client side of a DTLS handshake and its records through OpenSSL, with an in-memory BIO
 * in place of a socket. StartSSL builds the SSL object and sends the first flight; after that
 * OnPacketReceived queues a datagram and calls Drive, which finishes the handshake and then turns
 * records into entries for Read. While connecting, a thread message set by ArmTimer leads
 * OnMessage to resend a lost flight. A digest has to be set before StartSSL. Events leave through
 * Fire, and code that gets false from it returns without touching a member, because the client is
 * gone.
 */
#include "transport/net/QvDtlsClient.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/srtp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>

#include "transport/net/QvAsyncSocket.h"
#include "transport/net/QvLogSink.h"

namespace {

constexpr uint32_t kRetransmitMessage = 1;
constexpr unsigned kFirstTimeoutUs = 50'000;
constexpr unsigned kLongestTimeoutUs = 60'000'000;
// Handshake flights are cut to fit this datagram size.
constexpr long kLinkMtu = 1200;

// The match is case-sensitive: "sha-256" is found, "SHA-256" gives null.
const EVP_MD* DigestByName(const std::string& name) {
  struct Entry {
    const char* name;
    const EVP_MD* (*md)();
  };
  static const Entry kDigests[] = {
      {"sha-1", EVP_sha1}, {"sha-224", EVP_sha224}, {"sha-256", EVP_sha256},
      {"sha-384", EVP_sha384}, {"sha-512", EVP_sha512},
  };
  for (const Entry& entry : kDigests) {
    if (name == entry.name) return entry.md();
  }
  return nullptr;
}

int ClientIndex() {
  // Allocated once for the process; StartSSL stores the client in this slot and VerifyByDigest
  // reads it back from the same one.
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// The first wait is 50 ms; each retransmission doubles it.
unsigned int RetransmitTimeout(SSL*, unsigned int last_us) {
  // Waits run 50 ms, 100 ms, 200 ms and so on up to 51.2 s, then stay at 60 s. The cap also keeps
  // the doubling far from overflow.
  return last_us == 0 ? kFirstTimeoutUs : std::min(last_us * 2, kLongestTimeoutUs);
}

// One context for every DTLS client of the process.
SSL_CTX* DtlsContext() {
  // Built on the first call and kept for the process. A failed creation is kept too, so later
  // StartSSL calls then return -1.
  static SSL_CTX* context = [] {
    SSL_CTX* ctx = SSL_CTX_new(DTLS_client_method());
    if (!ctx) return ctx;
    SSL_CTX_set_max_proto_version(ctx, DTLS1_2_VERSION);
    // The server's certificate counts by its digest alone; a chain is not looked at.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    // Replaces OpenSSL's whole chain check; with SSL_VERIFY_PEER set, a 0 from it ends the
    // handshake.
    SSL_CTX_set_cert_verify_callback(
        ctx, [](X509_STORE_CTX* store, void*) { return QvDtlsClient::VerifyByDigest(store); }, nullptr);
    // The link's datagram size is set, not asked of the datagram layer.
    SSL_CTX_set_options(ctx, SSL_OP_NO_QUERY_MTU);
    return ctx;
  }();
  return context;
}

}  // namespace

// The datagram layer below DTLS: every write is one datagram for the send
// function, every read takes one received datagram.
struct QvDtlsBio {
  static BIO_METHOD* Method() {
    static BIO_METHOD* method = [] {
      BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "qv datagrams");
      BIO_meth_set_write(m, &Write);
      BIO_meth_set_read(m, &Read);
      BIO_meth_set_ctrl(m, &Ctrl);
      BIO_meth_set_create(m, [](BIO* bio) {
        // OpenSSL refuses to read or write a BIO that is not marked as initialised.
        BIO_set_init(bio, 1);
        return 1;
      });
      return m;
    }();
    return method;
  }
  static QvDtlsClient* Client(BIO* bio) { return static_cast<QvDtlsClient*>(BIO_get_data(bio)); }
  static int Write(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    return Client(bio)->BioWrite(data, length);
  }
  static int Read(BIO* bio, char* data, int length) {
    BIO_clear_retry_flags(bio);
    const int read = Client(bio)->BioRead(data, length);
    // The retry flag turns an empty queue into SSL_ERROR_WANT_READ. Without it SSL_get_error would
    // report a failure and Drive would close the connection.
    if (read < 0) BIO_set_retry_read(bio);
    return read;
  }
  static long Ctrl(BIO* bio, int command, long, void*) {
    switch (command) {
      case BIO_CTRL_FLUSH:
        // The handshake flushes after writing a flight and does not go on unless this succeeds.
        // Nothing is buffered here, so there is nothing to do.
        return 1;
      case BIO_CTRL_PENDING:
        return static_cast<long>(Client(bio)->incoming_bytes_);
      default:
        return 0;
    }
  }
};

QvDtlsClient::QvDtlsClient(QvThread* thread, SendDatagram send, EventHandler on_event)
    : thread_(thread), send_(std::move(send)), on_event_(std::move(on_event)) {}

QvDtlsClient::~QvDtlsClient() {
  // Frees the BIO as well, which SSL_set_bio handed over; a null ssl_ is fine.
  SSL_free(ssl_);
}

bool QvDtlsClient::SetPeerCertificateDigest(const std::string& algorithm, const unsigned char* digest,
                                            size_t length) {
  const EVP_MD* md = DigestByName(algorithm);
  // Checked before anything is stored, so a refused call leaves the earlier digest in place.
  // "sha-256", for example, needs exactly 32 bytes.
  if (!md || !digest || length != static_cast<size_t>(EVP_MD_get_size(md))) return false;
  digest_algorithm_ = algorithm;
  digest_.assign(digest, digest + length);
  return true;
}

std::string QvDtlsClient::SrtpProfileName(int suite) {
  switch (suite) {
    case kSrtpAes128CmSha1_80:
      return "SRTP_AES128_CM_SHA1_80";
    case kSrtpAes128CmSha1_32:
      return "SRTP_AES128_CM_SHA1_32";
    default:
      return "";
  }
}

bool QvDtlsClient::SetDtlsSrtpCryptoSuites(const std::vector<int>& suites) {
  if (suites.empty()) return false;
  // The whole list is checked before it replaces the old one. StartSSL reads it once, so a later
  // change does not reach a running handshake.
  for (int suite : suites) {
    if (SrtpProfileName(suite).empty()) return false;
  }
  srtp_suites_ = suites;
  return true;
}

int QvDtlsClient::StartSSL() {
  if (state_ != State::kInit || digest_.empty() || !DtlsContext()) return -1;
  ssl_ = SSL_new(DtlsContext());
  BIO* bio = BIO_new(QvDtlsBio::Method());
  if (!ssl_ || !bio) {
    BIO_free(bio);
    return -1;
  }
  // Must precede the handshake, whose reads and writes find the client through this pointer.
  BIO_set_data(bio, this);
  SSL_set_bio(ssl_, bio, bio);
  SSL_set_ex_data(ssl_, ClientIndex(), this);
  SSL_set_connect_state(ssl_);
  DTLS_set_link_mtu(ssl_, kLinkMtu);
  DTLS_set_timer_cb(ssl_, &RetransmitTimeout);
  std::string profiles;
  // Joins the names in list order, so {1, 2} becomes
  // "SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32".
  for (int suite : srtp_suites_) profiles += (profiles.empty() ? "" : ":") + SrtpProfileName(suite);
  // SSL_set_tlsext_use_srtp answers 0 on success.
  if (!profiles.empty() && SSL_set_tlsext_use_srtp(ssl_, profiles.c_str()) != 0) return -1;
  // SSL_get_error also looks at the thread's error queue, where a stale entry would make a plain
  // wait look like a failure.
  ERR_clear_error();
  const int result = SSL_do_handshake(ssl_);  // sends the first flight
  const int code = SSL_get_error(ssl_, result);
  // Waiting for the server's answer is the good outcome here; anything else means the handshake
  // broke off.
  if (code != SSL_ERROR_WANT_READ && code != SSL_ERROR_WANT_WRITE) {
    QV_NET_LOG(kError, "DTLS handshake could not start, error=%d", code);
    ERR_clear_error();
    state_ = State::kClosed;
    return -1;
  }
  state_ = State::kConnecting;
  ArmTimer();
  return 0;
}

bool QvDtlsClient::OnPacketReceived(const char* data, size_t length) {
  // With 1,000 bytes waiting, the room of 18,445 takes a datagram of at most 17,445.
  if (incoming_bytes_ + length > kReceiveRoom) return false;
  incoming_.emplace_back(data, length);
  incoming_bytes_ += length;
  // A handler may destroy the client in here, so nothing below touches a member. Outside
  // kConnecting and kOpen the datagram just stays queued.
  Drive();
  return true;
}

bool QvDtlsClient::Drive() {
  if (state_ == State::kConnecting) {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    if (result != 1) {
      const int code = SSL_get_error(ssl_, result);
      if (code == SSL_ERROR_WANT_READ || code == SSL_ERROR_WANT_WRITE) {
        // The handshake may have sent a new flight, which has its own timeout.
        ArmTimer();
        return true;
      }
      // VerifyByDigest leaves its error in the store, and OpenSSL copies it into this result; that
      // tells a wrong certificate from other failures.
      const bool rejected = SSL_get_verify_result(ssl_) != X509_V_OK;
      QV_NET_LOG(kError, "DTLS handshake failed%s", rejected ? ": the server's certificate does not match" : "");
      ERR_clear_error();
      return Fail(rejected ? kQvSocketErrCertificate : kQvSocketErrProtocol);
    }
    state_ = State::kOpen;
    thread_->Clear(this);
    if (!Fire(kOpen, 0)) return false;
  }
  // Runs right after the handshake too, since application data may already be queued. The state is
  // tested again because a handler can feed in a datagram that closes the connection.
  while (state_ == State::kOpen) {
    // Large enough for any record, so one read takes a record whole.
    std::string record(kMaxRecordData, '\0');
    size_t read = 0;
    ERR_clear_error();
    if (SSL_read_ex(ssl_, record.data(), record.size(), &read) == 1) {
      record.resize(read);
      records_.push_back(std::move(record));
      if (!Fire(kRead, 0)) return false;
      continue;
    }
    switch (SSL_get_error(ssl_, 0)) {
      case SSL_ERROR_WANT_READ:
      case SSL_ERROR_WANT_WRITE:
        return true;
      case SSL_ERROR_ZERO_RETURN:
        return Fail(0);
      default:
        ERR_clear_error();
        return Fail(kQvSocketErrProtocol);
    }
  }
  return true;
}

void QvDtlsClient::ArmTimer() {
  // Leaves at most one retransmit message pending.
  thread_->Clear(this, kRetransmitMessage);
  timeval left{};
  if (DTLSv1_get_timeout(ssl_, &left) != 1) return;
  // Rounded up, so 49,100 us becomes 50 ms. Rounding down would wake before the timeout is due,
  // when DTLSv1_handle_timeout does nothing.
  const long ms = left.tv_sec * 1000 + (left.tv_usec + 999) / 1000;
  thread_->PostDelayed(static_cast<int>(ms), this, kRetransmitMessage);
}

void QvDtlsClient::OnMessage(QvMessage& msg) {
  if (msg.message_id != kRetransmitMessage || state_ != State::kConnecting) return;
  ERR_clear_error();
  if (DTLSv1_handle_timeout(ssl_) < 0) {
    ERR_clear_error();
    QV_NET_LOG(kError, "DTLS server did not answer the retransmitted handshake");
    Fail(ETIMEDOUT);
    return;
  }
  ArmTimer();
}

bool QvDtlsClient::Fire(int events, int error) {
  // alive_ holds the one strong reference and dies with the client, so an expired pointer means
  // the handler destroyed it.
  const std::weak_ptr<char> alive = alive_;
  EventHandler handler = on_event_;  // the handler may destroy the client and with it on_event_
  if (handler) handler(events, error);
  return !alive.expired();
}

bool QvDtlsClient::Fail(int error) {
  // Closed before the event, so Drive and OnMessage do nothing more, even when called from the
  // handler. Clear also has to come before Fire, which may end the client.
  state_ = State::kClosed;
  thread_->Clear(this);
  return Fire(kClose, error);
}

int QvDtlsClient::BioWrite(const char* data, int length) {
  if (send_) send_(data, static_cast<size_t>(length));
  // Reports the full length whatever became of the datagram; a lost handshake flight is made good
  // by the timer.
  return length;
}

int QvDtlsClient::BioRead(char* data, int length) {
  if (incoming_.empty()) return -1;
  std::string datagram = std::move(incoming_.front());
  incoming_.pop_front();
  incoming_bytes_ -= datagram.size();
  // A datagram longer than DTLS asked for is cut, as the network would.
  const size_t copied = std::min(datagram.size(), static_cast<size_t>(length));
  std::copy_n(datagram.data(), copied, data);
  return static_cast<int>(copied);
}

bool QvDtlsClient::Read(char* buffer, size_t length, size_t* read) {
  // The state is not asked, so records that arrived before a close can still be read. A 1,000-byte
  // record read into 600 bytes gives 600, then 400; two records are not joined.
  if (records_.empty()) return false;
  std::string& record = records_.front();
  *read = std::min(length, record.size());
  std::copy_n(record.data(), *read, buffer);
  if (*read == record.size()) {
    records_.pop_front();
  } else {
    record.erase(0, *read);
  }
  return true;
}

bool QvDtlsClient::WriteAll(const void* data, size_t length) {
  if (state_ != State::kOpen) return false;
  ERR_clear_error();
  size_t written = 0;
  // DTLS does not split data over records: more than 16,384 bytes fails.
  const bool ok = SSL_write_ex(ssl_, data, length, &written) == 1 && written == length;
  ERR_clear_error();
  return ok;
}

bool QvDtlsClient::GetDtlsSrtpCryptoSuite(int* suite) const {
  if (state_ != State::kOpen) return false;
  const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(ssl_);
  if (!profile) return false;
  *suite = static_cast<int>(profile->id);
  return true;
}

bool QvDtlsClient::ExportKeyingMaterial(const std::string& label, unsigned char* out, size_t length) const {
  if (state_ != State::kOpen) return false;
  // The last 0 means no context, which in TLS 1.2 gives other bytes than an empty context would.
  return SSL_export_keying_material(ssl_, out, length, label.data(), label.size(), nullptr, 0, 0) == 1;
}

int QvDtlsClient::VerifyByDigest(X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  const auto* client = ssl ? static_cast<QvDtlsClient*>(SSL_get_ex_data(ssl, ClientIndex())) : nullptr;
  X509* certificate = X509_STORE_CTX_get0_cert(store);
  const EVP_MD* md = client ? DigestByName(client->digest_algorithm_) : nullptr;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The lengths are compared before the bytes, so CRYPTO_memcmp stays inside digest_. A missing
  // client, certificate or digest counts as no match.
  const bool match = certificate && md && !client->digest_.empty() &&
                     X509_digest(certificate, md, digest, &length) == 1 && length == client->digest_.size() &&
                     CRYPTO_memcmp(digest, client->digest_.data(), length) == 0;
  if (match) return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
  return 0;
}
