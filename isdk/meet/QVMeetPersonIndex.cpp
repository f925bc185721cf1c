/*
 * Reduces rosters and board members to a common set of keys and decides whether they are the same
 * person. Of builds the keys, Add files each one under its own kind, and Matches looks them up
 * kind by kind; one shared key is enough, so people with different user ids still match on an
 * equal e-mail.
 */
#include "meet/QVMeetPersonIndex.h"

#include "board/CQVBoardUser.h"
#include "boarddef.pb.h"

namespace {

void Insert(std::unordered_set<std::string_view>& set, std::string_view key) {
  if (!key.empty()) set.insert(key);
}

bool Contains(const std::unordered_set<std::string_view>& set, std::string_view key) {
  return !key.empty() && set.count(key) != 0;
}

}  // namespace

QVMeetPersonIndex::Keys QVMeetPersonIndex::Of(const ActionUserRoster& roster) {
  return {roster.user().id(), roster.user().email(), roster.user().facebook_id(), roster.group().id()};
}

QVMeetPersonIndex::Keys QVMeetPersonIndex::Of(CQVBoardUser& member) {
  // The member's record is looked up once for all four keys: a large board
  // has many members to match on every meeting tick.
  return Of(member.GetBoardUser());
}

QVMeetPersonIndex::Keys QVMeetPersonIndex::Of(const BoardUser* record) {
  if (!record) return {};
  const User& user = record->user();
  const Group& group = record->group();
  const bool team = group.type() == GROUP_TYPE_TEAM && !group.id().empty();
  // A deleted user can still match by id but not by e-mail. Both branches are views, so no
  // temporary string is made that the keys would outlive.
  return {user.id(), user.is_deleted() ? std::string_view() : std::string_view(user.email()), user.facebook_id(),
          team ? std::string_view(group.id()) : std::string_view()};
}

bool QVMeetPersonIndex::Same(const Keys& a, const Keys& b) {
  // Two empty keys do not count as equal, or everybody without a facebook id would be the same
  // person.
  const auto shared = [](std::string_view x, std::string_view y) { return !x.empty() && x == y; };
  return shared(a.user_id, b.user_id) || shared(a.email, b.email) || shared(a.facebook_id, b.facebook_id) ||
         shared(a.team_id, b.team_id);
}

void QVMeetPersonIndex::Reserve(size_t people) {
  user_ids_.reserve(people);
  emails_.reserve(people);
}

void QVMeetPersonIndex::Add(const Keys& keys) {
  Insert(user_ids_, keys.user_id);
  Insert(emails_, keys.email);
  Insert(facebook_ids_, keys.facebook_id);
  Insert(team_ids_, keys.team_id);
}

bool QVMeetPersonIndex::Matches(const Keys& keys) const {
  return Contains(user_ids_, keys.user_id) || Contains(emails_, keys.email) ||
         Contains(facebook_ids_, keys.facebook_id) || Contains(team_ids_, keys.team_id);
}
