// A team (group) of which the signed-in user is a member, or, as QVOrg, an
// organisation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVTeamMember;

class QVTeam : public QVEntryBase {
 public:
  // type().
  static constexpr uint64_t kGroupTypeOrg = 0;
  static constexpr uint64_t kGroupTypeTeam = 10;

  // initWithId:objectId:: a QVOrg when the group reads as an organisation.
  static std::shared_ptr<QVTeam> initWithId(const std::string& itemId, const std::string& objectId);
  // A team as it is, without the check.
  QVTeam(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  std::string teamId() const { return propertyStringValueWithName("id"); }
  std::string name() const { return propertyStringValueWithName("name"); }
  // The group users of the team, read from the team's own group; the entities
  // of the last call reused by id.
  std::vector<std::shared_ptr<QVTeamMember>> members();
  uint64_t membersCount() const { return propertyUInt64ValueWithName("members_count"); }
  bool isOwner() const { return propertyBoolValueWithName("is_owner"); }
  uint64_t type() const { return propertyUInt64ValueWithName("type"); }
  bool isOrgPublicTeam() const { return propertyBoolValueWithName("is_public_team"); }

 private:
  std::unordered_map<std::string, std::shared_ptr<QVTeamMember>> membersMap_;
};
