#include "board/CQVPageElement.h"

#include <utility>

#include "board/CQVPage.h"
#include "boarddef.pb.h"

CQVPageElement::CQVPageElement(const std::shared_ptr<CQVBoard>& board, const std::shared_ptr<CQVPage>& page,
                               uint64_t sequence, std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_board(board),
      m_page(page),
      m_localElement(std::make_unique<BoardPageElement>()) {}

CQVPageElement::~CQVPageElement() = default;

const char* CQVPageElement::GetClassName() { return "CQVPageElement"; }

const google::protobuf::Message* CQVPageElement::GetRecord() { return GetBoardPageElement(); }

const BoardPageElement* CQVPageElement::GetBoardPageElement() {
  CQVPagePtr page = m_page.lock();
  const BoardPage* record = page ? page->GetBoardPage() : nullptr;
  return record ? FindRecord(record->contents()) : nullptr;
}
