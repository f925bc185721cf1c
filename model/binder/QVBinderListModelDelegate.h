// What a binder-list handle's client hears. Each method gets the client's own
// handle and a non-empty list; for one answer they come in the order created,
// updated, deleted. Every method defaults to doing nothing.
#pragma once

#include "model/entry/QVEntryBase.h"

class QVBinder;
class QVBinderListModel;
class QVCategory;
class QVMeetBinder;

class QVBinderListModelDelegate {
 public:
  virtual ~QVBinderListModelDelegate() = default;
  // The full list.
  virtual void binderListModelDidCreateBinders(QVBinderListModel& /*model*/, const QVEntityList<QVBinder>& /*binders*/) {}
  virtual void binderListModelDidUpdateBinders(QVBinderListModel& /*model*/, const QVEntityList<QVBinder>& /*binders*/) {}
  virtual void binderListModelDidDeleteBinders(QVBinderListModel& /*model*/, const QVEntityList<QVBinder>& /*binders*/) {}
  // The list without meetings.
  virtual void binderListModelDidCreateBindersWithoutMeet(QVBinderListModel& /*model*/,
                                                          const QVEntityList<QVBinder>& /*binders*/) {}
  virtual void binderListModelDidUpdateBindersWithoutMeet(QVBinderListModel& /*model*/,
                                                          const QVEntityList<QVBinder>& /*binders*/) {}
  virtual void binderListModelDidDeleteBindersWithoutMeet(QVBinderListModel& /*model*/,
                                                          const QVEntityList<QVBinder>& /*binders*/) {}
  // The categories.
  virtual void binderListModelDidCreateCategories(QVBinderListModel& /*model*/,
                                                  const QVEntityList<QVCategory>& /*categories*/) {}
  virtual void binderListModelDidUpdateCategories(QVBinderListModel& /*model*/,
                                                  const QVEntityList<QVCategory>& /*categories*/) {}
  virtual void binderListModelDidDeleteCategories(QVBinderListModel& /*model*/,
                                                  const QVEntityList<QVCategory>& /*categories*/) {}
  // The user's meets, once subscribed.
  virtual void binderListModelDidCreatedMeets(QVBinderListModel& /*model*/, const QVEntityList<QVMeetBinder>& /*meets*/) {}
  virtual void binderListModelDidUpdatedMeets(QVBinderListModel& /*model*/, const QVEntityList<QVMeetBinder>& /*meets*/) {}
  virtual void binderListModelDidDeletedMeets(QVBinderListModel& /*model*/, const QVEntityList<QVMeetBinder>& /*meets*/) {}
};
