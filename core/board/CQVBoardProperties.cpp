// The board's property reads: a content field by name, or one of the
// reserved values computed from the content and the board's indexes.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/Singleton.h"
#include "core/reflection/CProtoBase.h"
#include "core/request/QVHandlerResult.h"
#include "core/settings/CoreSettings.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/workflow/CQVTodo.h"

namespace {

// Answers property reads on a board. GetProperty hands a read that carries an item id to that
// item; otherwise a table leads a reserved name to its getter, and other names are read as fields
// of the content. Getters that find an object answer its id, or an empty text when there is none.
// The result code is set to answered before the getter runs, and the cover read may change it to
// failed or pending. Several getters share the member index, which stays as it is until
// BuildMembers fills it, so the order of reads can change an answer.
std::string IdOf(const QVItemObjectPtr& item) { return item ? item->GetId() : std::string(); }

template <class Ptr>
std::vector<std::string> IdsOf(const std::vector<Ptr>& items) {
  // A null item gives an empty id instead of being skipped, so the list keeps the length and order
  // of the items.
  std::vector<std::string> ids;
  for (const Ptr& item : items) ids.push_back(IdOf(item));
  return ids;
}

// A person of a record is the signed-in user: the member of that sequence
// when the board has one, else the actor, by user id or e-mail address.
bool IsMe(CQVBoard& board, uint64_t member_sequence, const BoardActor& actor) {
  // A member found for the sequence settles the answer, even when it is no; the actor is then not
  // looked at.
  if (CQVBoardUserPtr member = board.GetBoardUserBySequence(member_sequence)) return member->IsMyself();
  IQVObjectHost* manager = IQVObjectHost::Current();
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (!manager || !me || actor.is_null()) return false;
  const User& person = actor.user();
  // A filled user id decides alone: an actor with another id is not the user even if the e-mail
  // addresses agree. The address counts when the id is empty, and must not be empty itself, or two
  // missing addresses would match.
  if (!person.id().empty()) return person.id() == manager->GetCurrentUserId();
  return !person.email().empty() && person.email() == me->GetCacheObject().user().email();
}

// The live to-dos, in to-do object order, whose person (`person_of` gives its
// member sequence and actor) is the signed-in user.
template <class PersonOf>
std::vector<CQVTodoPtr> TodosNamingMe(CQVBoard& board, const PersonOf& person_of) {
  std::vector<CQVTodoPtr> mine;
  for (const CQVTodoPtr& todo : board.GetItemObjMgr()->GetTodos()) {
    const BoardTodo* record = todo ? todo->GetCurrentTodo() : nullptr;
    // Deleted records stay in the content and must be passed over here. Completed to-dos are kept,
    // so these lists are wider than what GetOpenTodoCount counts.
    if (!record || record->is_deleted()) continue;
    // The actor comes back as a pointer into the record, so `person_of` must give the address of a
    // field and not of a temporary.
    const auto [sequence, actor] = person_of(*record);
    if (IsMe(board, sequence, *actor)) mine.push_back(todo);
  }
  return mine;
}

}  // namespace

CQVVariant CQVBoard::GetProperty(const std::string& request_id, const std::string& object_id,
                                 const std::string& item_id, const std::string& name, long& result) {
  // Built once, on the first call, and shared by all boards: it holds member pointers, and the
  // board is passed in at each read. Getters take either nothing or the QVPropertyRead, as the
  // cover path does to change the result.
  static const QVPropertyTable<CQVBoard> reserved({
      {"last_feed", &CQVBoard::GetLastFeedProperty},
      {"access_type", &CQVBoard::GetAccessTypeProperty},
      {"owner", &CQVBoard::GetOwnerProperty},
      {"auto_recording", &CQVBoard::GetAutoRecordingProperty},
      {"meet_record_resource", &CQVBoard::GetMeetRecordResourceProperty},
      {"email_address", &CQVBoard::GetEmailAddressProperty},
      {"self_member", &CQVBoard::GetSelfMemberProperty},
      {"self_board_user", &CQVBoard::GetSelfBoardUserProperty},
      {"members_count", &CQVBoard::GetMembersCountProperty},
      {"has_cover", &CQVBoard::GetHasCoverProperty},
      {"cover_path", &CQVBoard::GetCoverPathProperty},
      {"is_local_mode", &CQVBoard::GetLocalModeProperty},
      {"comment_count", &CQVBoard::GetCommentCountProperty},
      {"meet_record_all_resources", &CQVBoard::GetMeetRecordAllResourcesProperty},
      {"user_board", &CQVBoard::GetUserBoardProperty},
      {"users", &CQVBoard::GetUsersProperty},
      {"assign_to_me_todo", &CQVBoard::GetAssignedToMeTodosProperty},
      {"created_by_me_todo", &CQVBoard::GetCreatedByMeTodosProperty},
      {"assign_to_me_todo_count", &CQVBoard::GetAssignedToMeTodoCountProperty},
      {"pending_delegate_feed_count", &CQVBoard::GetPendingDelegateFeedCountProperty},
      {"board_total_signatures", &CQVBoard::GetTotalSignaturesProperty},
      {"is_anonymous_board", &CQVBoard::GetAnonymousBoardProperty},
      {"anonymous_token", &CQVBoard::GetAnonymousTokenProperty},
      {"board_total_feeds", &CQVBoard::GetTotalFeedsProperty},
  });
  if (!item_id.empty()) {
    // The item answers under its own property names, so "name" with an item id is the item's name
    // and not the board's. This path does not need the board to have content.
    if (QVItemObjectPtr item = GetItemObject(item_id)) {
      return item->GetProperty(request_id, object_id, item_id, name, result);
    }
    QV_SLOG_ERROR("Item object not found, object id [%s], item id [%s] in Board object", object_id.c_str(),
                  item_id.c_str());
    return CQVVariant();
  }
  // The getters read the content without checking for it, so this test has to come before the
  // table. Even reserved values that need no content fail here.
  if (!GetServerContent()) {
    QV_SLOG_ERROR("no content existed in this board");
    result = QV_RESULT_FAILED;
    return CQVVariant();
  }
  // Set before the getter runs: a getter that changes the result through `read` must have the last
  // word.
  result = QV_RESULT_ANSWERED;
  QVPropertyRead read{request_id, result};
  return reserved.Get(*this, name, &GetContent(), read);
}

CQVFeedPtr CQVBoard::GetLastFeed() {
  const Board& content = GetContent();
  if (content.feeds_size() == 0) return nullptr;
  // The last record in content order is taken, not the one with the highest sequence. With feeds 8
  // and 9 stored in that order the answer is feed 9.
  const ObjectFeed& last = content.feeds(content.feeds_size() - 1);
  // A record with neither key cannot be looked up.
  if (last.sequence() == 0 && last.client_uuid().empty()) return nullptr;
  return GetFeed(last.sequence(), last.client_uuid(), true);
}

int CQVBoard::GetOpenTodoCount() {
  int count = 0;
  // Each test result adds 0 or 1. One open, one completed and one deleted to-do give 1.
  for (const BoardTodo& todo : GetContent().todos()) count += !todo.is_deleted() && !todo.is_completed();
  return count;
}

// Appends to `times` without clearing it, in content order and unsorted, so the caller may collect
// several users into one list.
void CQVBoard::GetUserActivityTimestamps(const std::string& user_id, std::vector<uint64_t>& times) const {
  // A mark with no sequence is not the server's yet.
  for (const BoardUserActivity& mark : GetContent().user_activities()) {
    if (!mark.is_deleted() && mark.sequence() != 0 && mark.actor().user().id() == user_id) {
      times.push_back(mark.timestamp());
    }
  }
}

CQVBoardUserPtr CQVBoard::GetOwner() {
  // The first owner in index order is answered. Before BuildMembers has run there is nothing to
  // find and the answer is null.
  for (const auto& [key, member] : m_members) {
    if (member && member->GetAccessType() == BOARD_OWNER) return member;
  }
  return nullptr;
}

// The content's thumbnail number is the sequence of one of its resources: 50 names the resource
// with sequence 50. Null means the board has no cover.
const BoardResource* CQVBoard::GetCoverRecord() {
  return CProtoBase::GetObjectFromRepeatedObjects(GetContent().resources(), GetContent().thumbnail());
}

CQVVariant CQVBoard::GetLastFeedProperty() { return IdOf(GetLastFeed()); }

CQVVariant CQVBoard::GetAccessTypeProperty() { return static_cast<int32_t>(GetMyAccessType()); }

// The member index is read as it stands; "users" builds it.
CQVVariant CQVBoard::GetOwnerProperty() { return IdOf(GetOwner()); }

// Counts index entries, so it answers 0 until the index is built. Reading "users" first gives 2
// for a board of two members.
CQVVariant CQVBoard::GetMembersCountProperty() { return static_cast<int64_t>(m_members.size()); }

CQVVariant CQVBoard::GetHasCoverProperty() { return GetCoverRecord() != nullptr; }

CQVVariant CQVBoard::GetCoverPathProperty(QVPropertyRead& read) {
  QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Instance();
  const std::string local = offline ? offline->GetLocalResourcePath(m_boardId) : std::string();
  const BoardResource* cover = GetCoverRecord();
  // The download is asked for by hash, so a cover without one cannot be fetched. The read fails,
  // though the local path is still handed back as the value.
  if (cover && cover->hash().empty()) {
    read.result = QV_RESULT_FAILED;
    return local;
  }
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  // Without a download to wait for, the local path is the whole answer: a
  // pending answer here would never be completed.
  if (!cover || !me) return local;
  std::string path;
  // `path` is filled when the file is already at hand. Left empty, it means the answer follows
  // later, under this request id and the property name passed here.
  me->DownloadResource(cover->hash(),
                       WithViewToken("/board/" + GetContent().id() + "/" + std::to_string(cover->sequence())),
                       read.request_id, "cover_path", path);
  // The board's local path goes before the downloaded one when both exist.
  if (!path.empty()) return local.empty() ? path : local;
  read.result = QV_RESULT_PENDING;
  return local;
}

CQVVariant CQVBoard::GetLocalModeProperty() { return IsLocalOnly(); }

CQVVariant CQVBoard::GetCommentCountProperty() {
  int64_t count = 0;
  // Deleted comments remain as records, so the size of the list would count too many.
  for (const BoardComment& comment : GetContent().comments()) count += !comment.is_deleted();
  return count;
}

CQVVariant CQVBoard::GetUsersProperty() {
  // Builds the index for this list and, as a side effect, for later reads of the owner and the
  // members count.
  BuildMembers();
  std::vector<std::string> ids;
  for (const auto& [key, member] : m_members) {
    if (member) ids.push_back(member->GetId());
  }
  return ids;
}

CQVVariant CQVBoard::GetPendingDelegateFeedCountProperty() {
  int64_t count = 0;
  for (const auto& [sequence, feed] : m_pendingRelationFeeds) {
    const ObjectFeed* record = feed ? feed->GetObjectFeed() : nullptr;
    // Being in the map is not enough: the status of the feed's record is tested again at each
    // read, and a feed without a record counts as 0.
    count += record && record->status() == FEED_STATUS_PENDING;
  }
  return count;
}

CQVVariant CQVBoard::GetTotalSignaturesProperty() {
  return static_cast<int64_t>(GetContent().has_total_signatures() ? GetContent().total_signatures() : 0);
}

CQVVariant CQVBoard::GetAnonymousBoardProperty() { return m_hasViewToken; }

CQVVariant CQVBoard::GetAnonymousTokenProperty() { return m_viewToken; }

CQVVariant CQVBoard::GetTotalFeedsProperty() { return static_cast<int64_t>(GetContent().feeds_size()); }

CQVVariant CQVBoard::GetAutoRecordingProperty() {
  const Board& content = GetContent();
  // A flag set on the first session wins over the tags, even when it is false.
  if (content.sessions_size() > 0 && content.sessions(0).session().has_auto_recording()) {
    return content.sessions(0).session().auto_recording();
  }
  bool recording = false;
  for (const BoardTag& tag : content.tags()) {
    // The last tag of this name decides: "0" followed by "1" gives true. A value other than "1"
    // means false.
    if (tag.name() == "START_WITH_RECORDING") recording = tag.string_value() == "1";
  }
  return recording;
}

CQVVariant CQVBoard::GetMeetRecordResourceProperty() { return IdOf(GetMeetRecordResource()); }

CQVVariant CQVBoard::GetMeetRecordAllResourcesProperty() {
  std::vector<std::string> ids;
  for (const BoardResource& record : GetContent().resources()) {
    if (record.type() != BOARD_RESOURCE_SESSION_AS_VIDEO) continue;
    // Goes through the content's records, so a recording that GetMeetRecordResource made by itself
    // is not listed.
    if (CQVBoardResourcePtr resource = GetResource(record.sequence(), std::string())) ids.push_back(resource->GetId());
  }
  return ids;
}

CQVVariant CQVBoard::GetEmailAddressProperty() { return GetEmailAddress(); }

CQVVariant CQVBoard::GetSelfMemberProperty() { return IdOf(GetSelfMember()); }

CQVVariant CQVBoard::GetSelfBoardUserProperty() { return IdOf(GetSelfBoardUser()); }

// Without a user board the value stays empty, not an empty text.
CQVVariant CQVBoard::GetUserBoardProperty() {
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  CQVUserBoardPtr user_board = me ? me->GetUserBoardByBoardId(m_boardId, false) : nullptr;
  return user_board ? CQVVariant(user_board->GetId()) : CQVVariant();
}

CQVVariant CQVBoard::GetAssignedToMeTodosProperty() { return IdsOf(GetAssignedToMeTodos()); }

CQVVariant CQVBoard::GetCreatedByMeTodosProperty() { return IdsOf(GetCreatedByMeTodos()); }

CQVVariant CQVBoard::GetAssignedToMeTodoCountProperty() {
  return static_cast<int64_t>(GetAssignedToMeTodos().size());
}

std::string CQVBoard::GetEmailAddress() {
  const Board& content = GetContent();
  if (!content.email_address().empty()) return fmt::format("{}@{}", content.email_address(), g_strDomainEmail);
  // Needs the member index. While it is not built there is no owner, and the address is empty.
  CQVBoardUserPtr owner = GetOwner();
  std::string owner_email = owner ? owner->GetEmail() : std::string();
  if (owner_email.empty()) return std::string();
  std::replace(owner_email.begin(), owner_email.end(), '@', '_');
  return fmt::format("%{}_%{}@{}", owner_email, m_boardId, g_strDomainEmail);
}

CQVBoardUserPtr CQVBoard::GetSelfMember() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (!manager) return nullptr;
  const std::string& my_id = manager->GetCurrentUserId();
  CQVBoardUserPtr direct;
  CQVBoardUserPtr team;
  for (const auto& [key, member] : m_members) {
    if (!member) continue;
    if (member->IsTeam() && manager->IsUserInGroup(member->GetGroupId())) {
      team = member;
      break;
    }
    const std::string user_id = member->GetUserId();
    // Members without a user id are passed over, so an empty current user id matches nobody.
    if (!user_id.empty() && user_id == my_id) direct = member;
  }
  return direct ? direct : team;
}

CQVBoardUserPtr CQVBoard::GetSelfBoardUser() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (!manager) return nullptr;
  CQVBoardUserPtr found;
  for (const auto& [key, member] : m_members) {
    // Teams are left out here: a user who is on the board through a team alone gets null, while
    // GetSelfMember can answer the team.
    if (!member || member->IsTeam()) continue;
    const std::string user_id = member->GetUserId();
    if (!user_id.empty() && user_id == manager->GetCurrentUserId()) found = member;
  }
  return found;
}

CQVBoardResourcePtr CQVBoard::GetMeetRecordResource() {
  const Board& content = GetContent();
  // Sequence 0 means the first session has no recording; later sessions are not looked at.
  if (content.sessions_size() == 0 || content.sessions(0).session().recording() == 0) return nullptr;
  const ActionObject& meeting = content.sessions(0).session();
  if (CQVBoardResourcePtr found = GetResource(meeting.recording(), std::string())) return found;
  // The recording is known before the content holds its resource.
  BoardResource record;
  // With the meeting's recording number as its sequence, the made resource is what the lookup
  // above is meant to find on the next read, so repeated reads give the same id.
  record.set_sequence(meeting.recording());
  if (!meeting.topic().empty()) record.set_name(meeting.topic() + ".mp4");
  record.set_type(BOARD_RESOURCE_SESSION_AS_VIDEO);
  record.set_content_type("video/mp4");
  auto resource = std::make_shared<CQVBoardResource>(shared_from_this(), record);
  // Registering it lets a later read by item id reach it. The content itself is not changed.
  GetItemObjMgr()->AddResource(resource);
  return resource;
}

std::vector<CQVTodoPtr> CQVBoard::GetAssignedToMeTodos() {
  // Built first, because IsMe looks for the person among the members before it turns to the actor.
  BuildMembers();
  return TodosNamingMe(*this, [](const BoardTodo& todo) {
    return std::pair<uint64_t, const BoardActor*>(todo.assignee_sequence(), &todo.assignee());
  });
}

std::vector<CQVTodoPtr> CQVBoard::GetCreatedByMeTodos() {
  BuildMembers();
  return TodosNamingMe(*this, [](const BoardTodo& todo) {
    return std::pair<uint64_t, const BoardActor*>(todo.creator_sequence(), &todo.creator());
  });
}
