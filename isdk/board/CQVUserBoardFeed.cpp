// A feed object of a user board entry's summary board. Filed with the feeds
// rather than with the entry: a feed object is a board's item, and no caller
// below the boards asks an entry for one.
#include "board/CQVFeed.h"
#include "boarddef.pb.h"
#include "group/CQVUserBoard.h"

std::shared_ptr<CQVFeed> CQVUserBoard::MakeFeedObject(const Board& summary, const ObjectFeed& feed) {
  auto composed = std::make_shared<ObjectFeed>();
  MergeFeedBoard(summary, feed, composed.get());
  return std::make_shared<CQVFeed>(std::weak_ptr<IQVBoardHost>(), std::move(composed));
}
