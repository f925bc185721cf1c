/*
 * Finds the transaction's message in the board's current content on each call, so a change of
 * content needs no update here; an expired board gives null.
 */
#include "board/CQVTransaction.h"

#include "board/CQVBoard.h"
#include "board/CQVTransactionStep.h"
#include "boarddef.pb.h"

CQVTransaction::CQVTransaction(std::weak_ptr<CQVBoard> board, uint64_t sequence)
    : CQVBoardRecordItem(sequence, std::string()), m_board(std::move(board)) {}

CQVTransaction::~CQVTransaction() = default;

const google::protobuf::Message* CQVTransaction::GetRecord() {
  return GetBoardTransaction();
}

const BoardTransaction* CQVTransaction::GetBoardTransaction() {
  std::shared_ptr<CQVBoard> board = m_board.lock();
  return board ? FindRecord(board->GetContent().transactions()) : nullptr;
}
