// The handle's part of a subscription binder's read state: it writes the
// user tag that the binder entity reads (QVBinderSubscription.cpp).
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVTag.h"
#include "model/feed/QVFeed.h"
#include "model/user/QVUserProfileModel.h"

void QVBinderModel::updateLastAccessTimeWithCompletionHandler(QVEntryBase::Completion completion) {
  const std::shared_ptr<QVUserProfileModel> profile = QVUserProfileModel::initWithDelegate(nullptr);
  const std::shared_ptr<QVBinder> entry = binderModelImp_->binder();
  const std::shared_ptr<QVFeed> feed = entry ? entry->lastFeed() : nullptr;
  // Up to the last feed, else up to now.
  const double read = feed ? static_cast<double>(feed->timestamp())
                           : std::chrono::duration<double, std::milli>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
  const std::string& binderId = binderModelImp_->binderId();
  if (const std::shared_ptr<QVTag> tag = QVBinder::subscriptionTag(*profile, binderId)) {
    return profile->updateTag(tag, std::to_string(static_cast<int64_t>(read)), std::move(completion));
  }
  // A new tag keeps the clock's fraction of a millisecond; the reader takes both forms.
  profile->createTagsWithKey(QVBinder::subscriptionTagKey(binderId),
                             feed ? std::to_string(feed->timestamp()) : fmt::format("{:.3f}", read),
                             std::move(completion));
}
