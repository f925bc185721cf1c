// The members of a user board entry's board: the member objects other parts
// ask the entry for, and the signed-in user's access through members, teams
// and the organisation.
#include <algorithm>
#include <vector>

#include "boarddef.pb.h"
#include "core/group/IQVGroupHost.h"
#include "core/user/IQVSignedInUser.h"
#include "core/user/IQVUserHost.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/IQVEntryBoard.h"

namespace {

// A team member of a board: a group with an id that is no organisation.
bool IsTeamEntry(const BoardUser& member) {
  const Group& group = member.group();
  return member.has_group() && !group.id().empty() && !(group.has_type() && group.type() == GROUP_TYPE_ORG);
}

// The team of the member is loaded and counts the user among its members.
bool ReachesThroughTeam(const BoardUser& member, const std::string& user_id) {
  std::shared_ptr<IQVGroupHost> team = IQVGroupHost::Loaded(member.group().id());
  return team && team->IsMember(user_id);
}

// Null without a board to make it over.
std::shared_ptr<CQVBoardUser> MemberObject(const std::shared_ptr<IQVEntryBoard>& board, const BoardUser& member) {
  return board ? board->MakeMember(member.sequence(), member.client_uuid()) : nullptr;
}

}  // namespace

void CQVUserBoard::GetBoardUsers(std::vector<std::shared_ptr<CQVBoardUser>>& out) {
  std::shared_ptr<IQVEntryBoard> board = GetInnerBoard();
  if (!board) return;
  for (const BoardUser& member : GetBoard().users()) {
    if (!member.is_deleted()) out.push_back(MemberObject(board, member));
  }
}

std::shared_ptr<CQVBoardUser> CQVUserBoard::GetOwnerBoardUser() {
  if (!GetSignedInUser()) return nullptr;
  for (const BoardUser& member : GetBoard().users()) {
    if (member.is_deleted() || member.type() != BOARD_OWNER) continue;
    std::shared_ptr<IQVEntryBoard> board = GetMemberBoard();
    if (!board) return nullptr;
    // The member the board itself holds, so its item id names it there.
    std::shared_ptr<CQVBoardUser> known = board->GetHeldMember(member.sequence());
    return known ? known : MemberObject(board, member);
  }
  return nullptr;
}

std::shared_ptr<CQVBoardUser> CQVUserBoard::GetMyBoardUser() {
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
  if (!user) return nullptr;
  const std::string& self = user->GetUserId();
  const BoardUser* mine = nullptr;
  for (const BoardUser& member : GetBoard().users()) {
    if (member.is_deleted()) continue;
    if (IsTeamEntry(member)) {
      if (ReachesThroughTeam(member, self)) {
        mine = &member;
        break;
      }
    } else if (member.user().id() == self) {
      mine = &member;
    }
  }
  return mine ? MemberObject(GetMemberBoard(), *mine) : nullptr;
}

int32_t CQVUserBoard::GetAccessType() {
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
  if (!user) return BOARD_NO_ACCESS;
  const std::string& self = user->GetUserId();
  IQVUserHost* host = IQVUserHost::Current();
  std::vector<int32_t> team_types;
  const BoardUser* direct = nullptr;
  for (const BoardUser& member : GetBoard().users()) {
    if (member.is_deleted()) continue;
    const Group& group = member.group();
    if (group.has_type() && group.type() == GROUP_TYPE_ORG) {
      const std::string org_id = host ? host->GetOrgId() : std::string();
      if (IsFollow() && !org_id.empty() && org_id == group.id()) return member.type();
      continue;
    }
    if (IsTeamEntry(member)) {
      if (ReachesThroughTeam(member, self)) team_types.push_back(member.type());
      continue;
    }
    if (member.user().id() == self) direct = &member;
  }
  if (team_types.empty()) return direct ? direct->type() : BOARD_NO_ACCESS;
  const int32_t team = *std::max_element(team_types.begin(), team_types.end());
  return direct && direct->type() > team ? direct->type() : team;
}
