// The board's members: look-ups in the member index, the members merge of a
// server change with its typing and entering events, the members' read marks,
// and the group subscriptions of teams that are members.
#include <set>
#include <string>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/CQVObjectUtility.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserContact.h"

namespace {

// The members merge and the team subscriptions both go by this test, so they agree on which
// statuses count as being on the board.
bool IsListedStatus(const BoardUser& member) {
  return member.status() == BOARD_MEMBER || member.status() == BOARD_INVITED;
}

// A typing mark this close to the change's time is current: 999 ms either
// way counts, 1000 no longer does.
bool IsTypingNow(const BoardUser& member, uint64_t change_time) {
  // An unset mark is ruled out first, since its default value would otherwise be compared with the
  // change's time as if it were one.
  if (!member.has_type_indication_timestamp()) return false;
  const uint64_t at = member.type_indication_timestamp();
  // The times are unsigned, so the smaller is taken from the larger; the other way round would
  // wrap to a huge number. A mark at 5400 and a change at 5000 give 400, and so do 5000 and 5400.
  return (at > change_time ? at - change_time : change_time - at) <= 999;
}

// Only appends to the list. OnObjectUpdateUsers turns the collected events into responses once its
// loop over the members is done.
void AddMemberEvent(const char* name, const CQVBoardUserPtr& member, uint64_t timestamp,
                    CQVObjectUtility::EventList& events) {
  CQVObjectUtility::PropertyMap properties;
  properties["boarduser_id"] = CQVVariant(member->GetId());
  properties["timestamp"] = CQVVariant(timestamp);
  CQVObjectUtility::AddObjectEvent(name, &properties, events);
}

// The live members that are teams the signed-in user does not belong to.
template <class Visit>
void ForEachForeignTeam(const Board& content, IQVObjectHost& manager, const Visit& visit) {
  // The content's records are walked, not m_members, so the result does not depend on the member
  // index being built.
  for (const BoardUser& member : content.users()) {
    if (member.is_deleted() || !IsListedStatus(member) || member.sequence() == 0) continue;
    const Group& group = member.group();
    // Groups the user belongs to are left out. The test runs afresh on each call, against the
    // groups and the content of that moment.
    if (group.type() != GROUP_TYPE_TEAM || group.id().empty() || manager.IsUserInGroup(group.id())) continue;
    visit(group.id());
  }
}

}  // namespace

CQVBoardUserPtr CQVBoard::GetBoardUserBySequence(uint64_t sequence) {
  // Sequence 0 means the record has none yet, so it names no member. Other sequences are keyed by
  // their decimal text, 12 as "12".
  if (sequence == 0) return nullptr;
  auto it = m_members.find(std::to_string(sequence));
  // A slot may hold a null pointer, which the caller gets back just like a miss.
  return it == m_members.end() ? nullptr : it->second;
}

// A linear walk, as the index is keyed by sequence and not by group. Null slots are passed over,
// and the first matching team in the map's order is returned.
CQVBoardUserPtr CQVBoard::GetBoardUserByTeamId(const std::string& group_id) {
  if (group_id.empty()) return nullptr;
  for (const auto& [key, member] : m_members) {
    if (member && member->IsTeam() && member->GetGroupId() == group_id) return member;
  }
  return nullptr;
}

// Tries three sources in turn: the feed users under the user id, the content's member records, and
// the signed-in user's contacts. Only the last one makes a new object, and null means that none of
// them knows the person.
CQVBoardUserPtr CQVBoard::GetBoardUserByUserId(const std::string& user_id, const std::string& email) {
  if (user_id.empty() && email.empty()) return nullptr;
  // Only the user id is tried here. With an empty one GetFeedBoardUser gives null, and a look-up
  // by e-mail alone goes on to the records.
  if (CQVBoardUserPtr known = GetFeedBoardUser(user_id)) return known;
  // Must come before the loop, which resolves each record through m_members.
  BuildMembers();
  for (const BoardUser& record : GetContent().users()) {
    const User& user = record.user();
    // Either key is enough for a match, but an empty one never matches; otherwise every record
    // without an e-mail would fit a look-up by id alone. Status and deletion are not tested, so
    // the record of someone who has left can match too.
    if ((user_id.empty() || user.id() != user_id) && (email.empty() || user.email() != email)) continue;
    // The index is asked before the feed users, so a live member's own object is preferred. If
    // neither has the sequence, the loop goes on to later records.
    if (CQVBoardUserPtr member = GetBoardUserBySequence(record.sequence())) return member;
    if (CQVBoardUserPtr member = GetFeedBoardUser(std::to_string(record.sequence()))) return member;
  }
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  CQVUserContactPtr contact = me ? me->FindContact(user_id, email) : nullptr;
  const auto* entry = contact ? static_cast<const UserContact*>(contact->GetRecord()) : nullptr;
  if (!entry) return nullptr;
  // A contact who is no member is made once per person, under a key of its
  // own that no member's user id, e-mail or sequence can take.
  const bool by_id = !user_id.empty() && entry->user().id() == user_id;
  // The key follows what the contact was matched by: a contact with id U1 gets
  // "U1_FEED_BOARD_USER", and one that matches by e-mail only gets the e-mail in front, even if a
  // user id was passed as well.
  const std::string key = (by_id ? user_id : email) + "_FEED_BOARD_USER";
  if (CQVBoardUserPtr known = GetFeedBoardUser(key)) return known;
  auto member = std::make_shared<CQVBoardUser>(shared_from_this(), entry->user());
  member->SetFeedUser(true);
  // The id is set before SetFeedBoardUser, so that AddItemObject receives the member under its
  // final id.
  member->SetId(key);
  SetFeedBoardUser(key, member);
  return member;
}

CQVBoardUserPtr CQVBoard::GetBoardUserByUserId(const std::string& user_id) {
  return GetBoardUserByUserId(user_id, std::string());
}

CQVBoardUserPtr CQVBoard::GetFeedBoardUser(const std::string& key) {
  // An empty key is never looked up and counts as a miss.
  auto it = key.empty() ? m_feedUsers.end() : m_feedUsers.find(key);
  return it == m_feedUsers.end() ? nullptr : it->second;
}

void CQVBoard::SetFeedBoardUser(const std::string& key, const CQVBoardUserPtr& member) {
  if (!member) return;
  // Without a key the member is filed under all the identities it has. Only the path with a key
  // below also hands it to AddItemObject.
  if (key.empty()) {
    AddFeedBoardUser(member);
    return;
  }
  m_feedUsers[key] = member;
  AddItemObject(member);
}

// Files one object under up to four keys. A member with sequence 12, user id U1 and neither e-mail
// nor group is stored under "12" and "U1"; a later member with the same key replaces the earlier
// one.
void CQVBoard::AddFeedBoardUser(const CQVBoardUserPtr& member) {
  if (!member) return;
  const std::string sequence = member->GetSequence() ? std::to_string(member->GetSequence()) : std::string();
  for (const std::string& key : {sequence, member->GetUserId(), member->GetEmail(), member->GetGroupId()}) {
    if (!key.empty()) m_feedUsers[key] = member;
  }
}

// Brings m_members in line with a change that the content already holds: each changed record
// becomes a new, updated or deleted item. Typing and entering events are gathered on the way and
// sent after the list's own update.
void CQVBoard::OnObjectUpdateUsers(const CacheObject& change, const QVJsonRequestMap& board_subscribers,
                                   Events& events) {
  if (!change.has_board()) return;
  if (change.board().users_size() != 0) ++m_membersGeneration;
  const Board& content = GetContent();
  IQVObjectHost* manager = IQVObjectHost::Current();
  CQVObjectUpdateItem<CQVBoardUserPtr> update;
  CQVObjectUtility::EventList member_events;
  for (const BoardUser& changed : change.board().users()) {
    // The record is read from the merged content, so this must run after the merge. A sequence the
    // content does not hold, or 0, is skipped.
    const BoardUser* record = CProtoBase::GetObjectFromRepeatedObjects(content.users(), changed.sequence());
    if (!record) continue;
    const std::string key = std::to_string(changed.sequence());
    auto it = m_members.find(key);
    const bool listed = !changed.is_deleted() && IsListedStatus(changed);
    CQVBoardUserPtr member;
    if (it == m_members.end() || !it->second) {
      // Someone who leaves without having been in the index has nothing to report.
      if (!listed) continue;
      member = std::make_shared<CQVBoardUser>(shared_from_this(), record->sequence(), record->client_uuid());
      m_members[key] = member;
      AddItemObject(member);
      update.newItems.push_back(member);
      if (IsTypingNow(changed, change.updated_time())) {
        AddMemberEvent("BOARD_USER_IS_TYPING", member, change.updated_time(), member_events);
      }
      // The counterpart of SubscribeTeams for a team that joins later, with the same test that the
      // user is not in the group.
      if (manager && member->IsTeam() && !manager->IsUserInGroup(member->GetGroupId())) {
        manager->SubscribeGroup(member->GetGroupId(), m_boardId, std::string());
      }
      // A new member can raise the typing event but not the entering one, which is left to members
      // already known.
      continue;
    }
    // This copy of the pointer keeps the object alive when its slot is erased below, so it can
    // still be reported as deleted.
    member = it->second;
    member->SetRecordKey(record->sequence(), record->client_uuid());
    if (!listed) {
      // The object stays reachable by its item id.
      m_members.erase(it);
      update.deletedItems.push_back(member);
      continue;
    }
    update.updatedItems.push_back(member);
    if (IsTypingNow(changed, change.updated_time())) {
      AddMemberEvent("BOARD_USER_IS_TYPING", member, change.updated_time(), member_events);
    }
    // The field being present in the change is what counts as entering; its value is not compared
    // with an earlier time.
    if (changed.has_accessed_time()) {
      AddMemberEvent("BOARD_USER_ENTER_BOARD", member, changed.accessed_time(), member_events);
    }
  }
  // The list's subscribers are served before the member events, so a new member is announced
  // before an event refers to it.
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "users", update, m_listSubscribers.Of("users"), events);
  if (!member_events.empty()) CQVObjectUtility::BuildEventResponses(board_subscribers, member_events, events);
}

// Keeps two views in step: the activities by sequence, and for each user the list of read times.
// Users are noted in a set, so each list is sorted once at the end however many activities the
// change brings.
void CQVBoard::OnObjectUpdateUserActivities(const Board& change) {
  std::set<std::string> touched;
  for (const BoardUserActivity& activity : change.user_activities()) {
    const std::string user_id = activity.actor().user().id();
    if (!user_id.empty()) touched.insert(user_id);
    auto it = m_userActivities.find(activity.sequence());
    if (it != m_userActivities.end() && activity.is_deleted()) {
      // The user's times keep this one: a read stays read.
      m_userActivities.erase(it);
      continue;
    }
    // An activity not yet known is taken in only if it is live and has both a sequence and a user.
    if (it == m_userActivities.end() && (activity.is_deleted() || activity.sequence() == 0 || user_id.empty())) {
      continue;
    }
    m_userActivities[activity.sequence()] = {user_id, activity.timestamp()};
    m_userActivityTimes[user_id].push_back(activity.timestamp());
  }
  for (const std::string& user_id : touched) SortUserActivityTimes(user_id);
}

// An empty user id sorts the times of all users. The list's own sort is used because std::sort
// needs random access.
void CQVBoard::SortUserActivityTimes(const std::string& user_id) {
  if (!user_id.empty()) {
    auto it = m_userActivityTimes.find(user_id);
    if (it != m_userActivityTimes.end()) it->second.sort();
    return;
  }
  for (auto& [user, times] : m_userActivityTimes) times.sort();
}

// Returns a copy, so a later merge does not alter what the caller holds. An unknown user gives an
// empty list.
std::list<uint64_t> CQVBoard::GetUserActivityTimes(const std::string& user_id) const {
  auto it = m_userActivityTimes.find(user_id);
  return it == m_userActivityTimes.end() ? std::list<uint64_t>() : it->second;
}

void CQVBoard::SubscribeTeams() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (!manager) return;
  ForEachForeignTeam(GetContent(), *manager,
                     [&](const std::string& group_id) { manager->SubscribeGroup(group_id, m_boardId, std::string()); });
}

// Applies the same filter as SubscribeTeams, so the content must still hold the members when this
// is called.
void CQVBoard::UnsubscribeTeams() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (!manager) return;
  ForEachForeignTeam(GetContent(), *manager,
                     [&](const std::string& group_id) { manager->UnsubscribeGroup(group_id, m_boardId); });
}
