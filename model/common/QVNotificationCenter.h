// The model layer's notification centre: observers of a notification name are
// called with the notification's object, synchronously on the posting thread.
// Any thread may post, add and remove.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class QVNotificationCenter {
 public:
  using Observer = std::function<void(const std::any& object)>;
  using ObserverId = uint64_t;  // never 0

  static QVNotificationCenter& defaultCenter();

  ObserverId addObserver(const std::string& name, Observer observer);
  // After this returns the observer is not called again, except by a post that
  // had already begun calling it.
  void removeObserver(ObserverId id);
  // Calls every observer of name, in the order they were added; observers
  // added or removed meanwhile take effect from the next post.
  void postNotification(const std::string& name, const std::any& object = {});

 private:
  struct Entry {
    std::string name;
    std::shared_ptr<Observer> observer;
  };

  std::mutex lock_;
  std::map<ObserverId, Entry> observers_;
  ObserverId lastId_ = 0;
};
