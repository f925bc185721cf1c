/*
 * Finds the step through its transaction on each call: the transaction looks up its own message in
 * the board's content, and the step is then searched for among that message's steps. A break at
 * any link, including the board behind the transaction, gives null.
 */
#include "board/CQVTransactionStep.h"

#include "board/CQVTransaction.h"
#include "board/CQVTransactionActionLog.h"
#include "boarddef.pb.h"

CQVTransactionStep::CQVTransactionStep(std::weak_ptr<CQVBoard> board,
                                       std::weak_ptr<CQVTransaction> transaction, uint64_t sequence)
    : CQVBoardRecordItem(sequence, std::string()),
      m_board(std::move(board)),
      m_transaction(std::move(transaction)) {}

CQVTransactionStep::~CQVTransactionStep() = default;

const google::protobuf::Message* CQVTransactionStep::GetRecord() {
  return GetTransactionStep();
}

const TransactionStep* CQVTransactionStep::GetTransactionStep() {
  std::shared_ptr<CQVTransaction> transaction = m_transaction.lock();
  const BoardTransaction* record = transaction ? transaction->GetBoardTransaction() : nullptr;
  return record ? FindRecord(record->steps()) : nullptr;
}
