/*
 * Finds a resource's record in one of two places: the copy made by the content constructor, which
 * takes precedence, or the board's content, searched by the item's key. The content is searched
 * anew on each call, so no pointer into it is kept here.
 */
#include "board/CQVBoardResource.h"

#include <utility>

#include "board/CQVBoard.h"
#include "boarddef.pb.h"

CQVBoardResource::CQVBoardResource(const std::shared_ptr<CQVBoard>& board, uint64_t sequence,
                                   std::string client_uuid, std::string owner_id)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_board(board),
      m_ownerId(std::move(owner_id)),
      m_mergedContent(std::make_unique<BoardResource>()) {}

CQVBoardResource::CQVBoardResource(const std::shared_ptr<CQVBoard>& board, const BoardResource& content)
    : CQVBoardResource(board, content.sequence(), content.client_uuid(), std::string()) {
  m_ownCopy = std::make_unique<BoardResource>(content);
}

// Defined here because the unique_ptr members need the complete BoardResource, which the header
// only declares.
CQVBoardResource::~CQVBoardResource() = default;

const char* CQVBoardResource::GetClassName() { return "CQVBoardResource"; }

const google::protobuf::Message* CQVBoardResource::GetRecord() { return GetBoardResource(); }

const BoardResource* CQVBoardResource::GetBoardResource() {
  if (m_ownCopy) return m_ownCopy.get();
  CQVBoardPtr board = m_board.lock();
  return board ? FindRecord(board->GetContent().resources()) : nullptr;
}
