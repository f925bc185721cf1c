// One process-wide instance of a manager, created and released explicitly by
// its owner (the core), so that start-up and shutdown order stay visible.
// A manager that receives posted messages (a QvAppThread) is held as one
// reference of its own count, so that a message queued when it is released
// never reaches freed memory. Main thread only.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "core/thread/QvAppThread.h"

namespace quorvel {

template <class T>
class Singleton {
 public:
  // Null before Create and after Release.
  static T* Instance() { return Slot().get(); }
  // The owning pointer, for managers that hand out shared references to
  // themselves (shared_from_this).
  static std::shared_ptr<T> Shared() { return Slot(); }
  // Replaces any previous instance.
  template <class... Args>
  static T* Create(Args&&... args) {
    if constexpr (std::is_base_of_v<QvAppThread, T>) {
      Slot() = QvAppThread::MakeShared<T>(std::forward<Args>(args)...);
    } else {
      Slot() = std::make_shared<T>(std::forward<Args>(args)...);
    }
    return Slot().get();
  }
  static void Release() { Slot().reset(); }

 private:
  static std::shared_ptr<T>& Slot() {
    static std::shared_ptr<T> instance;
    return instance;
  }
};

}  // namespace quorvel
