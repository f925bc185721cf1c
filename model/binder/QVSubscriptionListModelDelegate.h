// What the owner of a subscription list model hears. Each method gets the
// calling model; lists are non-empty and, for one answer, come in the order
// created, updated, deleted. Every method defaults to doing nothing.
#pragma once

#include "model/entry/QVEntryBase.h"

class QVBinder;
class QVSubscriptionListModel;

class QVSubscriptionListModelDelegate {
 public:
  virtual ~QVSubscriptionListModelDelegate() = default;

  // The organisation is up to date in the core: the list can be read.
  virtual void subscriptionListModelDidUpToDate(QVSubscriptionListModel& /*model*/) {}
  virtual void subscriptionListModelDidCreateSubscriptions(QVSubscriptionListModel& /*model*/,
                                                           const QVEntityList<QVBinder>& /*binders*/) {}
  // Binders changed, the organisation reported one changed, or the user's read
  // state of one changed.
  virtual void subscriptionListModelDidUpdateSubscriptions(QVSubscriptionListModel& /*model*/,
                                                           const QVEntityList<QVBinder>& /*binders*/) {}
  virtual void subscriptionListModelDidDeleteSubscriptions(QVSubscriptionListModel& /*model*/,
                                                           const QVEntityList<QVBinder>& /*binders*/) {}
};
