/*
 * Links a unit to its neighbours in both directions, building parent and sub-units on request from
 * ids the core lists, with this unit's object id.
 */
#include "model/member/QVBizGroupUnit.h"

#include "model/member/QVEntityIds.h"

std::shared_ptr<QVBizGroupUnit> QVBizGroupUnit::parent() {
  const std::string parentId = propertyStringValueWithName("parent");
  if (parentId.empty() || (parent_ && parent_->uuid() == parentId)) return parent_;
  // This is a separate entity, not the one whose subUnits() may have made this unit.
  parent_ = std::make_shared<QVBizGroupUnit>(parentId, objectId());
  return parent_;
}

std::vector<std::shared_ptr<QVBizGroupUnit>> QVBizGroupUnit::subUnits() {
  return QVEntityIds::reuse<QVBizGroupUnit>(propertyStringArrayValueWithName("org_units"), subUnitsMap_,
                                            [this](const std::string& id) {
                                              return std::make_shared<QVBizGroupUnit>(id, objectId());
                                            });
}
