// The DTLS-SRTP handshake of a media connection with the harness as the
// media server: a CQvDTLSSRTPWrapper on a thread of its own hands its
// datagrams to an OpenSSL DTLS 1.2 server that the harness drives through
// memory (DTLS-SRTP offered, a certificate made at start whose SHA-256
// fingerprint the wrapper is given), and the server's datagrams go back to
// the wrapper, changed as the input says.
//
// Input: records of an operation byte, a length byte and that many bytes:
//   0  the server's next datagram, as it is
//   1  the server's next datagram with the bytes XORed over its start
//   2  the server's next datagram cut to as many bytes as the first byte says
//   3  the bytes as a datagram of their own (a stray record, SRTP, SRTCP,
//      a media-server message in clear)
//   4  the server sends the bytes as DTLS application data (a media-server
//      message), once its handshake is done
//   5  the wrapper sends the bytes as a media-server message, and as audio
// Operation bytes 252-255 (otherwise 0-5 are the byte modulo 6) lose the
// server's next datagram, and the harness waits until the wrapper's resend
// timer sends its last flight again (at most three such waits an input: the
// wait doubles from 50 ms on each resend).
// Before each record, the server reads what the wrapper sent; after the last,
// the two exchange what is left until neither has more.
//
// Promise: nothing the wrapper sends is in clear: what it sends while audio
// is handed in (RTP, RTCP, or a media-server RTP data message of type 8 or 10
// carrying audio) is that audio protected with SRTP or SRTCP: with the keys
// the handshake gave the client, the media server reads it back as exactly
// the bytes handed in; everything else is a DTLS record (first byte 20-63).
// The wrapper reports the connection open at most once, and never after a
// failure.
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <srtp2/srtp.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/common/QvFuzzCheck.h"
#include "fuzz/transport/SelfSignedIdentity.h"
#include "transport/media/CDTLSInterface.h"
#include "transport/media/CQnSrtpSession.h"
#include "transport/media/CQvDTLSSRTPWrapper.h"
#include "transport/media/QvPacketClassify.h"
#include "transport/net/QvSocketAddress.h"
#include "transport/net/QvThread.h"
#include "transport/session/QvByteBuffer.h"

namespace {

// A DTLS server context with the harness's identity, offering DTLS-SRTP.
struct ServerContext {
  ServerContext() {
    // libsrtp starts once a process: through the wrapper's own guard.
    QV_FUZZ_CHECK(CQnSrtpSession::Init(), "libsrtp starts");
    context = SSL_CTX_new(DTLS_server_method());
    QV_FUZZ_CHECK(context && SSL_CTX_use_certificate(context, identity.certificate) == 1 &&
                      SSL_CTX_use_PrivateKey(context, identity.key) == 1 &&
                      SSL_CTX_set_tlsext_use_srtp(context, "SRTP_AES128_CM_SHA1_80") == 0,
                  "the DTLS server is set up");
  }
  qvfuzz::SelfSignedIdentity identity;
  SSL_CTX* context;
};

// The media server: one DTLS server connection over memory.
class Server {
 public:
  explicit Server(SSL_CTX* context) : ssl_(SSL_new(context)) {
    in_ = BIO_new(BIO_s_mem());
    out_ = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(in_, -1);
    BIO_set_mem_eof_return(out_, -1);
    SSL_set_bio(ssl_, in_, out_);
    SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
    SSL_set_mtu(ssl_, 1200);
    SSL_set_accept_state(ssl_);
  }
  ~Server() {
    if (srtp_) srtp_dealloc(srtp_);
    SSL_free(ssl_);
  }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // A datagram from the wrapper; the server's answers queue as datagrams.
  void Read(const std::string& datagram) {
    BIO_write(in_, datagram.data(), static_cast<int>(datagram.size()));
    if (!SSL_is_init_finished(ssl_)) {
      SSL_do_handshake(ssl_);
    } else {
      char data[2048];
      while (SSL_read(ssl_, data, sizeof data) > 0) {
      }
    }
    Collect();
  }
  void Write(const std::string& message) {
    if (!SSL_is_init_finished(ssl_) || message.empty()) return;
    SSL_write(ssl_, message.data(), static_cast<int>(message.size()));
    Collect();
  }
  // A datagram the client protected with SRTP (or SRTCP), read back with the
  // keys the handshake gave the client for sending (RFC 5764, section 4.2);
  // nothing when it does not read back or the handshake is not done.
  std::optional<std::string> Unprotect(const std::string& datagram, bool rtcp) {
    if (!SSL_is_init_finished(ssl_) || (!srtp_ && !StartSrtp())) return std::nullopt;
    std::string packet = datagram;
    int length = static_cast<int>(packet.size());
    const srtp_err_status_t status = rtcp ? srtp_unprotect_rtcp(srtp_, packet.data(), &length)
                                          : srtp_unprotect(srtp_, packet.data(), &length);
    if (status != srtp_err_status_ok) return std::nullopt;
    packet.resize(static_cast<size_t>(length));
    return packet;
  }
  bool Next(std::string* datagram) {
    if (out_queue_.empty()) return false;
    *datagram = std::move(out_queue_.front());
    out_queue_.pop_front();
    return true;
  }

 private:
  // What the server wrote since, as one datagram (records of one flight).
  void Collect() {
    char data[16384];
    std::string datagram;
    for (int n; (n = BIO_read(out_, data, sizeof data)) > 0;) datagram.append(data, static_cast<size_t>(n));
    if (!datagram.empty()) out_queue_.push_back(std::move(datagram));
  }

  bool StartSrtp() {
    static constexpr char kLabel[] = "EXTRACTOR-dtls_srtp";
    // The client's key, the server's, the client's salt, the server's.
    unsigned char material[2 * 16 + 2 * 14];
    if (SSL_export_keying_material(ssl_, material, sizeof material, kLabel, sizeof kLabel - 1, nullptr, 0,
                                   0) != 1) {
      return false;
    }
    unsigned char key[16 + 14];
    std::memcpy(key, material, 16);
    std::memcpy(key + 16, material + 32, 14);
    srtp_policy_t policy{};
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.ssrc.type = ssrc_any_inbound;
    policy.key = key;
    // Wider than the client's replay window: what that let out reads back.
    policy.window_size = 4096;
    if (srtp_create(&srtp_, &policy) != srtp_err_status_ok) srtp_ = nullptr;
    return srtp_ != nullptr;
  }

  SSL* ssl_;
  BIO* in_;
  BIO* out_;
  std::deque<std::string> out_queue_;
  srtp_t srtp_ = nullptr;
};

// The socket's side of the wrapper, on the wrapper's thread.
class Socket : public CDTLSInterface {
 public:
  void OnDTLSReceiveData(QvByteBuffer&) override {}
  int SendDTLSData(const char* data, int length) override {
    QV_FUZZ_CHECK(length > 0, "a datagram has bytes");
    const auto first = static_cast<unsigned char>(data[0]);
    const std::string datagram(data, static_cast<size_t>(length));
    if (handed) {
      // Audio leaves protected: the media server reads back exactly what was
      // handed in, so it was neither sent as it is nor changed.
      const bool rtcp = qvIsRtcpPacket(reinterpret_cast<const unsigned char*>(handed->data()), handed->size());
      QV_FUZZ_CHECK(server->Unprotect(datagram, rtcp) == *handed,
                    "nothing goes out in clear: the audio handed in leaves protected with SRTP");
    } else {
      QV_FUZZ_CHECK(first >= 20 && first <= 63, "nothing goes out in clear: else only DTLS records leave");
    }
    sent.push_back(datagram);
    return length;
  }
  void OnDTLSConnect() override {
    QV_FUZZ_CHECK(!connected && !failed, "the connection opens once, and not after a failure");
    connected = true;
  }
  void OnDTLSFailed(QvDtlsFailure) override { failed = true; }

  std::vector<std::string> sent;
  bool connected = false;
  bool failed = false;
  Server* server = nullptr;
  const std::string* handed = nullptr;  // the audio being handed to the wrapper
};

QvThread& Thread() {
  static QvThread* thread = [] {
    auto* made = new QvThread("dtls-fuzz");
    QV_FUZZ_CHECK(made->Start(), "the wrapper's thread starts");
    return made;
  }();
  return *thread;
}

// One input's handshake: the server, the wrapper and the datagrams between
// them, on the wrapper's thread.
struct Handshake {
  explicit Handshake(SSL_CTX* context, const std::string& fingerprint)
      : server(context), wrapper(std::make_unique<CQvDTLSSRTPWrapper>(&socket, fingerprint)) {
    socket.server = &server;
  }

  // The server reads what the wrapper sent since.
  void ServerReads() {
    while (read < socket.sent.size()) server.Read(socket.sent[read++]);
  }
  void Hand(const std::string& datagram) {
    static const QvSocketAddress from("127.0.0.1", 5004);
    if (wrapper) wrapper->OnReceiveData(nullptr, datagram.data(), datagram.size(), from);
  }
  // Runs the records from at on, up to the first that loses a datagram;
  // answers where the next record starts, or size after the last.
  size_t Run(const std::uint8_t* data, std::size_t size, size_t at) {
    while (at + 2 <= size) {
      const unsigned op = data[at] >= 252 ? 6 : data[at] % 6;
      const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
      const std::string bytes(reinterpret_cast<const char*>(data + at + 2), length);
      at += 2 + length;
      ServerReads();
      std::string datagram;
      switch (op) {
        case 0:
          if (server.Next(&datagram)) Hand(datagram);
          break;
        case 1:
          if (server.Next(&datagram)) {
            for (size_t i = 0; i < bytes.size() && i < datagram.size(); ++i) datagram[i] ^= bytes[i];
            Hand(datagram);
          }
          break;
        case 2:
          if (server.Next(&datagram)) {
            datagram.resize(std::min<size_t>(datagram.size(), bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0])));
            Hand(datagram);
          }
          break;
        case 3: Hand(bytes); break;
        case 4: server.Write(bytes); break;
        case 5:
          if (wrapper) {
            wrapper->SendPDU(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            socket.handed = &bytes;
            wrapper->SendAudioRTPRtcp(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            socket.handed = nullptr;
          }
          break;
        default:
          server.Next(&datagram);
          return at;
      }
    }
    // What is left, until neither side has more.
    for (std::string datagram; (ServerReads(), server.Next(&datagram));) Hand(datagram);
    return size;
  }

  Socket socket;
  Server server;
  std::unique_ptr<CQvDTLSSRTPWrapper> wrapper;
  size_t read = 0;  // the wrapper's datagrams the server has read
};

// Lets the wrapper's thread run until its resend timer sent again, it
// connected or failed, or a second passed (the third resend is due 350 ms
// after the loss).
void AwaitResend(Handshake& handshake) {
  size_t sent = 0;
  Thread().Invoke([&] { sent = handshake.socket.sent.size(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (bool waiting = true; waiting && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Thread().Invoke([&] {
      const Socket& socket = handshake.socket;
      waiting = socket.sent.size() == sent && !socket.connected && !socket.failed;
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ServerContext server_context;
  std::unique_ptr<Handshake> handshake;
  Thread().Invoke([&] {
    handshake = std::make_unique<Handshake>(server_context.context, server_context.identity.fingerprint);
    QV_FUZZ_CHECK(handshake->wrapper->EnableDtlsSrtp(), "the wrapper takes the fingerprint");
  });
  size_t at = 0;
  for (int losses = 0;; ++losses) {
    Thread().Invoke([&] { at = handshake->Run(data, size, at); });
    if (at >= size) break;
    if (losses < 3) AwaitResend(*handshake);
  }
  Thread().Invoke([&] { handshake.reset(); });
  return 0;
}
