// What a runtime thread records for a test's thread to wait on: changes made
// through Update wake every WaitUntil, which checks its condition under the
// same lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "testing/TestTime.h"

namespace qvtest {

class QvWaitable {
 public:
  template <typename F>
  void Update(F change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change();
    changed_.notify_all();
  }
  // True when done() held before the time (times the factor) ran out.
  template <typename P>
  bool WaitUntil(P done, std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, Scaled(timeout), done);
  }
  // What read() returns, read under the lock.
  template <typename F>
  auto Read(F read) {
    std::lock_guard<std::mutex> lock(mutex_);
    return read();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace qvtest
