/*
 * Holds the signed-in user's reads that need more than a plain lookup: a default, JSON parsing,
 * percent-decoding, or entities built from ids.
 */
#include "model/member/QVCurrentUser.h"

#include "model/member/QVEntityIds.h"
#include "model/member/QVOrg.h"
#include "model/member/QVTeam.h"
#include "model/records/QVString.h"

std::vector<std::shared_ptr<QVTeam>> QVCurrentUser::teams() {
  return QVEntityIds::reuse<QVTeam>(propertyStringArrayValueWithName("teams"), teamsMap_, [this](const std::string& id) {
    // The user's own object id is passed on, so each team is read inside the user's object.
    return QVTeam::initWithId(id, objectId());
  });
}

std::string QVCurrentUser::orgType() const {
  const std::string type = propertyStringValueWithName("org_type");
  return type.empty() ? "quorvel-business-single" : type;
}

// The organisation id becomes the object id here, not the item id.
std::shared_ptr<QVOrg> QVCurrentUser::org() const { return std::make_shared<QVOrg>(std::string(), orgId()); }

std::optional<Json::Value> QVCurrentUser::sipConfigInfo() const {
  const std::string text = propertyStringValueWithName("sip_configuration");
  if (text.empty()) return std::nullopt;
  return QVString::jsonObj(text);
}

std::string QVCurrentUser::alias() const { return QVString::percentDecoded(originalAlias()); }
