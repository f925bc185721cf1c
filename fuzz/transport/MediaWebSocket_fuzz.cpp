// Media-server messages over the media web socket: an audio session whose
// join parameters carry a web-socket URL and no UDP port, so that its only
// connection is the audio web socket, joined to a media server the harness
// plays on loopback. The server accepts the upgrade and writes the input's
// messages, each as one unmasked binary frame, as the media server frames
// them; or, when the settings say so, the input's bytes as they stand.
//
// Input: a byte of settings (bit 0: raw bytes after the upgrade answer, bits
// 1-3: the size of the server's writes, 1 << (2 * n) bytes), then records of
// a 16-bit big-endian length and that many bytes, each a message; "$JOIN" at
// the start of a message stands for the answer to the audio socket's join.
//
// Promises: those of qvfuzz::RunAudioSession (MediaPeer.h).
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/transport/LoopbackPeer.h"
#include "fuzz/transport/MediaPeer.h"
#include "transport/api/QvTransportRecords.h"
#include "transport/websocket/CWebSocketHandshake.h"

namespace {

// A server's binary frame: final, unmasked.
std::string BinaryFrame(const std::string& payload) {
  std::string frame("\x82", 1);
  if (payload.size() < 126) {
    frame += static_cast<char>(payload.size());
  } else {
    frame += static_cast<char>(126);
    frame += static_cast<char>(payload.size() >> 8);
    frame += static_cast<char>(payload.size() & 0xff);
  }
  return frame + payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const size_t piece = size_t{1} << (2 * ((data[0] >> 1) & 7));
  const std::string bytes = qvfuzz::ServerMessages(data + 1, size - 1, data[0] & 1, BinaryFrame);
  qvfuzz::ServedOnce served;
  qvfuzz::LoopbackPeer peer([&](int fd) {
    std::string request;
    if (served.Done() || !peer.ReadUntil(fd, request, "\r\n\r\n", 10000)) return;
    const std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        CWebSocketHandshake::AcceptFor(qvfuzz::HeaderValue(request, "Sec-WebSocket-Key")) + "\r\n\r\n";
    if (peer.WriteInPieces(fd, answer, answer.size()) && peer.WriteInPieces(fd, bytes, piece)) {
      ::shutdown(fd, SHUT_WR);
      peer.DrainUntilClosed(fd);
    }
    served.MarkDone();
  });
  if (peer.port() == 0) return 0;
  qvfuzz::AllowPlainTextToThePeer();
  QV_TPCONFERENCECONFIG conference{};
  QvSetRecordText(conference.wszUrl, "127.0.0.1");
  QvSetRecordText(conference.wszWsUrl, "ws://127.0.0.1:" + std::to_string(peer.port()) + "/media");
  conference.nTcpPort = static_cast<uint32_t>(peer.port());
  qvfuzz::RunAudioSession(conference, served);
  return 0;
}
