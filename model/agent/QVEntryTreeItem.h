// An agent entry of the core that may hold a listing: its children as the
// core lists them on each read. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVEntry;

class QVEntryTreeItem : public QVEntryBase {
 public:
  QVEntryTreeItem(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  // The children of the last successful listing, read from the core now (in
  // its order); empty when the core does not answer with success.
  std::vector<std::shared_ptr<QVEntry>> entries();

 protected:
  // A request of type to this item (object id and item id), under a new id.
  QVISDKRequest itemRequest(const char* type, const std::string& itemId) const;
  QVISDKRequest itemRequest(const char* type) const { return itemRequest(type, uuid()); }
};
