// A member of a binder: the board-user id inside the board (the inner binder
// id or the binder id).
#pragma once

#include "model/member/QVBaseMember.h"

class QVBinderMember : public QVBaseMember {
 public:
  QVBinderMember(std::string itemId, std::string objectId) : QVBaseMember(std::move(itemId), std::move(objectId)) {}

  uint64_t accessedTime() const { return propertyUInt64ValueWithName("accessed_time"); }
  // 0 none, 90 upload only, 100 read, 200 read and write, 300 owner.
  int accessType() const { return propertyIntValueWithName("access_type"); }
  // 0 member, 10 invited, 20 membership requested, 30 visited.
  int status() const { return propertyIntValueWithName("status"); }
  // 0 all, 10 related, 20 nothing.
  int notificationLevel() const { return propertyIntValueWithName("push_notification_level"); }
  bool isOwnerDelegate() const { return propertyBoolValueWithName("is_owner_delegate"); }
};
