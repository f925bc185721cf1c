/*
 * Chooses the class for a group id by asking the core for its type, and lists a team's members as
 * reused entities.
 */
#include "model/member/QVTeam.h"

#include "model/member/QVEntityIds.h"
#include "model/member/QVOrg.h"
#include "model/member/QVTeamMember.h"

std::shared_ptr<QVTeam> QVTeam::initWithId(const std::string& itemId, const std::string& objectId) {
  // This entity serves to read the type and is dropped when an organisation is built instead.
  auto team = std::make_shared<QVTeam>(itemId, objectId);
  if (team->type() == kGroupTypeOrg) return std::make_shared<QVOrg>(itemId, objectId);
  return team;
}

std::vector<std::shared_ptr<QVTeamMember>> QVTeam::members() {
  const std::string id = teamId();
  return QVEntityIds::reuse<QVTeamMember>(propertyStringArrayValueWithName("group_users", id), membersMap_,
                                          [&id](const std::string& member) {
                                            return std::make_shared<QVTeamMember>(member, id);
                                          });
}
