/*
 * Finds the message behind an e-signature document each time it is asked for, rather than keeping
 * a pointer to it. A feed copy answers from the snapshot it shares; otherwise the board is locked
 * and its content searched by the record key.
 */
#include "board/CQVBoardSignature.h"

#include "board/CQVBoard.h"
#include "board/CQVBoardSignee.h"
#include "boarddef.pb.h"

namespace {
std::string BoardIdOf(const std::shared_ptr<CQVBoard>& board) {
  return board ? board->GetObjectId() : std::string();
}
}  // namespace

CQVBoardSignature::CQVBoardSignature(const std::shared_ptr<CQVBoard>& board, uint64_t sequence)
    : CQVBoardRecordItem(sequence, std::string()), m_boardId(BoardIdOf(board)), m_board(board) {}

// The base is initialised first, so the sequence and client uuid are read from the snapshot before
// the last initializer moves it away.
CQVBoardSignature::CQVBoardSignature(const std::shared_ptr<CQVBoard>& board, std::weak_ptr<CQVFeed> feed,
                                     std::shared_ptr<const BoardSignature> snapshot)
    : CQVBoardRecordItem(snapshot ? snapshot->sequence() : 0,
                         snapshot ? snapshot->client_uuid() : std::string()),
      m_boardId(BoardIdOf(board)),
      m_board(board),
      m_weakFeed(std::move(feed)),
      m_snapshot(std::move(snapshot)) {}

CQVBoardSignature::~CQVBoardSignature() = default;

const google::protobuf::Message* CQVBoardSignature::GetRecord() {
  return GetBoardSignature();
}

const BoardSignature* CQVBoardSignature::GetBoardSignature() {
  if (m_snapshot) return m_snapshot.get();
  std::shared_ptr<CQVBoard> board = m_board.lock();
  return board ? FindRecord(board->GetContent().signatures()) : nullptr;
}
