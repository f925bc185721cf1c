// A session transport sink for tests that records what it is told as short
// texts, in order: "join 7", "leave 500/10", "reconnecting 45/10",
// "reconnect"; derived sinks add their own events with Push. Called on the
// transport's callback thread, read from the test's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "QvTransportSinkBase.h"
#include "TestTime.h"

namespace qvtest {

class RecordingSessionSink : public QvTransportSinkBase {
 public:
  // The next event, or "" when none came in time.
  std::string Next(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, Scaled(timeout), [this] { return !events_.empty(); })) return {};
    std::string event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  void OnJoinSessionConfirm(uint32_t sequence) override { Push("join " + std::to_string(sequence)); }
  void OnLeaveSessionConfirm(int reason, uint32_t codeType) override {
    Push("leave " + std::to_string(reason) + "/" + std::to_string(codeType));
  }
  void OnSessionReconnecting(int reason, uint32_t codeType) override {
    Push("reconnecting " + std::to_string(reason) + "/" + std::to_string(codeType));
  }
  void ReconnectSession() override { Push("reconnect"); }

 protected:
  void Push(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> events_;
};

}  // namespace qvtest
