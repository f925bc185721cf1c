// The application as a user runs it through scripts/run: the protocol test
// server on this machine, a private X server and session bus, and the built
// quorvel started against the server in a home of its own, with nothing of
// the tests inside it (no fake reachability, no stand-in). Input goes
// through the X test extension; what the user sees is read from the X server
// and from the application's log. One run per test.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "PrivateSessionBus.h"
#include "QvPeerProcess.h"
#include "XvfbDesktop.h"
#include "server/QvTestServer.h"

namespace qvtest {

class QuorvelRun {
 public:
  QuorvelRun() = default;
  // Ends the application (SIGTERM, as the desktop does at its session's end).
  ~QuorvelRun() { app_.Stop(); }
  QuorvelRun(const QuorvelRun&) = delete;
  QuorvelRun& operator=(const QuorvelRun&) = delete;

  // Starts the X server, the test server on fixture and the application
  // (program, or the build tree's when empty); true once its login window
  // shows.
  bool Start(const std::string& fixture = {}, const std::string& program = {});

  XvfbDesktop& desktop() { return desktop_; }
  QvTestServer& server() { return server_; }
  int Pid() const { return app_.Pid(); }

  // Types the e-mail into the focused field, Tab, the password, Return.
  void TypeCredentials(const std::string& email, const std::string& password);
  // How many requests of the type reached the server.
  int Arrived(const std::string& type) const;
  // A request of a signed-in user reached the server after the first of the
  // type (the login); with no type, any such request.
  bool SignedInAfter(const std::string& type) const;
  // Saves the screen as the step's picture, numbered in the order of the
  // test's steps under the build folder, and returns its path (for the
  // message of a check that fails at that step).
  std::string Step(const std::string& name);
  // The application's log so far.
  std::string Log() const;
  // done() held within the time.
  static bool WaitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  XvfbDesktop desktop_;
  PrivateSessionBus bus_;
  QvTestServer server_;
  QvPeerProcess app_;
  std::string home_;
};

}  // namespace qvtest
