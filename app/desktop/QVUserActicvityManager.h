// The application's hand-off activities, one per activity type, with the
// user info to publish and the handlers to run attached to each; an activity
// handed to this application runs the restoration handler registered for
// its type. Nothing on this desktop hands activities over yet, so the
// registry is what a future hand-off source calls. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// A hand-off activity as the desktop publishes or delivers it.
struct QVUserActivity {
  std::string activityType;
  std::map<std::string, std::string> userInfo;
  std::string webpageURL;
  bool current = false;
  bool needsSave = false;
};

class QVUserActicvityManager {
 public:
  using Handler = std::function<void(const QVUserActivity&)>;

  static QVUserActicvityManager& sharedManager();

  // Makes the activity of the type current and due to be saved; the web-page
  // URL is replaced (empty clears it), each other value only when given.
  void qv_activeAnActivityWithType(const std::string& type, const std::map<std::string, std::string>* userInfo,
                                   const std::string& webpageURL, Handler wasContinueHandler,
                                   Handler restorationHandler);
  // Records the restoration handler of the type (empty clears it) without
  // making its activity current.
  void qv_registerAnActivityWithType(const std::string& type, Handler restorationHandler);
  // Runs the restoration handler registered for the incoming activity's
  // type with the incoming activity; an unknown type runs nothing.
  void qv_handleRestorationWithActivity(const QVUserActivity& incoming);
  // Ends and forgets the activity of the type.
  void qv_unregisterActivityWithType(const std::string& type);

  // The desktop is about to publish the activity: the user info attached to
  // it is added to the activity's own.
  void userActivityWillSave(QVUserActivity& activity);
  // The activity went on on another device.
  void userActivityWasContinued(const QVUserActivity& activity);

  uint64_t cachePoolLimit() const { return cachePoolLimit_; }
  void setCachePoolLimit(uint64_t limit) { cachePoolLimit_ = limit; }
  // The cached activity of the type; null when there is none.
  QVUserActivity* activity(const std::string& type);

 private:
  // A cached activity and what rides on it.
  struct Entry {
    std::unique_ptr<QVUserActivity> activity;
    std::map<std::string, std::string> userInfo;
    Handler continued;
    Handler restoration;
  };

  Entry& entryOf(const std::string& type);
  Entry* find(const std::string& type);

  uint64_t cachePoolLimit_ = 0;
  std::map<std::string, Entry> activityCache_;
};
