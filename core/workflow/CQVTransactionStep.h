// One step of a transaction: a TransactionStep inside the transaction's
// message, with an assignee, the actions offered and its action logs. It
// answers no request (every type is refused with 400): the model layer reads
// it by property name. It finds its message anew by sequence on every read,
// so a merge that replaces the transaction's message leaves it current.
//
// Held by CQVTransactionStepPtr in its transaction's step map; holds its board
// and its transaction weakly. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVPropertyTable.h"

class CQVBoardActor;
class CQVTransaction;
class CQVTransactionActionLog;
class IQVBoardHost;
class TransactionStep;
using CQVTransactionActionLogPtr = std::shared_ptr<CQVTransactionActionLog>;

class CQVTransactionStep : public CQVBoardRecordItem,
                           public std::enable_shared_from_this<CQVTransactionStep> {
 public:
  // The step of that sequence in the transaction's current message.
  CQVTransactionStep(std::weak_ptr<IQVBoardHost> board, std::weak_ptr<CQVTransaction> transaction,
                     uint64_t sequence);
  ~CQVTransactionStep() override;

  const char* GetClassName() override { return "CQVTransactionStep"; }
  const google::protobuf::Message* GetRecord() override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id,
                         const std::string& item_id, const std::string& name, long& result) override;

  // The step's message; null when the transaction or the step is gone. Valid
  // until the board's content changes next.
  const TransactionStep* GetTransactionStep();
  // The live logs' objects in message order, made where missing (so logs the
  // server adds show at the next read).
  std::vector<CQVTransactionActionLogPtr> GetActionLogs();
  // Null when the step holds no live log of that sequence.
  CQVTransactionActionLogPtr GetActionLog(uint64_t sequence);
  // The actor object of the assignee, made once; null without assignee.
  std::shared_ptr<CQVBoardActor> GetAssignee();
  // The order text as an int32: leading blanks and a "+" skipped, the
  // leading digits read, saturated out of range, 0 when none.
  static int32_t ReadOrderNumber(const std::string& text);
  static bool IsReservedProperty(const std::string& name);

 private:
  static const QVPropertyTable<CQVTransactionStep>& Properties();

  std::weak_ptr<IQVBoardHost> m_board;
  std::weak_ptr<CQVTransaction> m_transaction;
  // Action-log objects made so far, by the decimal text of their sequence.
  std::map<std::string, CQVTransactionActionLogPtr> m_actionLogs;
};

using CQVTransactionStepPtr = std::shared_ptr<CQVTransactionStep>;
