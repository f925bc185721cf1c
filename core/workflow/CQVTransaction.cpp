/*
 * Presents one board transaction and its steps as objects that answer JSON list and property
 * requests. The record is looked up afresh in the board's content through a weak board pointer, so
 * lookups give null once the board is gone. Step objects are built on first demand and cached in
 * m_steps under their decimal sequence. After that, SetTransaction adds and removes cached steps,
 * while OnObjectUpdate reports changes to those already cached; both notify the "steps"
 * subscribers.
 */
#include "core/workflow/CQVTransaction.h"

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/CQVObjectUtility.h"
#include "core/request/QVRequestTable.h"
#include "core/user/IQVSignedInUser.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVTransactionStep.h"

namespace {

// The type code of the id of a transaction's creator.
constexpr int kCreatorType = 220;

// A step with sequence 0 counts as not live, so it gets no object and is ignored by IsAssignToMe.
bool IsLiveStep(const TransactionStep& step) {
  return !step.is_deleted() && step.sequence() != 0;
}

}  // namespace

CQVTransaction::CQVTransaction(std::weak_ptr<IQVBoardHost> board, uint64_t sequence)
    : CQVBoardRecordItem(sequence, std::string()), m_board(std::move(board)) {}

CQVTransaction::~CQVTransaction() = default;

void CQVTransaction::ReleaseLinks() {
  m_feed.reset();
  CQVBoardRecordItem::ReleaseLinks();
}

const google::protobuf::Message* CQVTransaction::GetRecord() {
  return GetBoardTransaction();
}

// The returned pointer is not owned by the caller, and the board reference taken here ends on
// return, so use it at once rather than storing it.
const BoardTransaction* CQVTransaction::GetBoardTransaction() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  return board ? FindRecord(board->GetContent().transactions()) : nullptr;
}

// Requires this transaction to be held by a shared_ptr, since otherwise weak_from_this gives the
// step an empty parent link. With a null board the step is still cached but not registered.
CQVTransactionStepPtr CQVTransaction::MakeStep(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence) {
  auto step = std::make_shared<CQVTransactionStep>(m_board, weak_from_this(), sequence);
  m_steps[std::to_string(sequence)] = step;
  if (board) board->AddItemObject(step);
  return step;
}

void CQVTransaction::BuildSteps() {
  if (m_stepsBuilt) return;
  const BoardTransaction* record = GetBoardTransaction();
  if (!record) return;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  for (const TransactionStep& step : record->steps()) {
    if (IsLiveStep(step)) MakeStep(board, step.sequence());
  }
  // Set only after a record was found, so a call made before the record exists leaves the flag
  // false and the next call tries again.
  m_stepsBuilt = true;
}

CQVTransactionStepPtr CQVTransaction::GetStep(uint64_t sequence) {
  BuildSteps();
  auto it = m_steps.find(std::to_string(sequence));
  return it == m_steps.end() ? nullptr : it->second;
}

void CQVTransaction::OnObjectUpdate(const BoardTransaction& change) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return;
  CQVObjectUpdateItem<CQVTransactionStepPtr> update;
  for (const TransactionStep& step : change.steps()) {
    // Deleted and new steps are told by SetTransaction.
    if (step.is_deleted()) continue;
    // A step that has no cached object yet is skipped, so before the steps are built nothing is
    // collected here.
    auto it = m_steps.find(std::to_string(step.sequence()));
    if (it != m_steps.end() && it->second) update.updatedItems.push_back(it->second);
  }
  std::vector<JsonValuePtr> responses;
  CQVObjectUtility::NotifyObjectUpdate(board->GetBoardId(), "steps", update, m_listSubscribers.Of("steps"),
                                       responses);
  QVCoreServices::PostAll(responses);
}

void CQVTransaction::SetTransaction(const BoardTransaction& record) {
  // Done before the early return, so the key stays current even when no steps are built.
  SetRecordKey(record.sequence(), record.client_uuid());
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  // Unbuilt steps need no comparison, because BuildSteps will later read the whole record.
  if (!board || !m_stepsBuilt) return;
  CQVObjectUpdateItem<CQVTransactionStepPtr> update;
  // Only steps listed in the record are compared; a cached step missing from it stays. With 1 and
  // 2 cached, and a record holding 1 live, 2 deleted and 3 live, 3 goes to newItems, 2 to
  // deletedItems, and 1 and 3 remain cached.
  for (const TransactionStep& step : record.steps()) {
    const std::string key = std::to_string(step.sequence());
    auto it = m_steps.find(key);
    if (IsLiveStep(step) && it == m_steps.end()) {
      update.newItems.push_back(MakeStep(board, step.sequence()));
    } else if (!IsLiveStep(step) && it != m_steps.end()) {
      if (it->second) {
        board->RemoveItemObject(it->second);
        // This copy of the pointer keeps the step alive for the notification after its cache entry
        // is erased.
        update.deletedItems.push_back(it->second);
      }
      m_steps.erase(it);
    }
  }
  std::vector<JsonValuePtr> responses;
  CQVObjectUtility::NotifyObjectUpdate(board->GetBoardId(), "steps", update, m_listSubscribers.Of("steps"),
                                       responses);
  QVCoreServices::PostAll(responses);
}

std::shared_ptr<CQVBoardActor> CQVTransaction::GetCreator() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const BoardTransaction* record = GetBoardTransaction();
  if (!board || !record || !record->has_creator()) return nullptr;
  const std::string id = CCacheUtil::MakeSequenceObjectId(GetSequence(), kCreatorType);
  // The board keeps the actor, so repeated calls share one object. If the id holds an object of
  // another type, the cast gives null and a new actor is saved under that id.
  if (auto known = std::dynamic_pointer_cast<CQVBoardActor>(board->GetItemObject(id))) return known;
  auto actor = std::make_shared<CQVBoardActor>(board, record->creator());
  board->SaveItemObject(actor, id);
  return actor;
}

bool CQVTransaction::IsAssignToMe() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  const BoardTransaction* record = GetBoardTransaction();
  if (!manager || !IQVSignedInUser::Current() || !record) return false;
  const std::string& me = manager->GetCurrentUserId();
  for (const TransactionStep& step : record->steps()) {
    if (IsLiveStep(step) && step.assignee().user().id() == me) return true;
  }
  return false;
}

// ---- Requests ----

long CQVTransaction::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request,
                                      JsonValuePtr& response) {
  // Built once on the first call and shared by all instances, which is why the handlers are member
  // pointers and Dispatch is given *this.
  static const QVRequestTable<CQVTransaction> table(
      qvkit::kUnsupportedRequestLog, {
                        {"RETRIEVE_LIST", &CQVTransaction::HandleListRequest},
                        {"RETRIEVE_PROPERTY", &CQVTransaction::HandlePropertyRequest},
                    });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVTransaction::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                     JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleListRequest(params, reply);
}

long CQVTransaction::HandleListRequest(const JsonRequestParameters& params, QVReply& reply) {
  static const QVListTable<CQVTransaction> lists = {
      {"steps", "steps", &CQVTransaction::HandleStepsList},
  };
  return lists.Dispatch(*this, m_listSubscribers, params, reply);
}

long CQVTransaction::HandleStepsList(const JsonRequestParameters&, QVReply& reply) {
  // Fills the cache first; if the record is missing, the reply is still a success with an empty
  // list. Ids follow the iteration order of m_steps, not the record's order.
  BuildSteps();
  std::list<std::string> ids;
  for (const auto& [key, step] : m_steps) {
    if (step) ids.push_back(step->GetId());
  }
  // Captures ids by reference, so the callback is valid only while this method is running.
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "steps", "RESPONSE_SUCCESS", ids);
  });
}

long CQVTransaction::HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

const QVPropertyTable<CQVTransaction>& CQVTransaction::Properties() {
  using T = CQVTransaction;
  static const QVPropertyTable<CQVTransaction> table = {
      {"creator",
       +[](T& t) {
         // Reading this property can create the actor and register it with the board; without a
         // creator the value is an empty string.
         std::shared_ptr<CQVBoardActor> creator = t.GetCreator();
         return CQVVariant(creator ? creator->GetId() : std::string());
       }},
      {"is_assign_to_me", +[](T& t) { return CQVVariant(t.IsAssignToMe()); }},
  };
  return table;
}

bool CQVTransaction::IsReservedProperty(const std::string& name) {
  return Properties().IsReserved(name);
}

CQVVariant CQVTransaction::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                       const std::string& name, long& result) {
  QVPropertyRead read{request_id, result};
  // The record may be null here, when the board is gone or holds no matching transaction.
  return Properties().Get(*this, name, GetBoardTransaction(), read);
}
