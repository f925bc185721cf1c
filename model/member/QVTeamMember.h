// A member (group user) of a team or an organisation: the group user id inside
// the group; also an organisation's bot users.
#pragma once

#include "model/member/QVBaseMember.h"

class QVTeamMember : public QVBaseMember {
 public:
  QVTeamMember(std::string itemId, std::string objectId) : QVBaseMember(std::move(itemId), std::move(objectId)) {}

  bool isOwner() const { return propertyBoolValueWithName("is_owner"); }
  int64_t status() const { return static_cast<int64_t>(propertyUInt64ValueWithName("status")); }
  std::string orderNumber() const { return propertyStringValueWithName("order_number"); }
  std::string teamId() const { return propertyStringValueWithName("group_id"); }
  std::string orgName() const override { return propertyStringValueWithName("org_name"); }
  std::string orgId() const override { return propertyStringValueWithName("org_id"); }
};
