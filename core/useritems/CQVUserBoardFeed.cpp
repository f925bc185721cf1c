// The feed objects of a user board entry's summary board: its latest
// activity, and the composition of a feed with the summary. The one source of
// the entry that reaches up to a board's items (the feed object); no caller
// below the boards asks an entry for one.
#include "boarddef.pb.h"
#include "core/feed/CQVFeed.h"
#include "core/useritems/CQVUserBoard.h"

std::shared_ptr<CQVFeed> CQVUserBoard::GetLastFeed() {
  std::shared_ptr<const UserBoard> record = GetSharedUserBoard();
  if (!record || record->board().feeds_size() == 0) return nullptr;
  return MakeFeedObject(record->board(), record->board().feeds(0));
}

std::shared_ptr<CQVFeed> CQVUserBoard::MakeFeedObject(const Board& summary, const ObjectFeed& feed) {
  auto composed = std::make_shared<ObjectFeed>();
  MergeFeedBoard(summary, feed, composed.get());
  return std::make_shared<CQVFeed>(std::weak_ptr<IQVBoardHost>(), std::move(composed));
}
