// The groups the object manager has loaded: the teams that members, actors,
// to-dos and meetings name, and the signed-in user's organisation. The
// manager implements it; Current() is the core's manager, found anew at each
// call: null before it is made, while it is destroyed and after it went.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "core/interfaces/QVInstalledLookup.h"

class CQVGroup;

class IQVGroupLookup : public QVInstalledLookup<IQVGroupLookup> {
 public:
  // Null for an empty id or a group not loaded.
  virtual std::shared_ptr<CQVGroup> GetGroupById(const std::string& id) = 0;
  // The loaded organisation object; null when the user has none.
  virtual std::shared_ptr<CQVGroup> GetOrgGroup() = 0;

  // The same through the current manager; null without one.
  static std::shared_ptr<CQVGroup> LoadedGroup(const std::string& id) {
    IQVGroupLookup* manager = Current();
    return manager ? manager->GetGroupById(id) : nullptr;
  }
  static std::shared_ptr<CQVGroup> OrgGroup() {
    IQVGroupLookup* manager = Current();
    return manager ? manager->GetOrgGroup() : nullptr;
  }

 protected:
  ~IQVGroupLookup() = default;
};
