// A key and value tag of a binder or of the user: the tag id inside its owner.
#pragma once

#include <string>

#include "model/entry/QVEntryBase.h"

class QVTag : public QVEntryBase {
 public:
  QVTag(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  std::string key() const { return propertyStringValueWithName("key"); }
  std::string value() const { return propertyStringValueWithName("value"); }
};
