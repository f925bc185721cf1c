/*
 * Finds a folder's record by recursion over its parents: for C in B in A, A is sought in the
 * board's content, B among A's folders and C among B's. A null at one level is passed down to the
 * folders below it.
 */
#include "board/CQVFolder.h"

#include <utility>

#include "board/CQVBoard.h"
#include "boarddef.pb.h"

CQVFolder::CQVFolder(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid,
                     CQVFolderPtr parent)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)), m_board(board), m_parent(std::move(parent)) {}

CQVFolder::~CQVFolder() = default;

const char* CQVFolder::GetClassName() { return "CQVFolder"; }

const google::protobuf::Message* CQVFolder::GetRecord() { return GetBoardFolder(); }

const BoardFolder* CQVFolder::GetBoardFolder() {
  if (m_parent) {
    const BoardFolder* parent = m_parent->GetBoardFolder();
    return parent ? FindRecord(parent->folders()) : nullptr;
  }
  CQVBoardPtr board = m_board.lock();
  return board ? FindRecord(board->GetContent().folders()) : nullptr;
}
