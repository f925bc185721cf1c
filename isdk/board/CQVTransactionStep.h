// One step of a transaction: a TransactionStep inside the transaction's
// message, with an assignee, the actions offered and its action logs. It
// answers no request (every type is refused): the model layer reads it by
// property name.
//
// Held by CQVTransactionStepPtr in its transaction's step map; holds its board
// and its transaction weakly. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"

class CQVBoard;
class CQVTransaction;
class CQVTransactionActionLog;
class TransactionStep;
using CQVTransactionActionLogPtr = std::shared_ptr<CQVTransactionActionLog>;

class CQVTransactionStep : public CQVBoardRecordItem,
                           public std::enable_shared_from_this<CQVTransactionStep> {
 public:
  // The step of that sequence in the transaction's current message.
  CQVTransactionStep(std::weak_ptr<CQVBoard> board, std::weak_ptr<CQVTransaction> transaction,
                     uint64_t sequence);
  ~CQVTransactionStep() override;

  const char* GetClassName() override { return "CQVTransactionStep"; }
  const google::protobuf::Message* GetRecord() override;

  // The step's message; null when the transaction or the step is gone. Valid
  // until the board's content changes next.
  const TransactionStep* GetTransactionStep();

 private:
  std::weak_ptr<CQVBoard> m_board;
  std::weak_ptr<CQVTransaction> m_transaction;
  // Action-log objects made so far, by the decimal text of their sequence.
  std::map<std::string, CQVTransactionActionLogPtr> m_actionLogs;
};

using CQVTransactionStepPtr = std::shared_ptr<CQVTransactionStep>;
