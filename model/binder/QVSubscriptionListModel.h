// The binders of one organisation as subscription binders: the list, read on
// first use and kept current by a subscription to the organisation's binder
// list, with the figures of a summary (newest post, last post, names newest
// first, whether anything is unread). How far the user has read a binder is a
// user tag per binder; a change of one is reported as an update of its binder.
//
// It owns a profile model with itself as delegate, which says when the
// organisation is up to date (the list is absent until then) and brings the
// tag changes. Made by initWithOrgID only; main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"
#include "model/user/QVUserProfileModelDelegate.h"

class QVBinder;
class QVFeed;
class QVSubscriptionListModelDelegate;
class QVUserProfileModel;

class QVSubscriptionListModel : public QVEntryBase, public QVUserProfileModelDelegate {
 public:
  // The delegate is not held. When the organisation is up to date already,
  // the delegate hears so 0.1 second later (on the main loop).
  static std::shared_ptr<QVSubscriptionListModel> initWithOrgID(
      const std::string& orgId, const std::shared_ptr<QVSubscriptionListModelDelegate>& delegate);
  ~QVSubscriptionListModel() override;

  std::shared_ptr<QVSubscriptionListModelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QVSubscriptionListModelDelegate>& delegate) { delegate_ = delegate; }
  const std::shared_ptr<QVUserProfileModel>& userProfileModel() const { return userProfileModel_; }

  // The binders in arrival order; absent while the organisation is not up to
  // date, and when the first read of the list failed. The first read
  // subscribes the list; after a failed update the next read does again.
  std::optional<QVEntityList<QVBinder>> subscriptions();
  // The newest time stamp of the binders' last feeds; 0 without one.
  uint64_t lastUpdateTime();
  // The last feed of the last binder, in list order, that has one.
  std::shared_ptr<QVFeed> lastFeed();
  // The binders' names, newest first (by last feed, else by last update).
  std::vector<std::string> topicList();
  // Some binder's last feed is newer than the user's last access of it.
  bool hasUnreadItems();

  // ---- QVUserProfileModelDelegate ----
  void userProfileModelUserOrgUpTodate(QVUserProfileModel& model) override;
  void userProfileModelDidCreateTags(QVUserProfileModel& model, const QVEntityList<QVTag>& tags) override;
  void userProfileModelDidUpdateTags(QVUserProfileModel& model, const QVEntityList<QVTag>& tags) override;
  void userProfileModelDidDeleteTags(QVUserProfileModel& model, const QVEntityList<QVTag>& tags) override;

 private:
  struct Token {};

 public:
  QVSubscriptionListModel(Token, const std::string& orgId);

 private:
  std::shared_ptr<QVBinder> makeBinder(const std::string& binderId) const;
  void handleUpdate(const QVErrorOpt& error, const QVISDKResponsePtr& response);
  // The listed binders whose read-state tag is among tags, each once.
  void handleTags(const QVEntityList<QVTag>& tags);

  std::weak_ptr<QVSubscriptionListModelDelegate> delegate_;
  std::optional<QVEntityList<QVBinder>> subscriptionArray_;
  QVEntityMap<QVBinder> subscriptionMap_;
  std::shared_ptr<QVUserProfileModel> userProfileModel_;
};
