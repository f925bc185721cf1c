/*
 * Fills a board record by hand and makes it the inherited server content, so the base class reads
 * it like any other.
 */
#include "core/board/CQVTempBoard.h"

#include "boarddef.pb.h"
#include "core/util/CCacheUtil.h"

CQVTempBoard::CQVTempBoard(const std::string& owner_id) : m_tempContent(std::make_unique<Board>()) {
  m_boardId = CCacheUtil::NewUUIDString();
  m_tempContent->set_id(m_boardId);
  BoardUser* owner = m_tempContent->add_users();
  owner->mutable_user()->set_id(owner_id);
  owner->set_type(BOARD_OWNER);
  m_serverContent = m_tempContent.get();
  m_bLocalOnly = true;
}

// The record is freed before the base destructor runs, so the base pointer is cleared first.
CQVTempBoard::~CQVTempBoard() { m_serverContent = nullptr; }

CQVTempBoardPtr CQVTempBoard::GetSharedPtr() { return std::dynamic_pointer_cast<CQVTempBoard>(shared_from_this()); }
