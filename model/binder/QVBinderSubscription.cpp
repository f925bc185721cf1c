// A subscription binder's read state: how far the user has read it is a user
// tag per binder, which the binder handle writes (in milliseconds, as every
// time stamp of the system) and the entity reads here.
#include <cmath>
#include <cstdlib>

#include "model/binder/QVBinder.h"
#include "model/binder/QVTag.h"
#include "model/feed/QVFeed.h"
#include "model/user/QVUserProfileModel.h"

namespace {

// The tag's text as milliseconds: a whole number, or one with a fraction as
// a clock-made value has; 0 for anything that is no time.
uint64_t Milliseconds(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(value) || value < 0 || value >= 18446744073709551616.0) return 0;
  return static_cast<uint64_t>(value);
}

}  // namespace

std::shared_ptr<QVTag> QVBinder::subscriptionTag(QVUserProfileModel& profile, const std::string& binderId) {
  const std::string key = subscriptionTagKey(binderId);
  for (const std::shared_ptr<QVTag>& tag : profile.tags()) {
    if (tag->key() == key) return tag;
  }
  return nullptr;
}

uint64_t QVBinder::lastAccessedTime() {
  if (!isSubscriptionBinder()) return propertyUInt64ValueWithName("accessed_time");
  return lastAccessedTime(*QVUserProfileModel::initWithDelegate(nullptr));
}

uint64_t QVBinder::lastAccessedTime(QVUserProfileModel& profile) {
  if (!isSubscriptionBinder()) return propertyUInt64ValueWithName("accessed_time");
  const std::shared_ptr<QVTag> tag = subscriptionTag(profile, binderId());
  return tag ? Milliseconds(tag->value()) : 0;
}

bool QVBinder::hasUnreadItems() {
  const std::shared_ptr<QVFeed> feed = lastFeed();
  return lastAccessedTime() < (feed ? feed->timestamp() : 0);
}
