// The signed-in user's binders whose members are exactly a given set of
// people: the conversations with them, and the binders shared with them.
// Both answer from the user's own boards at once.
#include <algorithm>
#include <functional>
#include <map>
#include <unordered_set>
#include <vector>

#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/CQVUser.h"
#include "core/user/UserListNames.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserContact.h"

namespace {

// A member of this kind stands for a team; it is matched by its group id.
constexpr int kTeamMember = 1;

using TextSet = std::unordered_set<std::string>;

// The string elements of the list, each passed through "convert".
template <class Convert>
size_t AddStrings(const std::vector<CQVVariant>& list, TextSet& out, Convert convert) {
  size_t added = 0;
  for (const CQVVariant& value : list) {
    if (value.m_nType != VARIANT_TYPE_STRING) continue;
    out.insert(convert(value.StringValue()));
    ++added;
  }
  return added;
}

std::string Same(const std::string& text) { return text; }

size_t LiveMembers(const Board& board) {
  size_t count = 0;
  for (const BoardUser& member : board.users()) count += member.is_deleted() ? 0 : 1;
  return count;
}

// (item id, inner board id) of the user boards, in sequence order, that
// "candidate" admits and whose live members are "members" in number and each
// "matches".
std::vector<QVJsonUtility::IdPair> FindBoardsOfMembers(const std::map<uint64_t, CQVUserBoardPtr>& user_boards,
                                                       size_t members,
                                                       const std::function<bool(CQVUserBoard&)>& candidate,
                                                       const std::function<bool(CQVBoardUser&)>& matches) {
  std::vector<QVJsonUtility::IdPair> found;
  std::vector<CQVBoardUserPtr> users;
  for (const auto& [sequence, board] : user_boards) {
    if (!board || !candidate(*board)) continue;
    // Counted on the record first: member objects are made only for the
    // boards whose size fits.
    if (LiveMembers(board->GetUserBoard()->board()) != members) continue;
    users.clear();
    board->GetBoardUsers(users);
    bool all = users.size() == members;
    for (const CQVBoardUserPtr& user : users) {
      if (!all) break;
      all = user && matches(*user);
    }
    if (all) found.emplace_back(board->GetId(), board->GetInnerBoardId());
  }
  return found;
}

// The member's organisation: its user's first group, else that of the user's
// first live contact with the member's user id and a group.
std::string MemberOrgId(CQVBoardUser& member, const std::map<uint64_t, CQVUserContactPtr>& contacts) {
  User user;
  member.GetUser(&user);
  if (user.groups_size() > 0) return user.groups(0).group().id();
  const std::string user_id = user.id();
  if (user_id.empty()) return {};
  for (const auto& [sequence, contact] : contacts) {
    const auto* record = contact ? dynamic_cast<const UserContact*>(contact->GetRecord()) : nullptr;
    if (!record || record->is_deleted() || record->user().id() != user_id) continue;
    if (record->user().groups_size() > 0) return record->user().groups(0).group().id();
  }
  return {};
}

}  // namespace

long CQVUser::HandleGetConversationRequest(const JsonRequestParameters& params, QVReply& reply) {
  TextSet emails;
  TextSet user_ids;
  TextSet unique_ids;
  TextSet org_keys;
  size_t people = AddStrings(QVJsonUtility::GetVariantList(params.data, "emails"), emails, LowerAscii);
  people += AddStrings(QVJsonUtility::GetVariantList(params.data, "user_ids"), user_ids, Same);
  people += AddStrings(QVJsonUtility::GetVariantList(params.data, "unique_ids"), unique_ids, Same);
  for (const auto& [org, ids] : QVJsonUtility::GetCrossOrgUniqueIds(params.data)) {
    if (org.empty()) continue;
    people += AddStrings(ids, org_keys, [&org](const std::string& id) { return org + id; });
  }
  if (people == 0) return reply.Fail(QVDetailCode::kInvalidProperty, "incorrect parameters");
  auto is_conversation = [](CQVUserBoard& board) { return board.GetUserBoard()->board().isconversation(); };
  auto matches = [&](CQVBoardUser& member) {
    if (!emails.empty() && emails.count(LowerAscii(member.GetEmail()))) return true;
    if (user_ids.count(member.GetUserId()) || unique_ids.count(member.GetUniqueId())) return true;
    return !org_keys.empty() && org_keys.count(MemberOrgId(member, m_Contacts) + member.GetUniqueId()) != 0;
  };
  const std::vector<QVJsonUtility::IdPair> boards = FindBoardsOfMembers(m_UserBoards, people, is_conversation, matches);
  // The list is the whole answer: nothing follows it.
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetBoardsResponse(request, response, boards);
  });
}

long CQVUser::HandleGetSimilarBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  const auto email_list = QVJsonUtility::GetVariantList(params.data, "email");
  const auto user_list = QVJsonUtility::GetVariantList(params.data, "user_ids");
  const auto team_list = QVJsonUtility::GetVariantList(params.data, "team_ids");
  // Every element counts towards the size, whatever its kind.
  const size_t people = email_list.size() + user_list.size() + team_list.size();
  if (people == 0) return reply.Fail(QVDetailCode::kInvalidProperty, "nobody in list");
  TextSet emails;
  TextSet user_ids;
  TextSet team_ids;
  AddStrings(email_list, emails, LowerAscii);
  AddStrings(user_list, user_ids, Same);
  AddStrings(team_list, team_ids, Same);
  auto not_meet = [](CQVUserBoard& board) { return !board.IsMeet(); };
  auto matches = [&](CQVBoardUser& member) {
    if (member.GetMemberType() == kTeamMember) {
      const std::string group_id = member.GetGroupId();
      return !group_id.empty() && team_ids.count(group_id) != 0;
    }
    // The member's stored address is compared as it stands.
    return emails.count(member.GetEmail()) != 0 || user_ids.count(member.GetUserId()) != 0;
  };
  std::vector<QVJsonUtility::IdPair> boards = FindBoardsOfMembers(m_UserBoards, people, not_meet, matches);
  std::sort(boards.begin(), boards.end());
  // Ordered by item id; answered once, complete.
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetKeyedBoardIdListResponse(request, response, qvuser::kBoardsList, "RESPONSE_SUCCESS", boards);
  });
}
