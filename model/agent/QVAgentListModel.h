// The signed-in user's file agents, kept current: read and subscribed on the
// first agents() call, then every later answer adds, changes and removes
// agents and tells the delegate. Item id and object id: the user's id when
// made. The subscription ends with the model. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/agent/QVAgent.h"
#include "model/agent/QVAgentListModelDelegate.h"

class QVAgentListModel : public QVEntryBase {
 public:
  // The delegate is not held.
  static std::shared_ptr<QVAgentListModel> initWithDelegate(const std::shared_ptr<QVAgentListModelDelegate>& delegate);

  std::shared_ptr<QVAgentListModelDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<QVAgentListModelDelegate>& delegate) { delegate_ = delegate; }

  // The agents known now, in no particular order; the first call subscribes.
  QVEntityList<QVAgent> agents();

 private:
  struct Token {};

 public:
  QVAgentListModel(Token, const std::string& userId) : QVEntryBase(userId, userId) {}

 private:
  void subscribe();

  std::weak_ptr<QVAgentListModelDelegate> delegate_;
  bool subscribed_ = false;
  QVEntityList<QVAgent> agentsArray_;
  QVEntityMap<QVAgent> agentsMap_;
};
