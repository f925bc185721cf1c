// A PlainMainLoop installed as the main loop for the length of a test, run
// until what the test waits for has happened. Tests of core objects whose
// reports are posted to the main thread run their checks inside it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/PlainMainLoop.h"

namespace qvtest {

class QvTestLoop {
 public:
  QvTestLoop();
  ~QvTestLoop();
  QvTestLoop(const QvTestLoop&) = delete;
  QvTestLoop& operator=(const QvTestLoop&) = delete;

  // Runs the loop until done() holds (checked between tasks, at least every
  // 10 ms); false when limit passed first.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Runs the loop for the whole duration: reports that should not come get
  // their chance to.
  void RunFor(std::chrono::milliseconds duration);

  PlainMainLoop& Loop() { return *loop_; }

 private:
  std::shared_ptr<PlainMainLoop> loop_;
};

}  // namespace qvtest
