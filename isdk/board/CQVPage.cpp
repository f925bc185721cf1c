/*
 * Looks the page's record up by key in the live board's content, and remembers the file id and
 * vector seen at construction. A remembered file id still answers after the record is gone.
 */
#include "board/CQVPage.h"

#include <utility>

#include "board/CQVBoard.h"
#include "boarddef.pb.h"

CQVPage::CQVPage(const std::shared_ptr<CQVBoard>& board, std::string board_id, uint64_t sequence,
                 std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_board(board),
      m_localPage(std::make_unique<BoardPage>()),
      m_boardId(std::move(board_id)) {
  const BoardPage* page = GetBoardPage();
  if (!page) return;
  m_fileId = page->page_group();
  if (page->has_vector()) m_recordedVector = page->vector();
}

CQVPage::~CQVPage() = default;

const char* CQVPage::GetClassName() { return "CQVPage"; }

const google::protobuf::Message* CQVPage::GetRecord() { return GetBoardPage(); }

const BoardPage* CQVPage::GetBoardPage() {
  CQVBoardPtr board = m_board.lock();
  return board ? FindRecord(board->GetContent().pages()) : nullptr;
}

std::string CQVPage::GetFileId() {
  if (!m_localFileId.empty()) return m_localFileId;
  // The remembered id wins over the record's current page_group, which is read only while both
  // stored ids are empty, as when the page was made before its record was there.
  if (!m_fileId.empty()) return m_fileId;
  const BoardPage* page = GetBoardPage();
  return page ? page->page_group() : std::string();
}
