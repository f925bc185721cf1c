// A session transport sink for tests that records what it is told as short
// texts, in order: "join 7", "leave 500/10", "reconnecting 45/10",
// "reconnect"; derived sinks add their own events with Push. Called on the
// transport's callback thread, read from the test's thread.
#pragma once

#include <chrono>
#include <string>

#include "testing/QvEventQueue.h"
#include "transport/api/QvTransportSinkBase.h"

namespace qvtest {

class RecordingSessionSink : public QvTransportSinkBase {
 public:
  // The next event, or "" when none came in time (see QvEventQueue).
  std::string Next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) { return events_.Next(timeout); }
  std::string NextWithin(std::chrono::milliseconds window) { return events_.NextWithin(window); }
  QvEventQueue<std::string>::Clock::time_point Arrived() const { return events_.Arrived(); }

  void OnJoinSessionConfirm(uint32_t sequence) override { Push("join " + std::to_string(sequence)); }
  void OnLeaveSessionConfirm(int reason, uint32_t codeType) override {
    Push("leave " + std::to_string(reason) + "/" + std::to_string(codeType));
  }
  void OnSessionReconnecting(int reason, uint32_t codeType) override {
    Push("reconnecting " + std::to_string(reason) + "/" + std::to_string(codeType));
  }
  void ReconnectSession() override { Push("reconnect"); }

 protected:
  void Push(std::string event) { events_.Push(std::move(event)); }

 private:
  QvEventQueue<std::string> events_;
};

}  // namespace qvtest
