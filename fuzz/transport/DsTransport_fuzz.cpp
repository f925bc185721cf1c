// The server's frames to the web-socket session transport as the core uses
// it: a transport of session type 4 (the application's server web socket) or
// 3 (desktop share) made through the library's entry point and joined to a
// server the harness plays on loopback. The server accepts the upgrade (with
// per-message deflate when the settings say so and the client offered it),
// reads what the client sends, and writes the input's bytes as its frames,
// then a text frame "end", and closes its side.
//
// Input: a byte of settings (bit 0: deflate agreed, bit 1: session type 3,
// bits 2-4: the size of the server's writes, 1 << (2 * n) bytes), then the
// server's bytes after its upgrade answer.
//
// Promise: the join is confirmed or lost, and the server's bytes end in the
// "end" message or in a lost (or reconnecting) session, within the bound; the
// transport then leaves and is destroyed.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "fuzz/common/QvFuzzCheck.h"
#include "fuzz/transport/LoopbackPeer.h"
#include "transport/api/IQvTransport.h"
#include "transport/api/QvTransportRecords.h"
#include "transport/api/QvTransportSinkBase.h"
#include "transport/websocket/CWebSocketHandshake.h"

namespace {

// The text frame the server ends with: unmasked, final, "end".
constexpr char kEndFrame[] = "\x81\x03"
                             "end";

class Sink : public QvTransportSinkBase {
 public:
  void OnJoinSessionConfirm(uint32_t) override {
    Note([&] { joined = true; });
  }
  void OnLeaveSessionConfirm(int, uint32_t) override {
    Note([&] { lost = true; });
  }
  void OnSessionReconnecting(int, uint32_t) override {
    Note([&] { lost = true; });
  }
  void OnReceiveDataUtf8(const std::string& text) override {
    Note([&] { ended = ended || text == "end"; });
  }

  // Waits until pred() holds under the sink's lock; false after the bound.
  template <class Pred>
  bool Wait(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), pred);
  }

  bool joined = false;
  bool lost = false;
  bool ended = false;

 private:
  template <class F>
  void Note(F f) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      f();
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned settings = data[0];
  const bool deflate = settings & 1;
  const QvSessionType type = (settings & 2) ? QV_SESSION_DS : QV_SESSION_BIZ;
  const size_t piece = size_t{1} << (2 * ((settings >> 2) & 7));
  const std::string frames = std::string(reinterpret_cast<const char*>(data) + 1, size - 1) + kEndFrame;
  bool served = false;
  qvfuzz::LoopbackPeer peer([&](int fd) {
    std::string request;
    // Only the first connection gets the frames: a reconnection is ended.
    if (served || !peer.ReadUntil(fd, request, "\r\n\r\n", 10000)) return;
    served = true;
    std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        CWebSocketHandshake::AcceptFor(qvfuzz::HeaderValue(request, "Sec-WebSocket-Key")) + "\r\n";
    if (deflate && qvfuzz::HeaderValue(request, "Sec-WebSocket-Extensions").find("permessage-deflate") == 0) {
      answer += "Sec-WebSocket-Extensions: permessage-deflate\r\n";
    }
    answer += "\r\n";
    if (!peer.WriteInPieces(fd, answer, answer.size()) || !peer.WriteInPieces(fd, frames, piece)) return;
    // The server is done: a frame the input left unfinished ends here.
    ::shutdown(fd, SHUT_WR);
    peer.DrainUntilClosed(fd);
  });
  if (peer.port() == 0) return 0;

  qvfuzz::AllowPlainTextToThePeer();
  Sink sink;
  IQvTransport* transport = QvCreateTransport(&sink, type);
  QV_FUZZ_CHECK(transport != nullptr, "the entry point makes a web-socket transport");
  QV_TPCONFERENCECONFIG conference{};
  QvSetRecordText(conference.wszUrl, "ws://127.0.0.1:" + std::to_string(peer.port()) + "/biz");
  QvSetRecordText(conference.wszUserAgent, "Quorvel/1");
  QvSetRecordText(conference.wszCookie, "sid=fuzz");
  if (transport->JoinSession(&conference, nullptr, nullptr)) {
    QV_FUZZ_CHECK(sink.Wait([&] { return sink.joined || sink.lost; }), "a join is confirmed or lost");
    transport->SendDataUtf8(R"({"type":"PING"})");
    transport->SendDataBinary(std::string("\x00\x01\x02", 3));
    QV_FUZZ_CHECK(sink.Wait([&] { return sink.ended || sink.lost; }),
                  "the server's bytes end in its last message or a lost session");
    transport->LeaveSession();
  }
  QvDestroyTransport(transport);
  return 0;
}
