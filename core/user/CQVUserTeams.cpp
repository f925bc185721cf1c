// The signed-in user's teams and organisation: look-ups, referenced teams and
// the merge of pushed memberships.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/object/CQVObjectUtility.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/user/UserListNames.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserGroup.h"

// Scans all teams because m_Teams is keyed by sequence, not group id. The empty-id check keeps a
// team whose group id is still empty from matching.
CQVUserGroupPtr CQVUser::GetUserGroup(const std::string& group_id) const {
  if (group_id.empty()) return nullptr;
  for (const auto& [sequence, team] : m_Teams) {
    if (team && team->GetGroupId() == group_id) return team;
  }
  return nullptr;
}

// Referenced teams are kept apart from the user's own memberships, so GetUserGroup does not find
// them, nor does this find a membership.
CQVUserGroupPtr CQVUser::GetReferencedTeam(const std::string& group_id) const {
  auto it = m_ReferencedTeams.find(group_id);
  return it == m_ReferencedTeams.end() ? nullptr : it->second;
}

// The first team stored for a group id stays. Adding another with the same id changes nothing, and
// only the first is registered as an item object, so map and registry hold the same object.
void CQVUser::AddReferencedTeam(const CQVUserGroupPtr& team) {
  if (!team) return;
  if (m_ReferencedTeams.emplace(team->GetGroupId(), team).second) AddItemObject(team);
}

// Appends to the caller's vector without clearing it, and leaves out meets. An unknown group id
// adds nothing.
void CQVUser::GetUserGroupBoards(const std::string& group_id, std::vector<CQVUserBoardPtr>& boards) const {
  auto team = m_TeamBoards.find(group_id);
  if (team == m_TeamBoards.end()) return;
  for (const auto& [sequence, board] : team->second) {
    if (board && !board->IsMeet()) boards.push_back(board);
  }
}

// A missing team or record counts as time 0 and so sorts before dated ones. Equal times compare
// false both ways, as std::sort requires.
bool CQVUser::CompareTeamsByCreatedTime(const CQVUserGroupPtr& first, const CQVUserGroupPtr& second) {
  const auto created = [](const CQVUserGroupPtr& team) -> uint64_t {
    const auto* record = team ? static_cast<const UserGroup*>(team->GetRecord()) : nullptr;
    return record ? record->created_time() : 0;
  };
  return created(first) < created(second);
}

// Reads the ids that OnObjectUpdateGroup stores. Its deletion branch leaves them in place, so a
// sequence can still be resolved after its team has gone. An unknown sequence gives an empty
// string.
std::string CQVUser::GetGroupIdBySequence(uint64_t sequence) const {
  auto it = m_TeamIdsBySequence.find(sequence);
  return it == m_TeamIdsBySequence.end() ? std::string() : it->second;
}

// Posts its own responses at once, unlike OnObjectUpdateGroup, which adds to a list owned by its
// caller.
void CQVUser::NotifyUserGroupUpdated(const std::string& group_id) {
  CQVUserGroupPtr team = GetUserGroup(group_id);
  if (!team) return;
  TeamUpdate update;
  update.updatedItems.push_back(team);
  ResponseList responses;
  CQVObjectUtility::NotifyObjectUpdate(GetUserId(), qvuser::kGroupsList, update,
                                       m_ListSubscribers.Of(qvuser::kTeamsMap), responses);
  PostResponses(responses);
}

// The push says which memberships changed, but the records are taken from the cache, so the push
// must be merged there before this runs. Deleted teams are handed to the caller through removals.
void CQVUser::OnObjectUpdateGroup(const User& pushed, ResponseList& responses, RemovalList& removals) {
  TeamUpdate update;
  IQVUserHost* host = IQVUserHost::Current();
  std::map<std::string, uint64_t> organization_teams;
  if (CQVGroupPtr organization = host ? host->GetOrgGroup() : nullptr) {
    organization_teams = organization->GetTeamSequences();
  }
  for (const UserGroup& entry : pushed.groups()) {
    const uint64_t sequence = entry.sequence();
    const UserGroup* merged = CProtoBase::GetObjectFromRepeatedObjects(GetCacheObject().user().groups(), sequence);
    if (!merged) continue;
    auto known = m_Teams.find(sequence);
    if (known == m_Teams.end() || !known->second) {
      // A deletion of a team not known here has nothing to undo, and must not create one.
      if (entry.is_deleted()) continue;
      const std::string& group_id = entry.group().id();
      m_TeamIdsBySequence[sequence] = group_id;
      auto team = std::make_shared<CQVUserGroup>(weak_from_this(), *merged);
      // A team that also appears among the organisation's teams is marked public. Without a host
      // or organisation the map is empty and no team is marked.
      if (!group_id.empty() && organization_teams.count(group_id) != 0) team->SetPublicTeam(true);
      m_Teams.emplace(sequence, team);
      AddItemObject(team);
      // try_emplace keeps any boards already filed under this group.
      m_TeamBoards.try_emplace(group_id);
      update.newItems.push_back(team);
      if (entry.group().type() == GROUP_TYPE_ORG && host) {
        if (entry.has_group_sequence()) host->SetOrgGroupSequence(entry.group_sequence());
        if (entry.has_member_alias()) host->SetOrgMemberAlias(entry.member_alias());
      }
      continue;
    }
    // A copy of the pointer, not a reference into the map: it keeps the team alive past the erase
    // below, for removals and the subscribers.
    CQVUserGroupPtr team = known->second;
    if (entry.is_deleted()) {
      removals.push_back(team);
      m_TeamBoards.erase(team->GetGroupId());
      m_Teams.erase(known);
      update.deletedItems.push_back(team);
      continue;
    }
    team->SetUserGroup(*merged);
    // The type comes from the merged record, but the alias must be in this push, so an update
    // without one does not notify the host again.
    if (merged->group().type() == GROUP_TYPE_ORG && entry.has_member_alias() && host) {
      QV_SLOG_INFO("Org member alias changed: %s", entry.member_alias().c_str());
      host->SetOrgMemberAlias(entry.member_alias());
      QVJsonRequestMap subscribers;
      host->GetSubscribers(pushed.id(), subscribers);
      AddUserEvent(subscribers, "USER_LOCAL_UPDATED", responses);
    }
    update.updatedItems.push_back(team);
  }
  CQVObjectUtility::NotifyObjectUpdate(GetUserId(), qvuser::kGroupsList, update,
                                       m_ListSubscribers.Of(qvuser::kTeamsMap), responses);
  // Teams are also shown among the categories, so category subscribers get the same change.
  CQVObjectUtility::NotifyObjectUpdate(GetUserId(), qvuser::kCategoriesList, update,
                                       m_ListSubscribers.Of(qvuser::kCategoriesList), responses);
}
