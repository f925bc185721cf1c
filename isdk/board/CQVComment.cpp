/*
 * Finds a comment's record in the list of whatever owns it: the board's content, the page's record
 * or the to-do's. The kind decides only for board comments; for the others the owner that can
 * still be locked decides, so page and position comments share one list.
 */
#include "board/CQVComment.h"

#include <utility>

#include "board/CQVBoard.h"
#include "board/CQVPage.h"
#include "board/CQVTodo.h"
#include "boarddef.pb.h"

CQVComment::CQVComment(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid, int kind)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_board(board),
      m_kind(kind),
      m_localComment(std::make_unique<BoardComment>()) {}

CQVComment::CQVComment(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid)
    : CQVComment(board, sequence, std::move(client_uuid), kBoardComment) {}

CQVComment::CQVComment(const std::shared_ptr<CQVBoard>& board, const std::shared_ptr<CQVPage>& page,
                       uint64_t sequence, std::string client_uuid, bool is_position_comment)
    : CQVComment(board, sequence, std::move(client_uuid), is_position_comment ? kPositionComment : kPageComment) {
  // Set in the body, as a delegating constructor can have no member initializers besides the
  // delegation.
  m_page = page;
}

CQVComment::CQVComment(const std::shared_ptr<CQVBoard>& board, const std::shared_ptr<CQVTodo>& todo,
                       uint64_t sequence, std::string client_uuid)
    : CQVComment(board, sequence, std::move(client_uuid), kTodoComment) {
  m_todo = todo;
}

CQVComment::~CQVComment() = default;

const char* CQVComment::GetClassName() { return "CQVComment"; }

const google::protobuf::Message* CQVComment::GetRecord() { return GetBoardComment(); }

const BoardComment* CQVComment::GetBoardComment() {
  if (m_kind == kBoardComment) {
    CQVBoardPtr board = m_board.lock();
    return board ? FindRecord(board->GetContent().comments()) : nullptr;
  }
  if (CQVPagePtr page = m_page.lock()) {
    const BoardPage* record = page->GetBoardPage();
    return record ? FindRecord(record->comments()) : nullptr;
  }
  if (std::shared_ptr<CQVTodo> todo = m_todo.lock()) {
    // The to-do gives out its record as a plain Message; the cast yields null for a null record as
    // well as for another type.
    const auto* record = dynamic_cast<const BoardTodo*>(todo->GetRecord());
    return record ? FindRecord(record->comments()) : nullptr;
  }
  return nullptr;
}
