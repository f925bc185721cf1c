#include "core/board/CQVInnerBoard.h"

#include <utility>

CQVInnerBoard::CQVInnerBoard(std::string id, const Board* content) : m_innerBoardId(std::move(id)) {
  // The content is also kept as the server content, so a recomputation of the
  // current content (a local change, an acknowledged one) starts from it.
  m_serverContent = content;
}

const std::string& CQVInnerBoard::GetObjectId() { return m_innerBoardId; }

void CQVInnerBoard::SetContent(const Board* content) {
  m_serverContent = content;
  UpdateCurrentObject();
  ReloadContent(false);
}

CQVInnerBoardPtr CQVInnerBoard::GetSharedPtr() { return GetInnerBoardPtr(); }
