// An organisation: a group of the organisation type.
#pragma once

#include <optional>
#include <string>

#include "model/member/QVTeam.h"

class QVOrg : public QVTeam {
 public:
  QVOrg(std::string itemId, std::string objectId) : QVTeam(std::move(itemId), std::move(objectId)) {}

  std::string alias() const;
  std::string originalAlias() const { return propertyStringValueWithName("alias"); }
  bool hasPortal() const { return propertyBoolValueWithName("has_app_portal"); }
  bool hasSubscription() const { return propertyBoolValueWithName("has_app_subscription"); }
  // The server's application portal; absent without a portal or a domain.
  std::optional<std::string> portalURL() const;
};
