/*
 * Reads a transaction step out of the board's current content and makes the objects for its logs
 * and assignee on demand. Property reads enter through GetProperty, whose table calls the getters,
 * and these start from GetTransactionStep. Log objects are kept in the step and registered with
 * the board, while the assignee's object is kept by the board alone.
 */
#include "core/workflow/CQVTransactionStep.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/member/CQVBoardActor.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVTransaction.h"
#include "core/workflow/CQVTransactionActionLog.h"

namespace {
// The type code of the id of a step's assignee.
constexpr int kAssigneeType = 230;
}  // namespace

CQVTransactionStep::CQVTransactionStep(std::weak_ptr<IQVBoardHost> board,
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

std::vector<CQVTransactionActionLogPtr> CQVTransactionStep::GetActionLogs() {
  std::vector<CQVTransactionActionLogPtr> logs;
  const TransactionStep* record = GetTransactionStep();
  if (!record) return logs;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  for (const TransactionActionLog& log : record->action_logs()) {
    // A log deleted later is left out here, but its object stays in the map.
    if (log.is_deleted() || log.sequence() == 0) continue;
    // The reference into the map lets the assignment below fill the new slot, so a later read
    // returns the same object and registers nothing twice.
    CQVTransactionActionLogPtr& entry = m_actionLogs[std::to_string(log.sequence())];
    if (!entry) {
      entry = std::make_shared<CQVTransactionActionLog>(m_board, weak_from_this(), log.sequence());
      if (board) board->AddItemObject(entry);
    }
    logs.push_back(entry);
  }
  return logs;
}

CQVTransactionActionLogPtr CQVTransactionStep::GetActionLog(uint64_t sequence) {
  // Searching the live list rather than the map makes missing objects first and keeps deleted logs
  // from being found.
  for (const CQVTransactionActionLogPtr& log : GetActionLogs()) {
    if (log->GetSequence() == sequence) return log;
  }
  return nullptr;
}

std::shared_ptr<CQVBoardActor> CQVTransactionStep::GetAssignee() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const TransactionStep* record = GetTransactionStep();
  // Tested before the board lookup, so a step that lost its assignee gives null even if the board
  // still holds the actor.
  if (!board || !record || !record->has_assignee()) return nullptr;
  // The id comes from the step's own sequence, so each step has its own actor entry, even when two
  // share an assignee.
  const std::string id = CCacheUtil::MakeSequenceObjectId(GetSequence(), kAssigneeType);
  if (auto known = std::dynamic_pointer_cast<CQVBoardActor>(board->GetItemObject(id))) return known;
  auto actor = std::make_shared<CQVBoardActor>(board, record->assignee());
  board->SaveItemObject(actor, id);
  return actor;
}

// For example, " +12a" gives 12, "abc" gives 0 and "99999999999" gives 2147483647.
int32_t CQVTransactionStep::ReadOrderNumber(const std::string& text) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  // std::from_chars accepts a minus sign but neither blanks nor a plus, so both are skipped by
  // hand.
  if (begin != end && *begin == '+') ++begin;
  int32_t value = 0;
  const auto [rest, error] = std::from_chars(begin, end, value);
  // On overflow from_chars leaves value at 0, so the limit is picked by the sign; begin is then
  // surely on a character, as digits were read.
  if (error == std::errc::result_out_of_range) {
    return *begin == '-' ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max();
  }
  return error == std::errc() ? value : 0;
}

const QVPropertyTable<CQVTransactionStep>& CQVTransactionStep::Properties() {
  using T = CQVTransactionStep;
  static const QVPropertyTable<CQVTransactionStep> table = {
      {"assignee",
       +[](T& t) {
         std::shared_ptr<CQVBoardActor> assignee = t.GetAssignee();
         return CQVVariant(assignee ? assignee->GetId() : std::string());
       }},
      {"action_logs",
       +[](T& t) {
         std::vector<std::string> ids;
         // Listing the ids also creates and registers missing log objects.
         for (const CQVTransactionActionLogPtr& log : t.GetActionLogs()) ids.push_back(log->GetId());
         return CQVVariant(std::move(ids));
       }},
      {"order_number",
       +[](T& t) {
         const TransactionStep* record = t.GetTransactionStep();
         // A step whose message is gone reads as order 0, like an empty text.
         return CQVVariant(ReadOrderNumber(record ? record->order_number() : std::string()));
       }},
  };
  return table;
}

bool CQVTransactionStep::IsReservedProperty(const std::string& name) {
  return Properties().IsReserved(name);
}

CQVVariant CQVTransactionStep::GetProperty(const std::string& request_id, const std::string&,
                                           const std::string&, const std::string& name, long& result) {
  QVPropertyRead read{request_id, result};
  return Properties().Get(*this, name, GetTransactionStep(), read);
}
