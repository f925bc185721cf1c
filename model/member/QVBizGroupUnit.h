// A business unit of the user's organisation: the unit id inside the
// organisation group, with its parent and sub-units.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBizGroupUnit : public QVEntryBase {
 public:
  QVBizGroupUnit(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  std::string UnitId() const { return propertyStringValueWithName("id"); }
  std::string name() const { return propertyStringValueWithName("name"); }
  std::string orderNumber() const { return propertyStringValueWithName("order_number"); }
  // The unit of "parent"; the one made before while it reads empty.
  std::shared_ptr<QVBizGroupUnit> parent();
  // The entities of the last call reused by id.
  std::vector<std::shared_ptr<QVBizGroupUnit>> subUnits();

 private:
  std::shared_ptr<QVBizGroupUnit> parent_;
  std::unordered_map<std::string, std::shared_ptr<QVBizGroupUnit>> subUnitsMap_;
};
