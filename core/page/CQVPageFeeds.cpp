// The activities about a page: the board's feeds whose snapshot names the
// page, the server's and those made here for a change that waits, and the
// feed of one of its comments.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/page/CQVPage.h"
#include "core/util/CCacheUtil.h"

namespace {

// The page the activity's snapshot concerns; null when none.
const BoardPage* SnapshotPage(CQVFeed& feed) {
  // The reference is bound to the feed's own snapshot, and the pointer handed back points into it,
  // so it must not be used after the feed is gone or its snapshot changes.
  const Board& snapshot = feed.GetSnapshot();
  return snapshot.pages_size() > 0 ? &snapshot.pages(0) : nullptr;
}

const BoardComment* SnapshotComment(CQVFeed& feed) {
  const BoardPage* page = SnapshotPage(feed);
  return page && page->comments_size() > 0 ? &page->comments(0) : nullptr;
}

bool IsCommentFeed(CQVFeed& feed) { return feed.GetFeedType() == FEED_PAGES_COMMENT; }

}  // namespace

// The sequence decides whenever the record has one, and the client uuid counts only while it is
// zero. A record with sequence 7 does not match a page whose sequence is 0, even if their uuids
// agree. An empty uuid matches nothing, so two records lacking both ids are not taken for the same
// page.
bool CQVPage::NamesThisPage(const BoardPage& named) {
  if (named.sequence() != 0) return named.sequence() == GetSequence();
  return !named.client_uuid().empty() && named.client_uuid() == GetClientUuid();
}

std::vector<CQVFeedPtr> CQVPage::GetPageFeeds() {
  std::vector<CQVFeedPtr> feeds;
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return feeds;
  for (const ObjectFeed& record : board->GetContent().feeds()) {
    // The size test has to come before pages(0), which needs at least one entry. Only the first
    // page of a record is compared.
    if (record.is_deleted() || record.board().pages_size() == 0 || !NamesThisPage(record.board().pages(0))) continue;
    if (CQVFeedPtr feed = board->GetFeed(record.sequence(), record.client_uuid(), true)) feeds.push_back(feed);
  }
  // Local feeds are appended after the server's, so callers that stop at the first match prefer a
  // server feed.
  for (const CQVFeedPtr& local : board->GetItems()->GetLocalFeeds()) {
    const BoardPage* named = local ? SnapshotPage(*local) : nullptr;
    if (named && NamesThisPage(*named)) feeds.push_back(local);
  }
  return feeds;
}

CQVFeedPtr CQVPage::GetCommentFeed(uint64_t comment_sequence) {
  for (const CQVFeedPtr& feed : GetPageFeeds()) {
    const BoardComment* comment = IsCommentFeed(*feed) ? SnapshotComment(*feed) : nullptr;
    if (comment && comment->sequence() == comment_sequence) return feed;
  }
  return nullptr;
}

CQVFeedPtr CQVPage::FindCommentFeed(CQVComment& comment, bool by_sequence) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return nullptr;
  // Without a sequence there is no search through the page's feeds: the feed id is derived from
  // the comment's uuid and looked up directly, with 0 as the feed's sequence.
  if (comment.GetSequence() == 0) {
    // The feed made here when the comment was created.
    return board->GetFeed(0, CCacheUtil::ChangeObjectIdType(comment.GetClientUuid(), CCacheUtil::kFeedIdType), true);
  }
  for (const CQVFeedPtr& feed : GetPageFeeds()) {
    const BoardComment* named = IsCommentFeed(*feed) ? SnapshotComment(*feed) : nullptr;
    if (!named) continue;
    const bool same_uuid = !comment.GetClientUuid().empty() && named->client_uuid() == comment.GetClientUuid();
    // A uuid match is enough by itself; equal sequences count only when the caller passes
    // by_sequence.
    if (same_uuid || (by_sequence && named->sequence() == comment.GetSequence())) return feed;
  }
  return nullptr;
}
