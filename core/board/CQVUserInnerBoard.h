// The inner board through which the model layer reads one favourite or
// mention-me entry of the signed-in user (IQVFavoriteBoard, the user's view of
// it). It owns copies of the entry's board and favourite: a push that replaces
// the user's record, or a switch between the server object and the merged
// copy, cannot leave it reading freed or foreign data.
#pragma once

#include <memory>
#include <string>

#include "core/board/CQVInnerBoard.h"
#include "core/user/IQVFavoriteBoard.h"

class Board;
class UserFavorite;

namespace qvuser {

// Constructed before the board, so that the board can point at them.
struct InnerBoardRecords {
  std::unique_ptr<Board> content;
  std::unique_ptr<UserFavorite> favorite;
};

}  // namespace qvuser

class CQVUserInnerBoard : private qvuser::InnerBoardRecords, public CQVInnerBoard, public IQVFavoriteBoard {
 public:
  CQVUserInnerBoard(std::string id, const Board& board);
  ~CQVUserInnerBoard() override;

  const std::string& GetId() override { return GetObjectId(); }
  void TakeContent(const Board& board) override;
  bool TakeFavorite(const UserFavorite& entry) override;
  bool HasLastFeed() override { return GetLastFeed() != nullptr; }
  std::shared_ptr<IQVEntryBoard> AsEntryBoard() override { return GetInnerBoardPtr(); }
};

using CQVUserInnerBoardPtr = std::shared_ptr<CQVUserInnerBoard>;
