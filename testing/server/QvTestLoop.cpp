/*
 * Installs a plain main loop for the object's lifetime and runs it in the caller's thread until a
 * polled condition holds or time runs out.
 */
#include "testing/server/QvTestLoop.h"
#include "testing/TestTime.h"

namespace qvtest {

QvTestLoop::QvTestLoop() : loop_(std::make_shared<PlainMainLoop>()) { MainLoop::Install(loop_); }

QvTestLoop::~QvTestLoop() { MainLoop::Install(nullptr); }

bool QvTestLoop::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  if (done()) return true;
  const auto deadline = std::chrono::steady_clock::now() + Scaled(limit);
  bool reached = false;
  // The timer wakes an otherwise idle loop, so the deadline is noticed even when nothing is
  // posted.
  const MainLoop::TimerId check = loop_->StartTimer(std::chrono::milliseconds(10), [&] {
    reached = done();
    if (reached || std::chrono::steady_clock::now() >= deadline) loop_->Quit();
  });
  loop_->Run();
  loop_->CancelTimer(check);
  return reached;
}

void QvTestLoop::RunFor(std::chrono::milliseconds duration) {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  // The doubled limit leaves the condition to end the run: 100 ms stops at the first check past
  // 100, well before 200.
  RunUntil([&] { return std::chrono::steady_clock::now() >= deadline; }, duration * 2);
}

}  // namespace qvtest
