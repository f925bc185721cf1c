// The timeline over the model layer: a binder list model whose changes go to
// the page's hooks. The meetings' own subscription is a hook of its own
// (subscribeMeets) until the binder list model offers it; the full list
// already carries the meeting binders. Main thread.
#pragma once

#include "QVTimelineSource.h"

class QVBinderListModel;

class QVTimelineModels final : public QVTimelineSource {
 public:
  // Subscribes the meetings of a renewed list and reports their changes
  // through the hooks; empty: none.
  using SubscribeMeets = std::function<void(const Hooks& hooks)>;

  explicit QVTimelineModels(SubscribeMeets subscribeMeets = nullptr);
  ~QVTimelineModels() override;

  void renew(Hooks hooks) override;
  void release() override;
  Binders binders() override;
  void acceptBinderWithId(const std::string& binderId, QVEntryBase::Completion completion) override;
  void declineBinderWithId(const std::string& binderId, QVEntryBase::Completion completion) override;

 private:
  class Listener;

  SubscribeMeets subscribeMeets_;
  std::shared_ptr<Listener> listener_;
  std::shared_ptr<QVBinderListModel> binderListModel_;
};
