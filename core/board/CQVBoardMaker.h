// The inner boards of the signed-in user's entries, favourites and mentions
// (IQVBoardMaker). It holds nothing, so one maker serves the whole process
// and may stay installed.
#pragma once

#include "core/useritems/IQVBoardMaker.h"

class CQVBoardMaker final : public IQVBoardMaker {
 public:
  std::shared_ptr<IQVEntryBoard> MakeInnerBoard(const std::string& id, const Board* content) override;
  std::shared_ptr<IQVFavoriteBoard> MakeFavoriteBoard(const std::string& id, const Board& board) override;

  static CQVBoardMaker& Instance();
};
