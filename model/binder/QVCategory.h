// A category of the signed-in user's binders: the category id inside the
// user's object. The core also presents teams and organisations as categories.
// While the memo is on, its values are read once until an update clears them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVCategory : public QVEntryBase {
 public:
  QVCategory(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  std::string name();
  bool isDefault() { return categoryType() == 0; }
  // A team shown as a category.
  bool isTeam() { return categoryType() == 20; }
  // An organisation shown as a category.
  bool isOrg() { return categoryType() == 30; }
  uint64_t binderCount();

  // Error 400 without a name.
  void updateWithNewName(const std::optional<std::string>& name, Completion completion);

 private:
  int categoryType();
  // The core's value of name, through localCache while the memo is on.
  Json::Value cached(const std::string& name, Json::Value (QVCategory::*read)(const std::string&) const);
  Json::Value readString(const std::string& name) const { return propertyStringValueWithName(name); }
  Json::Value readNumber(const std::string& name) const {
    return Json::Value(static_cast<Json::UInt64>(propertyUInt64ValueWithName(name)));
  }
};
