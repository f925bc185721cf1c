// The board's property reads: a content field by name, or one of the
// reserved values computed from the content and the board's indexes.
#include <string>
#include <vector>

#include "QvTracerClient.h"
#include "base/CProtoBase.h"
#include "base/QVHandlerResult.h"
#include "base/Singleton.h"
#include "board/CQVBoard.h"
#include "board/CQVBoardItemObjMgr.h"
#include "board/CQVBoardUser.h"
#include "board/CQVFeed.h"
#include "boarddef.pb.h"
#include "net/QVOfflineCacheMgr.h"
#include "objects/QVObjectMgr.h"
#include "user/CQVUser.h"

namespace {

// A missing item reads as an empty id, so "last_feed" and "owner" answer with an empty string
// instead of failing.
std::string IdOf(const QVItemObjectPtr& item) { return item ? item->GetId() : std::string(); }

// Null without an object manager; callers must check before use.
const std::shared_ptr<CQVUser> SignedInUser() {
  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance();
  return manager ? manager->GetCurrentUser() : nullptr;
}

}  // namespace

// Takes one of two routes. A non-empty item_id passes the whole read to that item, which sets the
// result itself; an empty one reads the board, first among the reserved names and otherwise from
// its content.
CQVVariant CQVBoard::GetProperty(const std::string& request_id, const std::string& object_id,
                                 const std::string& item_id, const std::string& name, long& result) {
  // Built on the first call and shared by all boards: the entries are member pointers, applied to
  // whichever board is passed to Get.
  static const QVPropertyTable<CQVBoard> reserved({
      {"last_feed", &CQVBoard::GetLastFeedProperty},
      {"access_type", &CQVBoard::GetAccessTypeProperty},
      {"owner", &CQVBoard::GetOwnerProperty},
      {"auto_recording", &CQVBoard::GetAutoRecordingProperty},
      {"members_count", &CQVBoard::GetMembersCountProperty},
      {"has_cover", &CQVBoard::GetHasCoverProperty},
      {"cover_path", &CQVBoard::GetCoverPathProperty},
      {"is_local_mode", &CQVBoard::GetLocalModeProperty},
      {"comment_count", &CQVBoard::GetCommentCountProperty},
      {"users", &CQVBoard::GetUsersProperty},
      {"pending_delegate_feed_count", &CQVBoard::GetPendingDelegateFeedCountProperty},
      {"board_total_signatures", &CQVBoard::GetTotalSignaturesProperty},
      {"is_anonymous_board", &CQVBoard::GetAnonymousBoardProperty},
      {"anonymous_token", &CQVBoard::GetAnonymousTokenProperty},
      {"board_total_feeds", &CQVBoard::GetTotalFeedsProperty},
  });
  if (!item_id.empty()) {
    if (QVItemObjectPtr item = GetItemObject(item_id)) {
      return item->GetProperty(request_id, object_id, item_id, name, result);
    }
    QV_SLOG_ERROR("Item object not found, object id [%s], item id [%s] in Board object", object_id.c_str(),
                  item_id.c_str());
    return CQVVariant();
  }
  // Only board reads need the server content; an item read has already returned above.
  if (!GetServerContent()) {
    QV_SLOG_ERROR("no content existed in this board");
    result = QV_RESULT_FAILED;
    return CQVVariant();
  }
  // Set before the getter runs, because a getter may replace it through read.result, as
  // GetCoverPathProperty does. Setting it afterwards would wipe out a pending or failed result.
  result = QV_RESULT_ANSWERED;
  QVPropertyRead read{request_id, result};
  return reserved.Get(*this, name, &GetContent(), read);
}

// The last feed is the one at the end of the content's list, with no comparison of sequences or
// times. Null when the list is empty, or when that entry has neither a sequence nor a client_uuid
// and so offers no key to look it up by.
CQVFeedPtr CQVBoard::GetLastFeed() {
  const Board& content = GetContent();
  if (content.feeds_size() == 0) return nullptr;
  const ObjectFeed& last = content.feeds(content.feeds_size() - 1);
  if (last.sequence() == 0 && last.client_uuid().empty()) return nullptr;
  return GetFeed(last.sequence(), last.client_uuid(), true);
}

int CQVBoard::GetOpenTodoCount() {
  int count = 0;
  for (const BoardTodo& todo : GetContent().todos()) count += !todo.is_deleted() && !todo.is_completed();
  return count;
}

// Returns the first owner in the index's order, or null when none is indexed, which is also the
// case before the members are built.
CQVBoardUserPtr CQVBoard::GetOwner() {
  for (const auto& [key, member] : m_members) {
    if (member && member->GetAccessType() == BOARD_OWNER) return member;
  }
  return nullptr;
}

// The thumbnail value is the key searched for among the resources. The result points into the
// board's content, so use it before that content changes.
const BoardResource* CQVBoard::GetCoverRecord() {
  return CProtoBase::GetObjectFromRepeatedObjects(GetContent().resources(), GetContent().thumbnail());
}

CQVVariant CQVBoard::GetLastFeedProperty() { return IdOf(GetLastFeed()); }

CQVVariant CQVBoard::GetAccessTypeProperty() { return static_cast<int32_t>(GetMyAccessType()); }

// The member index is read as it stands; "users" builds it.
CQVVariant CQVBoard::GetOwnerProperty() { return IdOf(GetOwner()); }

// Counts the index entries as they are, including null ones, which "users" leaves out.
CQVVariant CQVBoard::GetMembersCountProperty() { return static_cast<int64_t>(m_members.size()); }

CQVVariant CQVBoard::GetHasCoverProperty() { return GetCoverRecord() != nullptr; }

// A path known to the offline cache is preferred in every outcome. A cover without a hash cannot
// be downloaded and fails, still carrying that path as its value.
CQVVariant CQVBoard::GetCoverPathProperty(QVPropertyRead& read) {
  QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Instance();
  const std::string local = offline ? offline->GetLocalResourcePath(m_boardId) : std::string();
  const BoardResource* cover = GetCoverRecord();
  if (cover && cover->hash().empty()) {
    read.result = QV_RESULT_FAILED;
    return local;
  }
  const std::shared_ptr<CQVUser> me = SignedInUser();
  // Without a download to wait for, the local path is the whole answer: a
  // pending answer here would never be completed.
  if (!cover || !me) return local;
  std::string path;
  // For board "B1" and cover sequence 7 the resource is "/board/B1/7". A path filled in by the
  // call means the file is at hand and the read is answered now; an empty one leaves it pending
  // under this request id.
  me->DownloadResource(cover->hash(), "/board/" + GetContent().id() + "/" + std::to_string(cover->sequence()),
                       read.request_id, "cover_path", path);
  if (!path.empty()) return local.empty() ? path : local;
  read.result = QV_RESULT_PENDING;
  return local;
}

CQVVariant CQVBoard::GetLocalModeProperty() { return IsLocalOnly(); }

CQVVariant CQVBoard::GetCommentCountProperty() {
  int64_t count = 0;
  for (const BoardComment& comment : GetContent().comments()) count += !comment.is_deleted();
  return count;
}

// Building the index here also changes what later reads of "owner" and "members_count" see.
CQVVariant CQVBoard::GetUsersProperty() {
  BuildMembers();
  std::vector<std::string> ids;
  for (const auto& [key, member] : m_members) {
    if (member) ids.push_back(member->GetId());
  }
  return ids;
}

// Goes through the pending relation feeds, not the content's feeds. A feed whose record is gone
// counts as 0.
CQVVariant CQVBoard::GetPendingDelegateFeedCountProperty() {
  int64_t count = 0;
  for (const auto& [sequence, feed] : m_pendingRelationFeeds) {
    const ObjectFeed* record = feed ? feed->GetObjectFeed() : nullptr;
    count += record && record->status() == FEED_STATUS_PENDING;
  }
  return count;
}

CQVVariant CQVBoard::GetTotalSignaturesProperty() {
  return static_cast<int64_t>(GetContent().has_total_signatures() ? GetContent().total_signatures() : 0);
}

CQVVariant CQVBoard::GetAnonymousBoardProperty() { return m_hasViewToken; }

CQVVariant CQVBoard::GetAnonymousTokenProperty() { return m_viewToken; }

// Counts the feeds held in the content, whatever their status.
CQVVariant CQVBoard::GetTotalFeedsProperty() { return static_cast<int64_t>(GetContent().feeds_size()); }

// The first session decides if it has the field set, even to false; tags are read only otherwise.
// Among tags of that name the last one wins: "1" followed by "0" gives false, and no such tag
// gives false too.
CQVVariant CQVBoard::GetAutoRecordingProperty() {
  const Board& content = GetContent();
  if (content.sessions_size() > 0 && content.sessions(0).session().has_auto_recording()) {
    return content.sessions(0).session().auto_recording();
  }
  bool recording = false;
  for (const BoardTag& tag : content.tags()) {
    if (tag.name() == "START_WITH_RECORDING") recording = tag.string_value() == "1";
  }
  return recording;
}
