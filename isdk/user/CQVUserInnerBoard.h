// The inner board through which the model layer reads one favourite or
// mention-me entry of the signed-in user. It owns copies of the entry's board
// and favourite: a push that replaces the user's record, or a switch between
// the server object and the merged copy, cannot leave it reading freed or
// foreign data.
#pragma once

#include <memory>
#include <string>

#include "board/CQVInnerBoard.h"

class Board;
class UserFavorite;

namespace qvuser {

// Constructed before the board, so that the board can point at them.
struct InnerBoardRecords {
  std::unique_ptr<Board> content;
  std::unique_ptr<UserFavorite> favorite;
};

}  // namespace qvuser

class CQVUserInnerBoard : private qvuser::InnerBoardRecords, public CQVInnerBoard {
 public:
  CQVUserInnerBoard(std::string id, const Board& board);
  ~CQVUserInnerBoard() override;

  // The inner board's own id, under which the lists report it.
  const std::string& GetId() { return GetObjectId(); }
  // Shows a new copy of the entry's board.
  void TakeContent(const Board& board);
  // Gives the board's last feed a copy of the favourite; false when the board
  // has no feed.
  bool TakeFavorite(const UserFavorite& entry);
};

using CQVUserInnerBoardPtr = std::shared_ptr<CQVUserInnerBoard>;
