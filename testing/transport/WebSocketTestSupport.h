// Support for the web socket tests and benchmark: Python's zlib as the
// reference codec, a client on a thread of its own that records what it
// reports, and the Python servers under testing/peers. Tests only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "testing/QvEventQueue.h"
#include "testing/QvPeerProcess.h"
#include "testing/TestTime.h"
#include "transport/net/QvThread.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/websocket/CKoWebSocket.h"
#include "transport/websocket/CQvTransportParam.h"
#include "transport/websocket/CWebSocketObserver.h"

namespace wstest {

// The Python servers speak plain text on the loopback address, which the
// transport allows only with the switch to ignore bad certificates (the one
// the application asks for with a test server).
inline void AllowPlainLoopback() {
  CQvTransportManager::SetCertConfig(QvCertConfig{true, "", ""});
}

inline std::string PeerScript(const std::string& name) {
  return std::string(QV_SOURCE_DIR) + "/testing/peers/" + name;
}

// Runs testing/peers/ws_zlib.py over messages: "deflate" gives each message as
// it goes on the wire, "inflate" takes wire payloads back to messages. Empty
// when Python failed. level is zlib's compression level (-1: its default).
inline std::vector<std::string> PythonZlib(const std::string& mode, int window_bits, bool no_context_takeover,
                                           const std::vector<std::string>& messages, int level = -1) {
  const std::string dir = qvtest::MakeTempDir("zlib");
  const std::string in = dir + "/in", out = dir + "/out";
  {
    std::ofstream file(in, std::ios::binary);
    for (const std::string& m : messages) {
      const uint32_t n = static_cast<uint32_t>(m.size());
      const char length[4] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                              static_cast<char>(n >> 8), static_cast<char>(n)};
      file.write(length, 4).write(m.data(), static_cast<std::streamsize>(m.size()));
    }
  }
  const std::string command = std::string(qvtest::kPython) + " " + PeerScript("ws_zlib.py") + " " + mode +
                              " " + std::to_string(window_bits) +
                              (no_context_takeover ? " --no-context-takeover " : " ") +
                              "--level=" + std::to_string(level) + " " + in + " " + out;
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream file(out, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> result;
  for (size_t pos = 0; pos + 4 <= data.size();) {
    const auto* b = reinterpret_cast<const uint8_t*>(data.data() + pos);
    const size_t n = (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
    result.push_back(data.substr(pos + 4, n));
    pos += 4 + n;
  }
  return result;
}

// Text that compresses like real messages; the same generator as the Python
// servers' payload(size, seed).
inline std::string SampleText(size_t size, unsigned seed = 0) {
  static const char* const kWords[] = {
      "board ", "page ", "todo ", "\"sequence\":", "member", " 42 ", "flow\n"};
  std::string text;
  uint32_t state = seed + 1;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    text += kWords[(state >> 16) % 7];
    text.push_back(static_cast<char>('a' + (state >> 8) % 26));
  }
  text.resize(size);
  return text;
}

// Bytes that do not compress.
inline std::string NoiseBytes(size_t size, uint32_t seed = 7) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    c = static_cast<char>(seed);
  }
  return bytes;
}

struct WsEvent {
  enum Kind { kNone, kConnected, kDisconnected, kTimeout, kRefused, kText, kBinary };
  Kind kind = kNone;
  int reason = 0;
  std::string payload;
};

// A CKoWebSocket on a thread of its own with the owner's 100 ms timer; its
// reports (all but buffer sizes) queue up for the test to take in order.
class WsClientHarness : public CWebSocketObserver, public QvMessageHandler {
 public:
  WsClientHarness() : thread_("ws-client") { thread_.Start(); }
  ~WsClientHarness() override {
    thread_.Invoke([this] { client_.reset(); });
    thread_.Clear(this);
    thread_.Stop();
  }

  CQvTransportParam& param() { return param_; }

  // Makes the client for url and connects it.
  void Start(const std::string& url, bool offer_deflate,
             size_t max_message_size = CKoWebSocket::kMaxMessageSize) {
    param_.m_strWsUrl = url;
    thread_.Invoke([&] {
      client_ = std::make_unique<CKoWebSocket>(&param_, this, offer_deflate, max_message_size);
      client_->Connect();
    });
    thread_.PostDelayed(100, this);
  }

  // Runs f with the client on its thread.
  template <typename F>
  void Run(F f) {
    thread_.Invoke([&] { f(*client_); });
  }
  void SendText(const std::string& text) {
    Run([&](CKoWebSocket& c) { c.SendDataFrameUtf8(text); });
  }
  void SendBinary(const std::string& data) {
    Run([&](CKoWebSocket& c) { c.SendDataFrameBinary(data); });
  }

  // The next report, or kNone when none came in time (see QvEventQueue).
  WsEvent Next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) { return events_.Next(timeout); }
  WsEvent NextWithin(std::chrono::milliseconds window) { return events_.NextWithin(window); }
  int buffer_reports() const { return buffer_reports_.load(); }
  // Data reports then carry only the payload's size, in reason (for timing).
  void DiscardPayloads() { discard_payloads_ = true; }

  void OnMessage(QvMessage&) override {
    if (client_) client_->OnTimer();
    thread_.PostDelayed(100, this);
  }

 private:
  void Push(WsEvent::Kind kind, int reason, const std::string& payload = {}) {
    events_.Push(WsEvent{kind, reason, payload});
  }
  void OnDisconnected(CKoWebSocket*, int reason) override { Push(WsEvent::kDisconnected, reason); }
  void OnTimeout(CKoWebSocket*, int reason) override { Push(WsEvent::kTimeout, reason); }
  void OnConnected(CKoWebSocket*) override { Push(WsEvent::kConnected, 0); }
  void OnDataFrameUtf8(CKoWebSocket*, std::string payload) override { PushData(WsEvent::kText, payload); }
  void OnDataFrameBinary(CKoWebSocket*, std::string payload) override { PushData(WsEvent::kBinary, payload); }
  void PushData(WsEvent::Kind kind, const std::string& payload) {
    if (discard_payloads_) {
      Push(kind, static_cast<int>(payload.size()));
    } else {
      Push(kind, 0, payload);
    }
  }
  void OnError(CKoWebSocket*, int reason) override { Push(WsEvent::kRefused, reason); }
  void OnBufferSize(int) override { ++buffer_reports_; }

  QvThread thread_;
  CQvTransportParam param_;
  std::unique_ptr<CKoWebSocket> client_;
  qvtest::QvEventQueue<WsEvent> events_;
  std::atomic<int> buffer_reports_{0};
  std::atomic<bool> discard_payloads_{false};
};

// A Python server of testing/peers, started for one test.
class WsPeer {
 public:
  // script and its arguments; false when it did not print its ready line
  // (for servers "PORT <n>", whose port() it then gives).
  bool Start(const std::string& script, const std::vector<std::string>& args,
             const std::string& ready = "PORT ") {
    std::vector<std::string> argv = {qvtest::kPython, "-u", PeerScript(script)};
    argv.insert(argv.end(), args.begin(), args.end());
    return process_.Start(argv) && Take(ready, std::chrono::seconds(20), &port_);
  }
  const std::string& port() const { return port_; }

  // The rest of the next output line, after those taken by earlier calls,
  // that starts with prefix ("" on time-out).
  std::string WaitFor(const std::string& prefix,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string rest;
    Take(prefix, timeout, &rest);
    return rest;
  }

  // Like WaitFor; false on time-out or once the server's output ended.
  bool Take(const std::string& prefix, std::chrono::milliseconds timeout, std::string* rest) {
    const auto deadline = std::chrono::steady_clock::now() + qvtest::Scaled(timeout);
    for (bool open = true;;) {
      const std::vector<std::string>& lines = process_.Lines();
      for (; next_line_ < lines.size(); ++next_line_) {
        if (lines[next_line_].compare(0, prefix.size(), prefix) == 0) {
          *rest = lines[next_line_++].substr(prefix.size());
          return true;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!open || left.count() <= 0) return false;
      open = process_.Read(left);
    }
  }
  qvtest::QvPeerProcess& process() { return process_; }

 private:
  qvtest::QvPeerProcess process_;
  std::string port_;
  size_t next_line_ = 0;
};

}  // namespace wstest
