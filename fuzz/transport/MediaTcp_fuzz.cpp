// Media-server messages over TCP: an audio session whose join parameters
// carry a TCP port and no UDP port, so that its only connection is the audio
// stream connection (TLS over TCP, the packet socket cutting the stream at
// its 16-bit lengths), joined to a media server the harness plays on
// loopback in TLS with a certificate of its own (bad certificates ignored,
// as the core can set). The server writes the input's messages, each behind
// its length as the media server frames them; or, when the settings say so,
// the input's bytes as they stand.
//
// Input: a byte of settings (bit 0: raw bytes, bits 1-3: the size of the
// server's writes, 1 << (2 * n) bytes), then records of a 16-bit big-endian
// length and that many bytes, each a message; "$JOIN" at the start of a
// message stands for the answer to the audio socket's join.
//
// Promises: those of qvfuzz::RunAudioSession (MediaPeer.h).
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/transport/LoopbackPeer.h"
#include "fuzz/transport/MediaPeer.h"
#include "fuzz/transport/SelfSignedIdentity.h"
#include "transport/api/QvTransportRecords.h"

namespace {

std::string LengthFrame(const std::string& message) {
  std::string frame;
  frame += static_cast<char>((message.size() >> 8) & 0xff);
  frame += static_cast<char>(message.size() & 0xff);
  return frame + message.substr(0, 0xffff);
}

SSL_CTX* ServerContext() {
  static SSL_CTX* const context = [] {
    static const qvfuzz::SelfSignedIdentity identity;
    SSL_CTX* made = SSL_CTX_new(TLS_server_method());
    QV_FUZZ_CHECK(made && SSL_CTX_use_certificate(made, identity.certificate) == 1 &&
                      SSL_CTX_use_PrivateKey(made, identity.key) == 1,
                  "the TLS server is set up");
    return made;
  }();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const size_t piece = size_t{1} << (2 * ((data[0] >> 1) & 7));
  const std::string bytes = qvfuzz::ServerMessages(data + 1, size - 1, data[0] & 1, LengthFrame);
  qvfuzz::ServedOnce served;
  qvfuzz::LoopbackPeer peer([&](int fd) {
    if (served.Done()) return;
    // The handshake and the writes block on the socket, within these bounds.
    const timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(ServerContext());
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      bool written = true;
      for (size_t at = 0; written && at < bytes.size(); at += piece) {
        const size_t take = std::min(piece, bytes.size() - at);
        written = SSL_write(ssl, bytes.data() + at, static_cast<int>(take)) > 0;
      }
      if (written) {
        SSL_shutdown(ssl);
        ::shutdown(fd, SHUT_WR);
        peer.DrainUntilClosed(fd);
      }
    }
    SSL_free(ssl);
    served.MarkDone();
  });
  if (peer.port() == 0) return 0;
  QV_TPCERTCONFIG cert{};
  cert.bIgnoreBadCert = 1;
  QvSetCertConfig(&cert);
  QV_TPCONFERENCECONFIG conference{};
  QvSetRecordText(conference.wszUrl, "127.0.0.1");
  conference.nTcpPort = static_cast<uint32_t>(peer.port());
  qvfuzz::RunAudioSession(conference, served);
  return 0;
}
