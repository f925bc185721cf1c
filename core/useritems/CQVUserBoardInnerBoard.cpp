// The inner board of a user board entry: the board object made over the
// entry's summary board when the entry was made for no live board, kept
// reading the entry's current record.
#include "boarddef.pb.h"
#include "core/user/IQVUserHost.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/IQVBoardMaker.h"
#include "core/useritems/IQVEntryBoard.h"
#include "core/util/CCacheUtil.h"

namespace {

// The type code of a user board's inner board in object ids.
constexpr int32_t kInnerBoardIdType = 16;

}  // namespace

void CQVUserBoard::ReplaceRecord(std::shared_ptr<const UserBoard> record) {
  SetRecordKey(record->sequence(), record->client_uuid());
  // The inner board reads the board of the record it was given: hand it the
  // new one before the old record may go.
  if (m_pInnerBoard) m_pInnerBoard->SetContent(&record->board());
  m_pRecord = std::move(record);
  m_bRecordBorrowed = false;
}

std::shared_ptr<IQVEntryBoard> CQVUserBoard::GetMemberBoard() {
  if (std::shared_ptr<IQVEntryBoard> board = m_pOwnerBoard.lock()) return board;
  return GetInnerBoard();
}

std::shared_ptr<IQVEntryBoard> CQVUserBoard::GetInnerBoard() {
  IQVBoardMaker* maker = IQVBoardMaker::Current();
  if (!m_pInnerBoard && maker) {
    std::shared_ptr<const UserBoard> record = GetSharedUserBoard();
    if (!record) record = std::make_shared<const UserBoard>();
    // An occurrence holds the record its inner board reads.
    if (!m_pRecord) m_pRecord = record;
    m_pInnerBoard = maker->MakeInnerBoard(GetInnerBoardId(), &record->board());
  }
  if (!m_pInnerBoard) return nullptr;
  if (IQVUserHost* host = IQVUserHost::Current()) host->AddInnerBoard(m_pInnerBoard);
  return m_pInnerBoard;
}

void CQVUserBoard::FixInnerBoardIdOfSequence() {
  if (GetSequence() != 0) GetInnerBoardId();
}

const std::string& CQVUserBoard::GetInnerBoardId() {
  if (m_strInnerBoardId.empty()) {
    const uint64_t sequence = GetSequence();
    if (sequence != 0) {
      m_strInnerBoardId = CCacheUtil::MakeSequenceObjectId(sequence, kInnerBoardIdType);
    } else {
      m_strInnerBoardId = CCacheUtil::NewUUIDString();
    }
  }
  return m_strInnerBoardId;
}
