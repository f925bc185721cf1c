/*
 * Reaches a log's message through its step, which goes through the transaction to the board's
 * content; a break anywhere on that path gives null.
 */
#include "core/workflow/CQVTransactionActionLog.h"

#include "boarddef.pb.h"
#include "core/workflow/CQVTransactionStep.h"

CQVTransactionActionLog::CQVTransactionActionLog(std::weak_ptr<IQVBoardHost> board,
                                                 std::weak_ptr<CQVTransactionStep> step, uint64_t sequence)
    : CQVBoardRecordItem(sequence, std::string()), m_board(std::move(board)), m_step(std::move(step)) {}

CQVTransactionActionLog::~CQVTransactionActionLog() = default;

const google::protobuf::Message* CQVTransactionActionLog::GetRecord() {
  // The locked pointer keeps the step alive while its message is searched.
  std::shared_ptr<CQVTransactionStep> step = m_step.lock();
  const TransactionStep* record = step ? step->GetTransactionStep() : nullptr;
  return record ? FindRecord(record->action_logs()) : nullptr;
}
