// The inner boards the object manager holds under their own ids: those of
// the signed-in user's entries, favourites and mentions. The manager
// implements it; Current() is the core's manager, found anew at each call:
// null before it is made, while it is destroyed and after it went. Main
// thread only.
#pragma once

#include <memory>
#include <string>

#include "core/interfaces/QVInstalledLookup.h"

class CQVInnerBoard;

class IQVBoardLookup : public QVInstalledLookup<IQVBoardLookup> {
 public:
  // Null for an id none is held under.
  virtual std::shared_ptr<CQVInnerBoard> GetInnerBoard(const std::string& id) const = 0;

  // The same through the current manager; null without one.
  static std::shared_ptr<CQVInnerBoard> HeldInnerBoard(const std::string& id) {
    IQVBoardLookup* manager = Current();
    return manager ? manager->GetInnerBoard(id) : nullptr;
  }

 protected:
  ~IQVBoardLookup() = default;
};
