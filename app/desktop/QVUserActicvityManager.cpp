/*
 * Keeps one cache entry per activity type, created by the first registration or activation of that
 * type. Those two calls only store handlers and user info in the entry; the restoration, save and
 * continuation calls later find the entry by the activity's type and use what was stored, and
 * create nothing. A type without an entry, or with an empty handler, is passed over silently. The
 * cache has no lock, so calls must stay on one thread.
 */
#include "app/desktop/QVUserActicvityManager.h"

QVUserActicvityManager& QVUserActicvityManager::sharedManager() {
  static QVUserActicvityManager manager;
  return manager;
}

QVUserActicvityManager::Entry& QVUserActicvityManager::entryOf(const std::string& type) {
  Entry& entry = activityCache_[type];
  // A new type starts with a null activity. The object is made once per entry, so a pointer from
  // activity() stays the same until the type is unregistered.
  if (!entry.activity) {
    entry.activity = std::make_unique<QVUserActivity>();
    entry.activity->activityType = type;
  }
  return entry;
}

QVUserActicvityManager::Entry* QVUserActicvityManager::find(const std::string& type) {
  const auto found = activityCache_.find(type);
  return found == activityCache_.end() ? nullptr : &found->second;
}

QVUserActivity* QVUserActicvityManager::activity(const std::string& type) {
  Entry* entry = find(type);
  return entry ? entry->activity.get() : nullptr;
}

void QVUserActicvityManager::qv_activeAnActivityWithType(const std::string& type,
                                                         const std::map<std::string, std::string>* userInfo,
                                                         const std::string& webpageURL, Handler wasContinueHandler,
                                                         Handler restorationHandler) {
  Entry& entry = entryOf(type);
  entry.activity->webpageURL = webpageURL;
  // Replaces the stored map as a whole: keys given earlier but missing here are dropped.
  if (userInfo) entry.userInfo = *userInfo;
  if (wasContinueHandler) entry.continued = std::move(wasContinueHandler);
  if (restorationHandler) entry.restoration = std::move(restorationHandler);
  entry.activity->current = true;
  entry.activity->needsSave = true;
}

void QVUserActicvityManager::qv_registerAnActivityWithType(const std::string& type, Handler restorationHandler) {
  // Stored unconditionally, unlike on activation, so an empty handler clears the earlier one.
  entryOf(type).restoration = std::move(restorationHandler);
}

void QVUserActicvityManager::qv_handleRestorationWithActivity(const QVUserActivity& incoming) {
  const Entry* entry = find(incoming.activityType);
  if (!entry || !entry->restoration) return;
  // A copy: the handler may unregister its own type.
  const Handler restoration = entry->restoration;
  restoration(incoming);
}

void QVUserActicvityManager::qv_unregisterActivityWithType(const std::string& type) {
  // Forgetting the activity ends it: nothing publishes it any more.
  activityCache_.erase(type);
}

void QVUserActicvityManager::userActivityWillSave(QVUserActivity& activity) {
  const Entry* entry = find(activity.activityType);
  if (!entry) return;
  // On a shared key the attached value wins; the activity's other keys stay.
  for (const auto& [key, value] : entry->userInfo) activity.userInfo[key] = value;
  activity.needsSave = false;
}

void QVUserActicvityManager::userActivityWasContinued(const QVUserActivity& activity) {
  const Entry* entry = find(activity.activityType);
  if (!entry || !entry->continued) return;
  const Handler continued = entry->continued;
  continued(activity);
}
