/*
 * Copies each entry into records that live as long as the board, so pointers handed out once stay
 * valid while the data changes.
 */
#include "core/board/CQVUserInnerBoard.h"

#include <utility>

#include "boarddef.pb.h"
#include "core/feed/CQVFeed.h"

CQVUserInnerBoard::CQVUserInnerBoard(std::string id, const Board& board)
    : qvuser::InnerBoardRecords{std::make_unique<Board>(board), std::make_unique<UserFavorite>()},
      CQVInnerBoard(std::move(id), content.get()) {}

CQVUserInnerBoard::~CQVUserInnerBoard() = default;

void CQVUserInnerBoard::TakeContent(const Board& board) {
  *content = board;
  SetContent(content.get());
}

bool CQVUserInnerBoard::TakeFavorite(const UserFavorite& entry) {
  CQVFeedPtr feed = GetLastFeed();
  // Without a last feed nothing is copied, and the favourite taken before stays as it was.
  if (!feed) return false;
  *favorite = entry;
  feed->SetUserFavorite(favorite.get());
  return true;
}
