/*
 * Builds inner boards from an id and content, runs ReloadContent(false) on them before handing
 * them out behind their interfaces, and offers one shared maker.
 */
#include "core/board/CQVBoardMaker.h"

#include "core/board/CQVInnerBoard.h"
#include "core/board/CQVUserInnerBoard.h"

std::shared_ptr<IQVEntryBoard> CQVBoardMaker::MakeInnerBoard(const std::string& id, const Board* content) {
  auto board = std::make_shared<CQVInnerBoard>(id, content);
  board->ReloadContent(false);
  return board;
}

std::shared_ptr<IQVFavoriteBoard> CQVBoardMaker::MakeFavoriteBoard(const std::string& id, const Board& board) {
  auto inner = std::make_shared<CQVUserInnerBoard>(id, board);
  inner->ReloadContent(false);
  return inner;
}

CQVBoardMaker& CQVBoardMaker::Instance() {
  // Built on the first call, once even when threads race.
  static CQVBoardMaker maker;
  return maker;
}
