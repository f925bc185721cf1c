// How a user board entry shows in the lists: whether it is shown at all,
// its board's latest activity and its cover image. The feed object of an
// activity is made with the feeds (board/CQVUserBoardFeed.cpp).
#include "boarddef.pb.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/object/Singleton.h"
#include "core/reflection/CProtoBase.h"
#include "core/request/QVHandlerResult.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"

namespace {

// Default boards made after this moment carry a first feed; one without it
// is an empty placeholder.
constexpr uint64_t kDefaultBoardFeedsSince = 1375286399999ULL;

// The summary item the feed's item stands for: same sequence, else the same
// client uuid; an empty client uuid identifies nothing.
template <class T>
const T& SummaryItem(const google::protobuf::RepeatedPtrField<T>& summary, const T& item) {
  for (const T& candidate : summary) {
    if (item.has_sequence() && candidate.sequence() == item.sequence()) return candidate;
  }
  if (!item.client_uuid().empty()) {
    for (const T& candidate : summary) {
      if (candidate.client_uuid() == item.client_uuid()) return candidate;
    }
  }
  return item;
}

template <class T>
void Refill(const google::protobuf::RepeatedPtrField<T>& summary, const google::protobuf::RepeatedPtrField<T>& items,
            google::protobuf::RepeatedPtrField<T>* out) {
  for (const T& item : items) *out->Add() = SummaryItem(summary, item);
}

// The actor as the board knows it: the member of the actor's id (keeping
// the actor's organisations), or the team member of the actor's first group.
void ResolveActor(const Board& summary, User* actor) {
  if (summary.users_size() == 0) return;
  if (!actor->id().empty()) {
    for (const BoardUser& member : summary.users()) {
      if (member.user().id() != actor->id()) continue;
      User resolved = member.user();
      resolved.mutable_groups()->CopyFrom(actor->groups());
      *actor = std::move(resolved);
      return;
    }
    return;
  }
  if (actor->groups_size() == 0 || actor->groups(0).group().id().empty()) return;
  const std::string& group_id = actor->groups(0).group().id();
  for (const BoardUser& member : summary.users()) {
    if (member.has_group() && member.group().id() == group_id) {
      *actor = member.user();
      return;
    }
  }
}

}  // namespace

bool CQVUserBoard::IsRecentDefaultBoard(const Board& board) {
  return board.has_isdefault() && board.isdefault() && board.has_created_time() &&
         board.created_time() > kDefaultBoardFeedsSince;
}

bool CQVUserBoard::IsDisplayable() {
  const UserBoard& record = *GetUserBoard();
  const Board& board = record.board();
  if (IsRecentDefaultBoard(board) && board.feeds_size() == 0) return false;
  if (record.has_feed_hidden_index() && record.feed_hidden_index() > board.revision()) return false;
  return !board.isnote();
}

uint64_t CQVUserBoard::GetLastFeedSequence() {
  const Board& board = GetBoard();
  return board.feeds_size() == 0 ? 0 : board.feeds(0).sequence();
}

void CQVUserBoard::MergeFeedBoard(const Board& summary, const ObjectFeed& feed, ObjectFeed* out) {
  if (!out) return;
  out->MergeFrom(feed);
  ResolveActor(summary, out->mutable_actor());
  Board merged = summary;
  merged.clear_folders();
  merged.clear_sessions();
  merged.clear_tags();
  merged.clear_reference_links();
  merged.clear_view_tokens();
  merged.clear_feeds();
  merged.clear_users();
  merged.clear_comments();
  merged.clear_pages();
  merged.clear_resources();
  merged.clear_todos();
  merged.clear_page_groups();
  const Board& items = feed.board();
  for (const BoardUser& member : items.users()) {
    const BoardUser* known = CProtoBase::GetObjectFromRepeatedObjects(summary.users(), member.sequence());
    *merged.add_users() = known ? *known : member;
  }
  Refill(summary.comments(), items.comments(), merged.mutable_comments());
  Refill(summary.pages(), items.pages(), merged.mutable_pages());
  Refill(summary.page_groups(), items.page_groups(), merged.mutable_page_groups());
  Refill(summary.resources(), items.resources(), merged.mutable_resources());
  Refill(summary.todos(), items.todos(), merged.mutable_todos());
  Refill(summary.folders(), items.folders(), merged.mutable_folders());
  Refill(summary.sessions(), items.sessions(), merged.mutable_sessions());
  *out->mutable_board() = std::move(merged);
}

namespace {

const BoardResource* CoverOf(const Board& board) {
  return CProtoBase::GetObjectFromRepeatedObjects(board.resources(), board.thumbnail());
}

std::string LocalCover(const std::string& board_id) {
  const QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Instance();
  return offline ? offline->GetLocalResourcePath(board_id) : std::string();
}

}  // namespace

bool CQVUserBoard::HasCover() {
  const BoardResource* cover = CoverOf(GetBoard());
  return cover && cover->has_hash();
}

std::string CQVUserBoard::GetCoverCachePath() {
  const BoardResource* cover = CoverOf(GetBoard());
  if (cover && cover->hash().empty()) return LocalCover(GetBoardId());
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  std::string path;
  if (cover && resources && GetSignedInUser()) resources->GetResourceFromCache(cover->hash(), path);
  return path;
}

long CQVUserBoard::GetCoverPath(const std::string& request_id, std::string& path) {
  const Board& board = GetBoard();
  path = LocalCover(board.id());
  const BoardResource* cover = CoverOf(board);
  // A cover set on this device and waiting for upload is the whole answer:
  // nobody is to wait for a download of the old one.
  if (!cover || !path.empty()) return QV_RESULT_ANSWERED;
  if (cover->hash().empty()) return QV_RESULT_FAILED;
  const UserBoard& record = *GetUserBoard();
  const bool by_board = !record.has_sequence() || (IsGroupBoard() && !IsOwner());
  const std::string url = by_board
                              ? "/board/" + board.id() + "/" + std::to_string(cover->sequence())
                              : "/user/board/" + std::to_string(record.sequence()) + "/" +
                                    std::to_string(cover->sequence());
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
  if (!user) return QV_RESULT_FAILED;
  const long started = user->DownloadResource(cover->hash(), url, request_id, "cover_path", path);
  if (!path.empty()) return QV_RESULT_ANSWERED;
  // A refused download leaves nobody to answer later.
  return started == QV_RESULT_PENDING ? QV_RESULT_PENDING : QV_RESULT_FAILED;
}
