// A local board that exists only on this client: a generated id, a record of
// its own with the signed-in user as owner, and local-only mode for its whole
// life, so its queued requests never reach the server.
//
// Held by CQVTempBoardPtr. Main thread only.
#pragma once

#include <memory>

#include "core/board/CQVBoard.h"

class CQVTempBoard;
using CQVTempBoardPtr = std::shared_ptr<CQVTempBoard>;

class CQVTempBoard : public CQVBoard {
 public:
  // `owner_id`: the signed-in user's id.
  explicit CQVTempBoard(const std::string& owner_id);
  ~CQVTempBoard() override;

  // Empty when the object is no temporary board.
  CQVTempBoardPtr GetSharedPtr();

 private:
  // The board's own record, its server content.
  std::unique_ptr<Board> m_tempContent;
};
