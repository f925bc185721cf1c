#include "platform/MainLoop.h"

#include <mutex>
#include <utility>

namespace {

std::mutex installedLock;

// Never destroyed: other threads may still post while the process exits.
std::shared_ptr<MainLoop>& Installed() {
  static auto* loop = new std::shared_ptr<MainLoop>;
  return *loop;
}

}  // namespace

std::shared_ptr<MainLoop> MainLoop::Current() {
  std::lock_guard hold(installedLock);
  return Installed();
}

void MainLoop::Install(std::shared_ptr<MainLoop> loop) {
  std::shared_ptr<MainLoop> previous;  // let go of outside the lock: its dropped tasks may post
  std::lock_guard hold(installedLock);
  previous = std::exchange(Installed(), std::move(loop));
}
