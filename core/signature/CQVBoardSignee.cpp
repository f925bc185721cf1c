/*
 * Turns one signee's record into its fields, its actor object and the answers to client requests.
 * Reads start at GetBoardSignee, which gives the feed copy's own record or looks the signee up in
 * its signature's message; when it gives null, callers end with an empty list, a zero count or an
 * empty value. CollectElements matches the sequences in the record against the fields on the
 * document's pages, and the element lists, GetElementsCount and OnObjectUpdate build on it. Client
 * requests and properties are routed by name through static tables shared by all signees. The
 * record's contents are not edited here, so a change merged into the signature shows at the next
 * read.
 */
#include "core/signature/CQVBoardSignee.h"

#include <set>
#include <utility>

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/feed/CQVFeed.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPageElement.h"
#include "core/request/QVRequestTable.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/signature/CQVSignaturePage.h"
#include "core/util/CCacheUtil.h"

namespace {

// Type part of the actor ids built in GetActor, used for both the plain and the feed-prefixed
// form.
constexpr int kSigneeActorType = 21;

// Answers with success even when the list is empty, so a signee whose record or signature is gone
// yields an empty list and not an error.
long AnswerElementIds(QVReply& reply, const char* list, const std::list<CQVPageElementPtr>& elements) {
  std::list<std::string> ids;
  for (const CQVPageElementPtr& element : elements) ids.push_back(element->GetId());
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, list, "RESPONSE_SUCCESS", ids);
  });
}

}  // namespace

CQVBoardSignee::CQVBoardSignee(std::weak_ptr<IQVBoardHost> board, std::weak_ptr<CQVBoardSignature> signature,
                               uint64_t sequence, std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_board(std::move(board)),
      m_signature(std::move(signature)) {}

CQVBoardSignee::~CQVBoardSignee() = default;

const google::protobuf::Message* CQVBoardSignee::GetRecord() { return GetBoardSignee(); }

const BoardSignee* CQVBoardSignee::GetBoardSignee() {
  // The feed copy comes first and needs no signature. Otherwise the pointer leads into the
  // signature's message, and the lock taken here ends on return, so use it at once and do not
  // store it.
  if (m_feedCopy) return m_feedCopy.get();
  std::shared_ptr<CQVBoardSignature> signature = m_signature.lock();
  const BoardSignature* record = signature ? signature->GetBoardSignature() : nullptr;
  return record ? FindRecord(record->signees()) : nullptr;
}

// The flag is separate from the pointer: after a null record GetBoardSignee falls back to the
// signature, while IsFeedCopy still says true.
void CQVBoardSignee::SetFeedCopyRecord(std::shared_ptr<const BoardSignee> record) {
  m_feedCopy = std::move(record);
  m_isFeedCopy = true;
}

bool CQVBoardSignee::IsFeedCopy() const {
  if (m_isFeedCopy) return true;
  CQVBoardSignaturePtr signature = m_signature.lock();
  return signature && signature->IsFeedCopy();
}

// ---- Fields ----

void CQVBoardSignee::CollectElements(bool submitted, std::list<CQVPageElementPtr>& elements) {
  CQVBoardSignaturePtr signature = m_signature.lock();
  const BoardSignee* record = GetBoardSignee();
  if (!signature || !record) return;
  // The fields are taken from the original signature's pages when there is one, else from this
  // signature's own.
  CQVBoardSignaturePtr document = signature->GetOriginalSignature();
  if (!document) document = signature;
  const auto& listed = submitted ? record->submitted_elements() : record->elements();
  // The set drops duplicates, and the result follows page order, not the record's order: a record
  // listing 7, 5, 5 gives 5, 7 when field 5 comes first on the pages. Fields are appended, so what
  // the caller's list already holds stays.
  const std::set<uint64_t> wanted(listed.begin(), listed.end());
  std::list<CQVSignaturePagePtr> pages;
  document->GetPages(pages);
  for (const CQVSignaturePagePtr& page : pages) {
    std::list<CQVPageElementPtr> fields;
    page->GetSignatureElements(fields);
    for (const CQVPageElementPtr& field : fields) {
      if (!wanted.count(field->GetSequence())) continue;
      const BoardPageElement* current = field->GetBoardPageElement();
      // A submitted field counts even when its record is deleted or gone; an assigned one must
      // still have a live record.
      if (submitted || (current && !current->is_deleted())) elements.push_back(field);
    }
  }
}

void CQVBoardSignee::GetElements(std::list<CQVPageElementPtr>& elements) { CollectElements(false, elements); }

void CQVBoardSignee::GetSubmittedElements(std::list<CQVPageElementPtr>& elements) {
  CollectElements(true, elements);
}

int CQVBoardSignee::GetElementsCount() {
  const BoardSignee* record = GetBoardSignee();
  // Settled before the pages are walked, because 0 is also the sequence of a field known so far by
  // its client uuid alone, and the walk could match it.
  if (!record || (record->elements_size() == 1 && record->elements(0) == 0)) return 0;
  std::list<CQVPageElementPtr> elements;
  GetElements(elements);
  return static_cast<int>(elements.size());
}

// Looks at the record alone, so the sequence of a deleted field still gives true although
// GetElements leaves that field out.
bool CQVBoardSignee::HasElement(uint64_t sequence) {
  const BoardSignee* record = GetBoardSignee();
  if (!record) return false;
  for (uint64_t listed : record->elements()) {
    if (listed == sequence) return true;
  }
  return false;
}

void CQVBoardSignee::GetElementSequences(std::list<uint64_t>& sequences) {
  if (const BoardSignee* record = GetBoardSignee()) {
    // Copies the list as recorded, including duplicates, deleted fields and the placeholder 0.
    sequences.insert(sequences.end(), record->elements().begin(), record->elements().end());
  }
}

std::shared_ptr<CQVBoardActor> CQVBoardSignee::GetActor() {
  IQVBoardHostPtr board = m_board.lock();
  CQVBoardSignaturePtr signature = m_signature.lock();
  const BoardSignee* record = GetBoardSignee();
  if (!board || !signature || !record) return nullptr;
  std::string id = CCacheUtil::MakeSequenceObjectId(record->sequence(), kSigneeActorType);
  if (IsFeedCopy()) {
    // A feed's signee can name another actor than the board's signee of the same sequence. The
    // feed's sequence in the id keeps the two from sharing one cached object; without a maker feed
    // the plain id stays.
    if (CQVFeedPtr feed = signature->GetMakerFeed()) {
      id = CCacheUtil::MakePrefixedSequenceObjectId(record->sequence(), feed->GetSequence(), kSigneeActorType);
    }
  }
  // A cached actor is returned without reading the record's actor again. An item of another class
  // under this id fails the cast, and a new actor is then saved under the id.
  if (auto known = std::dynamic_pointer_cast<CQVBoardActor>(board->GetItemObject(id))) return known;
  auto actor = std::make_shared<CQVBoardActor>(board, record->actor());
  board->SaveItemObject(actor, id);
  return actor;
}

void CQVBoardSignee::OnObjectUpdate(const BoardSignee& change) {
  // The change holds just what was sent, so a missing flag means unchanged, not false: a change of
  // the actor alone clears nothing.
  if (!change.has_is_submitted() || !change.is_submitted()) return;
  std::list<CQVPageElementPtr> elements;
  // Taken from the merged record, since the change itself need not list the elements.
  GetElements(elements);
  for (const CQVPageElementPtr& element : elements) element->ClearLocalChanges();
}

// ---- Requests and properties ----

const QVPropertyTable<CQVBoardSignee>& CQVBoardSignee::Properties() {
  using S = CQVBoardSignee;
  static const QVPropertyTable<CQVBoardSignee> table = {
      {"actor", &S::GetActorProperty},
      {"is_submitted", +[](S& s) {
         // An empty value means there is no record, which a client can tell apart from false.
         const BoardSignee* record = s.GetBoardSignee();
         return record ? CQVVariant(record->is_submitted()) : CQVVariant();
       }},
      {"elements_count", &S::GetElementsCountProperty},
      {"submitted_elements_count", +[](S& s) {
         // Counts the recorded sequences without looking for their fields: with three submitted
         // and one of them deleted since, this is still 3.
         const BoardSignee* record = s.GetBoardSignee();
         return record ? CQVVariant(static_cast<int32_t>(record->submitted_elements_size())) : CQVVariant();
       }},
      {"current_signature", &S::GetCurrentSignatureProperty},
  };
  return table;
}

bool CQVBoardSignee::IsReservedProperty(const std::string& name) { return Properties().IsReserved(name); }

CQVVariant CQVBoardSignee::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                       const std::string& name, long& result) {
  if (name.empty()) return CQVVariant();
  QVPropertyRead read{request_id, result};
  return Properties().Get(*this, name, GetBoardSignee(), read);
}

CQVVariant CQVBoardSignee::GetActorProperty() {
  if (!GetBoardSignee()) return CQVVariant();
  // Without a record the value is empty; with a record but no actor object, as when the board is
  // gone, it is an empty id.
  std::shared_ptr<CQVBoardActor> actor = GetActor();
  return CQVVariant(actor ? actor->GetId() : std::string());
}

CQVVariant CQVBoardSignee::GetElementsCountProperty() {
  const BoardSignee* record = GetBoardSignee();
  if (!record) return CQVVariant();
  // A feed copy counts its message: its fields may be gone from the board.
  if (IsFeedCopy()) return CQVVariant(static_cast<int32_t>(record->elements_size()));
  return CQVVariant(static_cast<int32_t>(GetElementsCount()));
}

CQVVariant CQVBoardSignee::GetCurrentSignatureProperty() {
  if (!GetBoardSignee()) return CQVVariant();
  // The signature can be missing here just for a feed copy, whose own record outlives it; for
  // other signees the check above has already returned.
  CQVBoardSignaturePtr signature = m_signature.lock();
  return CQVVariant(signature ? signature->GetId() : std::string());
}

long CQVBoardSignee::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVBoardSignee> table(qvkit::kUnsupportedRequestLog, {
      {"RETRIEVE_LIST", &CQVBoardSignee::HandleListRequest},
      {"RETRIEVE_PROPERTY", &CQVBoardSignee::HandlePropertyRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVBoardSignee::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                     JsonValuePtr& response) {
  // This entry point does not pass through the request table, so it builds the reply itself. Both
  // ways meet in HandleListRequest and share the same subscribers.
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleListRequest(params, reply);
}

long CQVBoardSignee::HandleListRequest(const JsonRequestParameters& params, QVReply& reply) {
  static const QVListTable<CQVBoardSignee> table = {
      {"elements", "elements", &CQVBoardSignee::HandleElementsList},
      {"submitted_elements", "submitted_elements", &CQVBoardSignee::HandleSubmittedElementsList},
  };
  return table.Dispatch(*this, m_listSubscribers, params, reply);
}

long CQVBoardSignee::HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

long CQVBoardSignee::HandleElementsList(const JsonRequestParameters&, QVReply& reply) {
  std::list<CQVPageElementPtr> elements;
  GetElements(elements);
  return AnswerElementIds(reply, "elements", elements);
}

long CQVBoardSignee::HandleSubmittedElementsList(const JsonRequestParameters&, QVReply& reply) {
  std::list<CQVPageElementPtr> elements;
  GetSubmittedElements(elements);
  return AnswerElementIds(reply, "submitted_elements", elements);
}
