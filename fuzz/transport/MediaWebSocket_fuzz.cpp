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
// Promise: the session is confirmed joined at most once, and once the server
// has closed its side the socket goes away within the bound.
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "IQvTransport.h"
#include "LoopbackPeer.h"
#include "MediaPeer.h"
#include "QvFuzzCheck.h"
#include "QvTransportRecords.h"
#include "QvTransportSinkBase.h"
#include "websocket/CWebSocketHandshake.h"

namespace {

class Sink : public QvTransportSinkBase {
 public:
  void OnJoinSessionConfirm(uint32_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++joins;
  }
  std::mutex mutex;
  int joins = 0;
};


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

std::string ServerBytes(const std::uint8_t* data, std::size_t size, bool raw) {
  if (raw) return std::string(reinterpret_cast<const char*>(data), size);
  std::string bytes;
  for (size_t at = 0; at + 2 <= size;) {
    const size_t length = std::min<size_t>((size_t{data[at]} << 8) | data[at + 1], size - at - 2);
    std::string message(reinterpret_cast<const char*>(data) + at + 2, length);
    at += 2 + length;
    if (message.rfind("$JOIN", 0) == 0) message.replace(0, 5, qvfuzz::JoinAnswer());
    bytes += BinaryFrame(message);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool raw = data[0] & 1;
  const size_t piece = size_t{1} << (2 * ((data[0] >> 1) & 7));
  const std::string bytes = ServerBytes(data + 1, size - 1, raw);
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  qvfuzz::LoopbackPeer peer([&](int fd) {
    std::string request;
    bool served;
    {
      std::lock_guard<std::mutex> lock(mutex);
      served = done;
    }
    // Only the first connection gets the messages: a reconnection is ended.
    if (served || !peer.ReadUntil(fd, request, "\r\n\r\n", 10000)) return;
    const std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        CWebSocketHandshake::AcceptFor(qvfuzz::HeaderValue(request, "Sec-WebSocket-Key")) + "\r\n\r\n";
    if (peer.WriteInPieces(fd, answer, answer.size()) && peer.WriteInPieces(fd, bytes, piece)) {
      ::shutdown(fd, SHUT_WR);
      // Until the client goes: what it sends is read and dropped.
      for (char buffer[4096]; peer.WaitReadable(fd, 30000) && ::recv(fd, buffer, sizeof buffer, 0) > 0;) {
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    changed.notify_all();
  });
  if (peer.port() == 0) return 0;

  Sink sink;
  qvfuzz::PassFilter filter;
  IQvTransport* audio = QvCreateTransport(&sink, QV_SESSION_AUDIO);
  QV_FUZZ_CHECK(audio != nullptr, "the entry point makes an audio session");
  QV_TPCONFERENCECONFIG conference{};
  QvSetRecordText(conference.wszUrl, "127.0.0.1");
  QvSetRecordText(conference.wszWsUrl, "ws://127.0.0.1:" + std::to_string(peer.port()) + "/media");
  QvSetRecordText(conference.wszRosterId, qvfuzz::kRosterId);
  QvSetRecordText(conference.wszConfId, std::to_string(qvfuzz::kConfId));
  conference.nTcpPort = static_cast<uint32_t>(peer.port());
  if (audio->JoinSession(&conference, nullptr, &filter)) {
    std::unique_lock<std::mutex> lock(mutex);
    QV_FUZZ_CHECK(changed.wait_for(lock, std::chrono::seconds(30), [&] { return done; }),
                  "the socket goes once the server has closed its side");
  }
  audio->LeaveSession();
  QvDestroyTransport(audio);
  std::lock_guard<std::mutex> lock(sink.mutex);
  QV_FUZZ_CHECK(sink.joins <= 1, "the session is joined once");
  return 0;
}
