// One process-wide instance of a manager, created and released explicitly by
// its owner (the core), so that start-up and shutdown order stay visible.
// Main thread only.
#pragma once

#include <memory>
#include <utility>

namespace quorvel {

template <class T>
class Singleton {
 public:
  // Null before Create and after Release.
  static T* Instance() { return Slot().get(); }
  // Replaces any previous instance.
  template <class... Args>
  static T* Create(Args&&... args) {
    Slot() = std::make_unique<T>(std::forward<Args>(args)...);
    return Slot().get();
  }
  static void Release() { Slot().reset(); }

 private:
  static std::unique_ptr<T>& Slot() {
    static std::unique_ptr<T> instance;
    return instance;
  }
};

}  // namespace quorvel
