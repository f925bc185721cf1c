// A board whose content its creator hands over and which is known under an
// id of its own (a board read through a view token, the board of a user's
// board entry, of a favourite or of a mention). The creator keeps the content
// record alive as long as the inner board may read it, and runs
// ReloadContent(false) right after construction.
//
// Held by CQVInnerBoardPtr. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "core/board/CQVBoard.h"

class CQVInnerBoard;
using CQVInnerBoardPtr = std::shared_ptr<CQVInnerBoard>;

class CQVInnerBoard : public CQVBoard {
 public:
  CQVInnerBoard(std::string id, const Board* content);

  const std::string& GetObjectId() override;
  bool IsInnerBoard() override { return true; }
  // Makes the record the content and reloads the board without the user's lists.
  void SetContent(const Board* content) override;

  // Empty when the object is no inner board.
  CQVInnerBoardPtr GetSharedPtr();

 private:
  std::string m_innerBoardId;
};
