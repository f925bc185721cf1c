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
  // The owning pointer, for managers that hand out shared references to
  // themselves (shared_from_this).
  static std::shared_ptr<T> Shared() { return Slot(); }
  // Replaces any previous instance.
  template <class... Args>
  static T* Create(Args&&... args) {
    Slot() = std::make_shared<T>(std::forward<Args>(args)...);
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
