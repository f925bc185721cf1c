// An activity of a binder's feed, as its entity: feed item id and binder id.
#pragma once

#include <cstdint>
#include <string>

#include "entry/QVEntryBase.h"

class QVFeed : public QVEntryBase {
 public:
  QVFeed(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  // When the activity happened, milliseconds since 1970; 0 when unknown.
  uint64_t timestamp() const { return propertyUInt64ValueWithName("timestamp"); }
};
