// Test support for the network runtime: free loopback ports, waiting for a
// peer to listen, certificates made by `openssl req`, and SocketProbe, which
// drives one QvAsyncSocket on a runtime thread from a test's own thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "testing/TestTime.h"
#include "transport/net/QvAsyncSocket.h"
#include "transport/net/QvSocketFactory.h"
#include "transport/net/QvThread.h"

namespace qvtest {

using std::chrono::milliseconds;

// A port that nothing listens on right now (bound once, then released).
inline uint16_t FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Waits until something accepts TCP connections on 127.0.0.1:port.
inline bool WaitForListener(uint16_t port, milliseconds timeout = milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    if (up) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

// Runs a shell command line; true when it exits with 0.
inline bool RunCommand(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// A test CA and a server certificate it signed, made with `openssl req` in
// dir: ca.pem, server.pem, server.key. The server's subject is
// "/O=<server_org>/CN=<server_cn>", with the names localhost and 127.0.0.1.
struct TestCertificates {
  std::string dir, ca, cert, key;
};
inline bool MakeTestCertificates(const std::string& dir, const std::string& ca_subject,
                                 const std::string& server_subject, TestCertificates* out) {
  out->dir = dir;
  out->ca = dir + "/ca.pem";
  out->cert = dir + "/server.pem";
  out->key = dir + "/server.key";
  std::string quiet = " >/dev/null 2>&1";
  return RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " + dir + "/ca.key -out " +
                    out->ca + " -subj '" + ca_subject + "'" + quiet) &&
         RunCommand("openssl req -newkey rsa:2048 -nodes -keyout " + out->key + " -out " + dir +
                    "/server.csr" + " -subj '" + server_subject + "'" + quiet) &&
         RunCommand("printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > " + dir + "/san.ext") &&
         RunCommand("openssl x509 -req -in " + dir + "/server.csr -CA " + out->ca + " -CAkey " + dir +
                    "/ca.key -CAcreateserial -days 2 -extfile " + dir + "/san.ext -out " + out->cert + quiet);
}

// One socket on a runtime thread, driven and observed from the test's thread.
class SocketProbe {
 public:
  // configure sets up the factory (proxy, TLS) before the socket is made.
  SocketProbe(QvThread* thread, const std::function<void(QvSocketFactory&)>& configure = nullptr)
      : thread_(thread) {
    thread_->Invoke([&] {
      QvSocketFactory factory(thread_, "qvtest");
      if (configure) configure(factory);
      socket_ = factory.CreateAsyncSocket();
      socket_->SetOnConnect([this](QvAsyncSocket*) { Update([&] { connected_ = true; }); });
      socket_->SetOnRead([this](QvAsyncSocket* s) { Drain(s); });
      socket_->SetOnWrite([this](QvAsyncSocket*) {
        Update([&] { ++write_events_; });
        Pump();
      });
      socket_->SetOnClose([this](QvAsyncSocket*, int error) {
        Update([&] {
          closed_ = true;
          close_error_ = error;
        });
      });
    });
  }
  ~SocketProbe() {
    thread_->Invoke([&] { socket_.reset(); });
  }

  // Connects; true once the connect event came, false when the close event
  // came first (close_error()) or the time ran out.
  bool Connect(const QvSocketAddress& address, milliseconds timeout = milliseconds(10000)) {
    int result = 0;
    thread_->Invoke([&] { result = socket_->Connect(address); });
    if (result != 0) return false;
    return WaitUntil([&] { return connected_ || closed_; }, timeout) && connected_;
  }

  // Sends all of data, waiting for write events when the send buffer is full.
  bool SendAll(const std::string& data, milliseconds timeout = milliseconds(20000)) {
    Update([&] { sent_all_ = false; });
    thread_->Invoke([&] {
      to_send_ += data;
      Pump();
    });
    return WaitUntil([&] { return sent_all_ || closed_; }, timeout) && sent_all_;
  }

  // Waits until at least n bytes have arrived and returns everything so far.
  std::string Read(size_t n, milliseconds timeout = milliseconds(20000)) {
    WaitUntil([&] { return received_.size() >= n || closed_; }, timeout);
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

  bool WaitClosed(milliseconds timeout = milliseconds(10000)) {
    return WaitUntil([&] { return closed_; }, timeout);
  }

  int close_error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return close_error_;
  }
  int write_events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return write_events_;
  }
  // Runs f with the socket on its thread.
  void With(const std::function<void(QvAsyncSocket&)>& f) {
    thread_->Invoke([&] { f(*socket_); });
  }

 private:
  template <typename F>
  void Update(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    f();
    changed_.notify_all();
  }

  template <typename P>
  bool WaitUntil(P done, milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, Scaled(timeout), done);
  }

  void Drain(QvAsyncSocket* s) {
    char buffer[7300];
    int n;
    while ((n = s->Recv(buffer, sizeof buffer)) > 0) {
      Update([&] { received_.append(buffer, static_cast<size_t>(n)); });
    }
  }

  // On the socket's thread: hands on as much of to_send_ as the socket takes.
  void Pump() {
    while (!to_send_.empty()) {
      int n = socket_->Send(to_send_.data(), to_send_.size());
      if (n <= 0) return;  // a write event will call again
      to_send_.erase(0, static_cast<size_t>(n));
    }
    Update([&] { sent_all_ = true; });
  }

  QvThread* thread_;
  std::unique_ptr<QvAsyncSocket> socket_;
  std::string to_send_;  // socket thread only
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false, closed_ = false, sent_all_ = false;
  int close_error_ = 0;
  int write_events_ = 0;
  std::string received_;
};

}  // namespace qvtest
