// An entry of the signed-in user's contact list: the contact id inside the
// user's object.
#pragma once

#include "model/member/QVBaseMember.h"

class QVContact : public QVBaseMember {
 public:
  QVContact(std::string itemId, std::string objectId) : QVBaseMember(std::move(itemId), std::move(objectId)) {}

  bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  // The contact's invitation status as the core reports it.
  uint64_t resiteredStatus() const { return propertyUInt64ValueWithName("email_contact_status"); }
};
