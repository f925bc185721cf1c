// The inner boards of the signed-in user's entries (IQVBoardMaker). It holds
// nothing, so one maker serves the whole process and may stay installed.
#pragma once

#include "group/IQVBoardMaker.h"

class CQVBoardMaker final : public IQVBoardMaker {
 public:
  std::shared_ptr<IQVEntryBoard> MakeInnerBoard(const std::string& id, const Board* content) override;

  static CQVBoardMaker& Instance();
};
