// The object manager's signed-in user, for those that need the user's own
// class (its agents and their entries, meetings, the agent's server; the rest
// read it as IQVSignedInUser::Current()). The manager implements it;
// Current() is the core's manager, found anew at each call: null before it is
// made, while it is destroyed and after it went. Main thread only.
#pragma once

#include <memory>

#include "core/interfaces/QVInstalledLookup.h"

class CQVUser;

class IQVUserLookup : public QVInstalledLookup<IQVUserLookup> {
 public:
  // Null while nobody is signed in.
  virtual const std::shared_ptr<CQVUser>& GetCurrentUser() const = 0;

  // The signed-in user of the current manager; null without a manager or user.
  static std::shared_ptr<CQVUser> SignedInUser() {
    IQVUserLookup* manager = Current();
    return manager ? manager->GetCurrentUser() : nullptr;
  }

 protected:
  ~IQVUserLookup() = default;
};
