// What the timeline page asks of the model layer: the user's binder list
// (meetings included) made anew at each reload, the meetings' subscription,
// invitations answered, and the list's changes told back through the hooks.
// The page's tests give a fake; QVTimelineModels is the model layer's. Main
// thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVBinder;

class QVTimelineSource {
 public:
  using Binders = QVEntityList<QVBinder>;
  using ListChange = std::function<void(const Binders& binders)>;
  // Where the list's changes go.
  struct Hooks {
    ListChange didCreateBinders, didUpdateBinders, didDeleteBinders;
    ListChange didCreatedMeets, didUpdatedMeets, didDeletedMeets;
  };

  virtual ~QVTimelineSource() = default;
  // A new list whose changes reach the hooks; the meetings subscribed.
  virtual void renew(Hooks hooks) = 0;
  // Drops the list.
  virtual void release() = 0;
  virtual Binders binders() = 0;
  // Each answers once; the completion may be empty.
  virtual void acceptBinderWithId(const std::string& binderId, QVEntryBase::Completion completion) = 0;
  virtual void declineBinderWithId(const std::string& binderId, QVEntryBase::Completion completion) = 0;
  // Posts the text as a comment of the listed binder once the binder has
  // loaded, kept as an offline comment when that fails; nothing for a binder
  // the list does not hold.
  virtual void addComment(const std::string& text, const std::string& binderId) = 0;
};

// The meetings the user hosts, mirrored into the calendar.
class QVTimelineCalendar {
 public:
  virtual ~QVTimelineCalendar() = default;
  virtual void addEventWithMeet(const std::shared_ptr<QVBinder>& meet) = 0;
  virtual void updateEventWithMeet(const std::shared_ptr<QVBinder>& meet) = 0;
  virtual void removeEventWithMeet(const std::shared_ptr<QVBinder>& meet) = 0;
};
