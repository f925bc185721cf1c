// An item of a board that keeps its own list of activities (a file, a to-do, a
// flow). The board's item-object manager hands every new, changed or deleted
// activity to the item it concerns through this interface. A feed given is
// never null; implementations ignore a null one. Main thread only.
//
// Objects are always destroyed through their own class, never through this
// interface.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "core/object/CQVObjectUpdateItem.h"

class CQVFeed;
using CQVFeedPtr = std::shared_ptr<CQVFeed>;

class IActivityContainer {
 public:
  // The item id of the container.
  virtual const std::string& GetContainerId() = 0;
  // Builds the activity map from the board's content, once.
  virtual void InitializeActivities() = 0;
  virtual bool IsActivitiesInitialized() = 0;
  virtual void OnActivityCreate(CQVFeedPtr feed) = 0;
  virtual void OnActivityUpdate(CQVFeedPtr feed) = 0;
  // The activity left the board.
  virtual void OnActivityDelete(CQVFeedPtr feed) = 0;
  // A batch of changes; only flows act on it.
  virtual void OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>& update) = 0;
  // The activities in the container's order.
  virtual std::list<CQVFeedPtr> GetActivityList() = 0;

 protected:
  ~IActivityContainer() = default;
};
