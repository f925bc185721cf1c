// The inner board through which the model layer reads one favourite or
// mention-me entry of the signed-in user, as the user keeps it. Boards sit
// above the user: the boards' maker makes it (IQVBoardMaker) and an inner
// board of board/ implements this. Main thread only.
//
// Boards are always destroyed through their own class, never through this
// interface.
#pragma once

#include <memory>
#include <string>

class Board;
class IQVEntryBoard;
class UserFavorite;

class IQVFavoriteBoard {
 public:
  // The inner board's own id, under which the lists report it.
  virtual const std::string& GetId() = 0;
  // Shows a new copy of the entry's board.
  virtual void TakeContent(const Board& board) = 0;
  // Gives the board's last feed a copy of the favourite; false when the board
  // has no feed.
  virtual bool TakeFavorite(const UserFavorite& entry) = 0;
  virtual bool HasLastFeed() = 0;
  // The same board as an entry sees it, as the registry of inner boards
  // takes it (IQVUserHost).
  virtual std::shared_ptr<IQVEntryBoard> AsEntryBoard() = 0;

 protected:
  ~IQVFavoriteBoard() = default;
};
