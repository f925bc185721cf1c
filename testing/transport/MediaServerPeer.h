// The Python media server of testing/peers/media_server.py (or its video
// role, video_server.py) as a child process of a test: its ports, its
// controls, and questions about what it received (see the scripts for both).
// Tests only.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "testing/QvPeerProcess.h"
#include "testing/TestTime.h"
#include "testing/transport/QvNetTestSupport.h"

namespace qvtest {

// testing/peers/media_server.py, controlled and asked through its pipes.
class MediaServerPeer {
 public:
  bool Start(const TestCertificates& certs) {
    if (!Launch("media_server.py", certs)) return false;
    wss_ = std::stoi("0" + process_.WaitForLine("WSS "));
    return wss_;
  }
  // The video role: no web socket; the far client of a peer-to-peer path instead.
  bool StartVideo(const TestCertificates& certs) {
    if (!Launch("video_server.py", certs)) return false;
    peer_ = std::stoi("0" + process_.WaitForLine("PEER "));
    return peer_;
  }
  void Control(const std::string& line) { process_.WriteInput(line + "\n"); }
  // The report lines so far that start with prefix.
  int Count(const std::string& prefix) {
    Control("count " + prefix);
    return std::stoi("0" + process_.WaitForLine("COUNT "));
  }
  // Returns once the server has read every control sent before: controls are
  // read in order, so the answer to a count comes after them. Report lines
  // not yet waited for are passed over, as a count passes them.
  void Sync() { Count(""); }
  // Waits until at least n report lines start with prefix; their count.
  int WaitCount(const std::string& prefix, int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + Scaled(timeout);
    int count = Count(prefix);
    while (count < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      count = Count(prefix);
    }
    return count;
  }
  std::string WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return process_.WaitForLine(prefix, timeout);
  }
  // Whether the first report starting with first came before the last one starting with last.
  bool Before(const std::string& first, const std::string& last) {
    Control("before " + first + "|" + last);
    return process_.WaitForLine("BEFORE ") == "yes";
  }
  int udp() const { return udp_; }
  int tcp() const { return tcp_; }
  int wss() const { return wss_; }
  int peer() const { return peer_; }

 private:
  bool Launch(const std::string& script, const TestCertificates& certs) {
    if (!process_.Start({kPython, QV_SOURCE_DIR "/testing/peers/" + script, "--cert", certs.cert, "--key", certs.key},
                        true)) {
      return false;
    }
    udp_ = std::stoi("0" + process_.WaitForLine("UDP "));
    tcp_ = std::stoi("0" + process_.WaitForLine("TCP "));
    return udp_ && tcp_;
  }

  QvPeerProcess process_;
  int udp_ = 0, tcp_ = 0, wss_ = 0, peer_ = 0;
};

}  // namespace qvtest
