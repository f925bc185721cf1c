// One client's handle of the signed-in user's binder list. Handles of the same
// user share one implementation, which holds the lists, subscribes them once
// and tells every handle's delegate of each change; the handle forwards every
// list operation to it (handle->binders()). Made by initWithDelegate only.
#pragma once

#include <memory>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVBinderListModelDelegate;
class QVBinderListModelImp;

class QVBinderListModel : public QVEntryBase {
 public:
  // A handle on the current user's list (a list of its own while nobody is
  // signed in); the delegate, not held, hears its changes.
  static std::shared_ptr<QVBinderListModel> initWithDelegate(const std::shared_ptr<QVBinderListModelDelegate>& delegate);

  std::shared_ptr<QVBinderListModelDelegate> delegate();
  // Null removes the handle's delegate.
  void setDelegate(const std::shared_ptr<QVBinderListModelDelegate>& delegate);
  // The handle's identity: a new GUID.
  const std::string& hashStr() const { return hashStr_; }
  const std::shared_ptr<QVBinderListModelImp>& binderListModelImp() const { return binderListModelImp_; }
  QVBinderListModelImp* operator->() const { return binderListModelImp_.get(); }

 private:
  struct Token {};

 public:
  QVBinderListModel(Token, std::string objectId);

 private:
  std::string hashStr_;
  std::shared_ptr<QVBinderListModelImp> binderListModelImp_;
};
