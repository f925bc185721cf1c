/*
 * Builds an inner board from an id and content, reloading it before handing it out as an
 * IQVEntryBoard.
 */
#include "board/CQVBoardMaker.h"

#include "board/CQVInnerBoard.h"

std::shared_ptr<IQVEntryBoard> CQVBoardMaker::MakeInnerBoard(const std::string& id, const Board* content) {
  auto board = std::make_shared<CQVInnerBoard>(id, content);
  board->ReloadContent(false);
  return board;
}

CQVBoardMaker& CQVBoardMaker::Instance() {
  static CQVBoardMaker maker;
  return maker;
}
