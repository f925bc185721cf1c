// A process-wide registry of shared implementations by id (the binder list's,
// the open binders') that belongs to the signed-in user: emptied when the
// user goes, through the wrapper's sign-out releases, so that the next user's
// handles make their own. Implementations still held live on. One registry
// per implementation class; main thread only.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "model/bridge/QVModelWrapper.h"

template <class Implementation>
std::unordered_map<std::string, std::weak_ptr<Implementation>>& QVSignedInRegistry() {
  using Registry = std::unordered_map<std::string, std::weak_ptr<Implementation>>;
  static Registry& registry = []() -> Registry& {
    static Registry made;
    QVModelWrapper::addSignOutRelease([] { made.clear(); });
    return made;
  }();
  return registry;
}
