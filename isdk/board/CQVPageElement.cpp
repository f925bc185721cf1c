/*
 * Serves a page element from a merged copy while offline changes wait, else straight from the
 * page's record. Readers prefer the copy, so UpdateCurrentObject must run again after the record
 * or the waiting changes alter, or they go on seeing the old merge.
 */
#include "board/CQVPageElement.h"

#include <utility>

#include "board/CQVContentMerge.h"
#include "board/CQVPage.h"
#include "boarddef.pb.h"

CQVPageElement::CQVPageElement(const std::shared_ptr<CQVBoard>& board, const std::shared_ptr<CQVPage>& page,
                               uint64_t sequence, std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_board(board),
      m_page(page) {}

CQVPageElement::~CQVPageElement() = default;

const char* CQVPageElement::GetClassName() { return "CQVPageElement"; }

const google::protobuf::Message* CQVPageElement::GetRecord() { return GetBoardPageElement(); }

const BoardPageElement* CQVPageElement::GetBoardPageElement() {
  if (m_localElement) return m_localElement.get();
  CQVPagePtr page = m_page.lock();
  const BoardPage* record = page ? page->GetBoardPage() : nullptr;
  return record ? FindRecord(record->contents()) : nullptr;
}

void CQVPageElement::UpdateCurrentObject() {
  // Dropped first so that GetBoardPageElement below reaches the page's record; otherwise the
  // changes would be merged onto the previous result.
  m_localElement.reset();
  if (m_OfflineChanges.empty()) return;
  auto local = std::make_shared<BoardPageElement>();
  // Without a record the merge starts from an empty element, so one known only from waiting
  // changes still gets content.
  if (const BoardPageElement* record = GetBoardPageElement()) *local = *record;
  for (const CacheObjectPtr& change : m_OfflineChanges) {
    if (!change || change->board().pages_size() == 0 || change->board().pages(0).contents_size() == 0) continue;
    CQVContentMerge::MergeByKey(change->board().pages(0).contents(0), local.get());
  }
  m_localElement = std::move(local);
}

void CQVPageElement::OnObjectUpdate(const BoardPageElement& record) {
  // The key comes first because the rebuild finds the record by it.
  SetRecordKey(record.sequence(), record.client_uuid());
  UpdateCurrentObject();
}
