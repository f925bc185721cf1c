// What the binder picker asks of the model layer: the signed-in user's
// binder list, its changes told back through the hooks, and a new binder
// made by name. Tests give a fake; QVTopicSelectionModels is the model
// layer's. Main thread.
#pragma once

#include <string>

#include "app/popup/QVTimelineSource.h"

class QVTopicSelectionSource {
 public:
  using Binders = QVEntityList<QVBinder>;
  // Only the binder hooks are called; the meeting hooks stay empty.
  using Hooks = QVTimelineSource::Hooks;

  virtual ~QVTopicSelectionSource() = default;
  // A list whose changes reach the hooks, kept until the source goes.
  virtual void renew(Hooks hooks) = 0;
  virtual Binders binders() = 0;
  // Asks for a binder of that name, not internal; it comes back through
  // didCreateBinders.
  virtual void createBinderWithName(const std::string& name) = 0;
};
