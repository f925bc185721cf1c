#include "model/binder/QVSubscriptionListModel.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVSubscriptionListModelDelegate.h"
#include "model/binder/QVTag.h"
#include "model/common/QVLog.h"
#include "model/feed/QVFeed.h"
#include "model/user/QVUserProfileModel.h"
#include "platform/MainLoop.h"

namespace {

constexpr char kList[] = "boards";
constexpr std::string_view kTagMarker = "subscription_";
constexpr std::chrono::milliseconds kUpToDateDelay(100);

using Selectors = QVListSelectors<QVSubscriptionListModelDelegate, QVSubscriptionListModel, QVBinder>;
const Selectors kSelectors{&QVSubscriptionListModelDelegate::subscriptionListModelDidCreateSubscriptions,
                           &QVSubscriptionListModelDelegate::subscriptionListModelDidUpdateSubscriptions,
                           &QVSubscriptionListModelDelegate::subscriptionListModelDidDeleteSubscriptions};

uint64_t FeedTime(const std::shared_ptr<QVFeed>& feed) { return feed ? feed->timestamp() : 0; }

}  // namespace

std::shared_ptr<QVSubscriptionListModel> QVSubscriptionListModel::initWithOrgID(
    const std::string& orgId, const std::shared_ptr<QVSubscriptionListModelDelegate>& delegate) {
  auto model = std::make_shared<QVSubscriptionListModel>(Token{}, orgId);
  model->delegate_ = delegate;
  model->userProfileModel_ = QVUserProfileModel::initWithDelegate(model);
  // Subscribes the user's tags, so that their changes reach this model.
  model->userProfileModel_->tags();
  if (model->userProfileModel_->isOrgUptoDate()) {
    if (const std::shared_ptr<MainLoop> loop = MainLoop::Current()) {
      loop->PostDelayed(kUpToDateDelay, [weak = std::weak_ptr<QVSubscriptionListModel>(model)] {
        const std::shared_ptr<QVSubscriptionListModel> self = weak.lock();
        const std::shared_ptr<QVSubscriptionListModelDelegate> listener = self ? self->delegate() : nullptr;
        if (listener) listener->subscriptionListModelDidUpToDate(*self);
      });
    }
  }
  return model;
}

QVSubscriptionListModel::QVSubscriptionListModel(Token, const std::string& orgId) : QVEntryBase(std::string(), orgId) {}

QVSubscriptionListModel::~QVSubscriptionListModel() = default;

std::shared_ptr<QVBinder> QVSubscriptionListModel::makeBinder(const std::string& binderId) const {
  return QVBinder::initWithId(binderId, objectId());
}

// ---- The list ----

std::optional<QVEntityList<QVBinder>> QVSubscriptionListModel::subscriptions() {
  if (!userProfileModel_->isOrgUptoDate()) return std::nullopt;
  if (!subscriptionArray_) {
    subscriptionArray_.emplace();
    subscriptionMap_.clear();
    QVISDKRequest request;
    request.setRequestType("RETRIEVE_LIST");
    request.setObjectId(objectId());
    request.setSubscribe(true);
    request.addDataWithKey("property", kList);
    const std::weak_ptr<QVSubscriptionListModel> weak =
        std::static_pointer_cast<QVSubscriptionListModel>(shared_from_this());
    const QVISDKResponsePtr immediate = sendRetrieveUpdateRequest(
        std::move(request), [weak](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
          if (const std::shared_ptr<QVSubscriptionListModel> self = weak.lock()) self->handleUpdate(error, response);
        });
    // A failed first answer has dropped the list again.
    const std::shared_ptr<QVISDKResponseData> data = immediate ? immediate->data() : nullptr;
    if (subscriptionArray_ && data) {
      for (const QVISDKResponseData& item : data->datasWithKey(kList).value_or(std::vector<QVISDKResponseData>())) {
        const std::string id = item.stringValueWithKey("id").value_or(std::string());
        if (id.empty()) continue;
        const std::shared_ptr<QVBinder> binder = makeBinder(id);
        subscriptionArray_->push_back(binder);
        subscriptionMap_[id] = binder;
      }
    }
  }
  return subscriptionArray_;
}

void QVSubscriptionListModel::handleUpdate(const QVErrorOpt& error, const QVISDKResponsePtr& response) {
  if (error) {
    // The subscription has ended: the next read asks again.
    subscriptionArray_.reset();
    subscriptionMap_.clear();
    return;
  }
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  if (!data || !subscriptionArray_) return;
  // Strictly by operation: an ADD of a listed binder, an UPDATE or DELETE of
  // an unknown one and an item without operation change nothing.
  static const QVListCallbacks<QVBinder> kStrict;
  QVListChanges<QVBinder> changes = updateList<QVBinder>(
      *data, kList, *subscriptionArray_, subscriptionMap_,
      [this](const std::string& id) { return makeBinder(id); }, &kStrict);
  for (const QVISDKResponseData& event : data->datasWithKey("event").value_or(std::vector<QVISDKResponseData>())) {
    if (event.stringValueWithKey("name") != "GROUP_UPDATED") continue;
    const auto found = subscriptionMap_.find(event.stringValueWithKey("group_board_id").value_or(std::string()));
    if (found != subscriptionMap_.end()) changes.updated.push_back(found->second);
  }
  const std::shared_ptr<QVSubscriptionListModelDelegate> listener = delegate();
  notifyListChanges(changes, kSelectors, listener.get());
}

// ---- Derived figures ----

uint64_t QVSubscriptionListModel::lastUpdateTime() {
  uint64_t newest = 0;
  for (const std::shared_ptr<QVBinder>& binder : subscriptions().value_or(QVEntityList<QVBinder>())) {
    newest = std::max(newest, FeedTime(binder->lastFeed()));
  }
  return newest;
}

std::shared_ptr<QVFeed> QVSubscriptionListModel::lastFeed() {
  std::shared_ptr<QVFeed> last;
  for (const std::shared_ptr<QVBinder>& binder : subscriptions().value_or(QVEntityList<QVBinder>())) {
    if (binder->lastFeedTimestamp() != 0) last = binder->lastFeed();
  }
  return last;
}

std::vector<std::string> QVSubscriptionListModel::topicList() {
  std::vector<std::pair<uint64_t, std::shared_ptr<QVBinder>>> timed;
  for (const std::shared_ptr<QVBinder>& binder : subscriptions().value_or(QVEntityList<QVBinder>())) {
    const uint64_t posted = binder->lastFeedTimestamp();
    timed.emplace_back(posted != 0 ? posted : binder->updatedTime(), binder);
  }
  // Equal times keep the list's order.
  std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> names;
  for (const auto& [time, binder] : timed) {
    std::string name = binder->name();
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

bool QVSubscriptionListModel::hasUnreadItems() {
  for (const std::shared_ptr<QVBinder>& binder : subscriptions().value_or(QVEntityList<QVBinder>())) {
    const uint64_t posted = FeedTime(binder->lastFeed());
    if (posted != 0 && binder->lastAccessedTime(*userProfileModel_) < posted) return true;
  }
  return false;
}

// ---- The profile model's reports ----

void QVSubscriptionListModel::userProfileModelUserOrgUpTodate(QVUserProfileModel& /*model*/) {
  if (const std::shared_ptr<QVSubscriptionListModelDelegate> listener = delegate()) {
    listener->subscriptionListModelDidUpToDate(*this);
  }
}

void QVSubscriptionListModel::userProfileModelDidCreateTags(QVUserProfileModel& /*model*/,
                                                           const QVEntityList<QVTag>& tags) {
  handleTags(tags);
}

void QVSubscriptionListModel::userProfileModelDidUpdateTags(QVUserProfileModel& /*model*/,
                                                           const QVEntityList<QVTag>& tags) {
  handleTags(tags);
}

void QVSubscriptionListModel::userProfileModelDidDeleteTags(QVUserProfileModel& /*model*/,
                                                           const QVEntityList<QVTag>& tags) {
  handleTags(tags);
}

void QVSubscriptionListModel::handleTags(const QVEntityList<QVTag>& tags) {
  // Only the list as it is: a tag change starts no read.
  if (!subscriptionArray_) return;
  QVEntityList<QVBinder> changed;
  std::unordered_set<const QVBinder*> told;
  for (const std::shared_ptr<QVTag>& tag : tags) {
    const std::string key = tag->key();
    const size_t marker = key.find(kTagMarker);
    if (marker == std::string::npos || key.size() <= kTagMarker.size() + 1) continue;
    const std::string binderId = key.substr(marker + kTagMarker.size());
    for (const std::shared_ptr<QVBinder>& binder : *subscriptionArray_) {
      if (binder->binderId() != binderId) continue;
      // Every binder whose read state changed, each once.
      if (told.insert(binder.get()).second) changed.push_back(binder);
      break;
    }
  }
  const std::shared_ptr<QVSubscriptionListModelDelegate> listener = delegate();
  if (listener && !changed.empty()) listener->subscriptionListModelDidUpdateSubscriptions(*this, changed);
}
