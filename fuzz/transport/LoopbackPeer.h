// The server side of a session-transport harness: a listening socket on
// 127.0.0.1 and a thread that serves each connection it accepts with the
// harness's handler, one at a time, until the peer is stopped. Reads and
// writes are bounded in time, so a client that stalls never holds a run.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

#include "transport/api/IQvTransport.h"
#include "transport/api/QvTransportRecords.h"

namespace qvfuzz {

// The peer speaks plain text on the loopback address, which the transport
// allows only with the switch to ignore bad certificates (the one the
// application asks for with a test server).
inline void AllowPlainTextToThePeer() {
  QV_TPCERTCONFIG cert{};
  cert.bIgnoreBadCert = 1;
  QvSetCertConfig(&cert);
}

class LoopbackPeer {
 public:
  // handler(fd) serves one accepted connection; the peer closes it after.
  explicit LoopbackPeer(std::function<void(int fd)> handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackPeer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  // 0 when the socket could not be made.
  int port() const { return port_; }
  bool stopping() const { return stop_; }

  // Waits up to ms for fd to become readable; false on time-out or stop.
  bool WaitReadable(int fd, int ms) const {
    for (int waited = 0; waited < ms && !stop_; waited += kSliceMs) {
      pollfd ready{fd, POLLIN, 0};
      if (::poll(&ready, 1, kSliceMs) > 0) return true;
    }
    return false;
  }
  // Reads until text holds end (or its peer closes, or ms pass); true when it does.
  bool ReadUntil(int fd, std::string& text, const std::string& end, int ms) const {
    while (text.find(end) == std::string::npos) {
      if (!WaitReadable(fd, ms)) return false;
      char buffer[4096];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      text.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }
  // Reads and drops what the client sends until it closes (or 30 s pass).
  void DrainUntilClosed(int fd) const {
    for (char buffer[4096]; WaitReadable(fd, 30000) && ::recv(fd, buffer, sizeof buffer, 0) > 0;) {
    }
  }
  // Writes bytes in pieces of at most piece bytes, each sent on its own;
  // false when the client went away.
  bool WriteInPieces(int fd, const std::string& bytes, size_t piece) const {
    piece = std::max<size_t>(piece, 1);
    for (size_t at = 0; at < bytes.size() && !stop_;) {
      const ssize_t sent = ::send(fd, bytes.data() + at, std::min(piece, bytes.size() - at), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      at += static_cast<size_t>(sent);
    }
    return true;
  }

 private:
  static constexpr int kSliceMs = 20;

  void Serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, kSliceMs) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      handler_(fd);
      ::close(fd);
    }
  }

  std::function<void(int fd)> handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The value of a header of a request head ("Name: value"); empty when absent.
inline std::string HeaderValue(const std::string& head, const std::string& name) {
  const size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const size_t begin = at + name.size() + 4;
  return head.substr(begin, head.find("\r\n", begin) - begin);
}

}  // namespace qvfuzz
