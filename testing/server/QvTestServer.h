// The protocol test server (server.py beside this file) run as a child process
// for the length of a test, and calls to its JSON control interface.
#pragma once

#include <string>
#include <vector>

#include "testing/QvPeerProcess.h"

namespace qvtest {

class QvTestServer {
 public:
  // Starts the server on free ports with the given fixture (the default fixture
  // when empty) and further arguments; false when it did not come up.
  bool Start(const std::string& fixture = {}, const std::vector<std::string>& extra = {});
  // Stops the server; Resume starts it again on the same ports with the
  // fixture and arguments of Start, from the fixture's state.
  void Stop();
  bool Resume();

  int Port() const { return port_; }
  // "<scheme>://127.0.0.1:<port><path>", for instance Url("ws", "/board").
  std::string Url(const std::string& scheme, const std::string& path) const;

  // One control request with an optional JSON body. Returns the HTTP status
  // (-1 when the exchange failed) and the answer's body in *body when given.
  int Control(const std::string& method, const std::string& path, const std::string& json = {},
              std::string* body = nullptr) const;
  // Down: every web socket and long poll closed, and every new connection to
  // the served port closed unanswered, until lifted (down false); the server
  // keeps its state (tokens, boards, recorded requests). False when the
  // control call failed.
  bool SetDown(bool down) const;

 private:
  bool Run(const std::vector<std::string>& ports);

  QvPeerProcess process_;
  std::string fixture_;
  std::vector<std::string> extra_;
  int port_ = 0;
  int control_port_ = 0;
};

}  // namespace qvtest
