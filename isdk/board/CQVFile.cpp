/*
 * Finds the page group a file stands for: its own record for a single-page file, else an entry
 * among its folder's files, else one among the board's top-level page groups. A lookup inside a
 * folder climbs through the parents to the board's content, so a lost ancestor makes the file's
 * record null too. The answer is looked up again on each call.
 */
#include "board/CQVFile.h"

#include <utility>

#include "board/CQVBoard.h"
#include "board/CQVFolder.h"
#include "boarddef.pb.h"

CQVFile::CQVFile(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid,
                 CQVFolderPtr parent, std::string board_id)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_board(board),
      m_parent(std::move(parent)),
      m_boardId(std::move(board_id)) {
  // Works only in the constructor body, once key, board and parent are set. Without a record or an
  // original, m_originalSequence stays 0.
  if (const BoardPageGroup* record = GetPageGroup(); record && record->has_original()) {
    m_originalSequence = record->original();
  }
}

CQVFile::~CQVFile() = default;

const char* CQVFile::GetClassName() { return "CQVFile"; }

const google::protobuf::Message* CQVFile::GetRecord() { return GetPageGroup(); }

const BoardPageGroup* CQVFile::GetPageGroup() {
  if (m_isSinglePage) return m_ownContent.get();
  if (m_parent) {
    const BoardFolder* folder = m_parent->GetBoardFolder();
    return folder ? FindRecord(folder->files()) : nullptr;
  }
  CQVBoardPtr board = m_board.lock();
  return board ? FindRecord(board->GetContent().page_groups()) : nullptr;
}

void CQVFile::SetSinglePageFile(bool single_page) {
  m_isSinglePage = single_page;
  if (!single_page) return;
  // A new record replaces any earlier one, so pointers that GetPageGroup gave out before become
  // invalid.
  m_ownContent = std::make_unique<BoardPageGroup>();
  m_ownContent->set_client_uuid(GetRecordClientUuid());
}

const std::string& CQVFile::GetContainerId() { return GetId(); }

void CQVFile::InitializeActivities() {}

bool CQVFile::IsActivitiesInitialized() { return m_activitiesInitialized; }

void CQVFile::OnActivityCreate(CQVFeedPtr) {}

void CQVFile::OnActivityUpdate(CQVFeedPtr) {}

void CQVFile::OnActivityDelete(CQVFeedPtr) {}

void CQVFile::OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>&) {}

std::list<CQVFeedPtr> CQVFile::GetActivityList() {
  std::list<CQVFeedPtr> activities;
  // The order is that of the keys as text, not as numbers: sequence "10" comes before "9".
  for (const auto& [key, feed] : m_activities) activities.push_back(feed);
  return activities;
}
