#include "meet/QVMeetPersonIndex.h"

#include "board/CQVBoardUser.h"
#include "boarddef.pb.h"

namespace {

void Insert(std::unordered_set<std::string>& set, const std::string& key) {
  if (!key.empty()) set.insert(key);
}

bool Contains(const std::unordered_set<std::string>& set, const std::string& key) {
  return !key.empty() && set.count(key) != 0;
}

}  // namespace

QVMeetPersonIndex::Keys QVMeetPersonIndex::Of(const ActionUserRoster& roster) {
  return {roster.user().id(), roster.user().email(), roster.user().facebook_id(), roster.group().id()};
}

QVMeetPersonIndex::Keys QVMeetPersonIndex::Of(CQVBoardUser& member) {
  return {member.GetUserId(), member.GetEmail(), member.GetFacebookId(),
          member.IsTeam() ? member.GetGroupId() : std::string()};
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
