/*
 * Keeps observers in a map guarded by one mutex; a post copies the matching ones under the mutex
 * and runs them after releasing it.
 */
#include "model/common/QVNotificationCenter.h"

#include <utility>
#include <vector>

QVNotificationCenter& QVNotificationCenter::defaultCenter() {
  // Never destroyed: threads may still post while the process exits.
  static QVNotificationCenter* center = new QVNotificationCenter;
  return *center;
}

QVNotificationCenter::ObserverId QVNotificationCenter::addObserver(const std::string& name, Observer observer) {
  std::lock_guard<std::mutex> guard(lock_);
  // Ids start at 1 and rise, so the map's order is the order of adding.
  observers_[++lastId_] = Entry{name, std::make_shared<Observer>(std::move(observer))};
  return lastId_;
}

void QVNotificationCenter::removeObserver(ObserverId id) {
  std::lock_guard<std::mutex> guard(lock_);
  observers_.erase(id);
}

void QVNotificationCenter::postNotification(const std::string& name, const std::any& object) {
  // Shared ownership keeps a function alive through this post even if its entry is erased
  // meanwhile.
  std::vector<std::shared_ptr<Observer>> called;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& [id, entry] : observers_) {
      if (entry.name == name) called.push_back(entry.observer);
    }
  }
  // Outside the lock: an observer may post, add or remove.
  for (const std::shared_ptr<Observer>& observer : called) {
    // Calling an empty std::function would throw.
    if (*observer) (*observer)(object);
  }
}
