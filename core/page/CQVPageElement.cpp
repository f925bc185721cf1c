// The page element: its current view, its request dispatch, its reserved
// properties and the completion of its server requests.
#include "core/page/CQVPageElement.h"

#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVContentMerge.h"
#include "core/board/IQVBoardHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/signature/CQVBoardSignee.h"
#include "core/signature/CQVSignaturePage.h"
#include "core/util/CCacheUtil.h"

namespace {

constexpr int kElementCreatorActorType = 40;

}  // namespace

// The page may be null; the element then counts as being on an ordinary page. Requests that create
// elements pass sequence 0 with a client uuid. The constructor registers nothing: whoever makes
// the element adds it to the page and the board, as CQVPage::AddElement does.
CQVPageElement::CQVPageElement(const std::shared_ptr<IQVBoardHost>& board, const std::shared_ptr<CQVPage>& page,
                               uint64_t sequence, std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)), m_board(board), m_page(page) {
  if (page && page->IsSignaturePage()) {
    m_signaturePage = std::dynamic_pointer_cast<CQVSignaturePage>(page);
    // Set here once and kept, so the element still counts as a signature field after the weak
    // pointer to the signature page has expired.
    m_onSignaturePage = true;
  }
}

CQVPageElement::~CQVPageElement() = default;

const char* CQVPageElement::GetClassName() { return "CQVPageElement"; }

const google::protobuf::Message* CQVPageElement::GetRecord() { return GetBoardPageElement(); }

// Reads go through three levels: the merged local copy, then the page's record found by key, then
// the record kept from the creation's answer. The pointer stays owned by the element or the page's
// record, so fetch it again after a rebuild or a push instead of storing it.
const BoardPageElement* CQVPageElement::GetBoardPageElement() {
  if (m_localElement) return m_localElement.get();
  CQVPagePtr page = m_page.lock();
  const BoardPage* record = page ? page->GetBoardPage() : nullptr;
  const BoardPageElement* found = record ? FindRecord(record->contents()) : nullptr;
  return found ? found : m_answeredRecord.get();
}

// Takes a copy, so the response that carried the record may go away. The local copy is not rebuilt
// here; while one exists, reads keep using it.
void CQVPageElement::KeepAnsweredRecord(const BoardPageElement& record) {
  m_answeredRecord = std::make_shared<const BoardPageElement>(record);
}

void CQVPageElement::UpdateCurrentObject() {
  // The old copy must go first: GetBoardPageElement returns it while it is set, so the merge below
  // would start from already merged data, and a change that has since been removed would stay
  // visible.
  m_localElement.reset();
  if (m_OfflineChanges.empty() && m_localSigning.empty()) return;
  auto local = std::make_shared<BoardPageElement>();
  // An element made here and not yet in the page's record starts from an empty message, and its
  // own creation change fills it.
  if (const BoardPageElement* record = GetBoardPageElement()) *local = *record;
  // A change of an ordinary page carries the element under its page, a
  // change of a signature field under its signature's page.
  for (const CacheObjectPtr& change : m_OfflineChanges) {
    if (!change) continue;
    const Board& board = change->board();
    // Just the first element entry of a change is merged. A change stored with an element must
    // therefore carry that element at contents(0), which is why requests on several elements build
    // a separate change for each.
    if (board.pages_size() > 0 && board.pages(0).contents_size() > 0) {
      CQVContentMerge::MergeByKey(board.pages(0).contents(0), local.get());
    }
    if (board.signatures_size() > 0 && board.signatures(0).pages_size() > 0 &&
        board.signatures(0).pages(0).contents_size() > 0) {
      CQVContentMerge::MergeByKey(board.signatures(0).pages(0).contents(0), local.get());
    }
  }
  for (const auto& signing : m_localSigning) CQVContentMerge::MergeByKey(*signing, local.get());
  m_localElement = std::move(local);
}

void CQVPageElement::OnObjectUpdate(const BoardPageElement& record) {
  // Just the key is taken from the record; the content is read from the page, which must hold the
  // new record by now. The key is set and the answered record dropped before the rebuild, because
  // the rebuild looks the element up again through GetBoardPageElement.
  SetRecordKey(record.sequence(), record.client_uuid());
  m_answeredRecord.reset();
  UpdateCurrentObject();
}

CQVPageElementType CQVPageElement::GetSvgTagType() {
  const BoardPageElement* element = GetBoardPageElement();
  CQVPageElementType type = 0;
  if (element) {
    for (const BoardTag& tag : element->tags()) {
      if (tag.name() == "TYPE") {
        // The first "TYPE" tag wins, and the cast keeps its low 32 bits: a stored 4294967297 reads
        // as 1. A missing element or tag reads as 0, which matches WriteCreatedElement leaving the
        // tag out for such a type.
        type = static_cast<CQVPageElementType>(tag.uint64_value());
        break;
      }
    }
  }
  QV_SLOG_INFO("page element svg tag type = %u", type);
  return type;
}

std::shared_ptr<CQVBoardActor> CQVPageElement::GetCreator() {
  IQVBoardHostPtr board = m_board.lock();
  const BoardPageElement* element = GetBoardPageElement();
  if (!board || !element || !element->has_creator()) return nullptr;
  const std::string id = CCacheUtil::MakeSequenceObjectId(element->sequence(), kElementCreatorActorType);
  // The board serves as the cache. An object of another class under this id fails the cast and
  // counts as missing, so a new actor is made and saved under the same id.
  if (auto known = std::dynamic_pointer_cast<CQVBoardActor>(board->GetItemObject(id))) return known;
  auto actor = std::make_shared<CQVBoardActor>(board, element->creator());
  board->SaveItemObject(actor, id);
  return actor;
}

// ---- Properties ----

const QVPropertyTable<CQVPageElement>& CQVPageElement::Properties() {
  using E = CQVPageElement;
  // Built on the first call and shared by all elements, so an entry must work on the element
  // passed to it. The unary plus turns a lambda without captures into a plain function pointer.
  static const QVPropertyTable<CQVPageElement> table = {
      {"svg_tag_type", +[](E& e) { return CQVVariant(static_cast<int64_t>(e.GetSvgTagType())); }},
      {"resource_path", &E::GetResourcePathProperty},
      {"has_resource", +[](E& e) { return CQVVariant(e.HasResource()); }},
      {"resource_size", +[](E& e) { return CQVVariant(static_cast<int64_t>(e.GetResourceSize())); }},
      {"resource_content_type", +[](E& e) { return CQVVariant(e.GetResourceContentType()); }},
      {"resource_names", +[](E& e) { return CQVVariant(e.m_resourceNames); }},
      {"resource_paths", +[](E& e) { return CQVVariant(e.m_resourcePaths); }},
      {"is_assigned_to_me", +[](E& e) { return CQVVariant(e.IsAssignedToMe()); }},
      {"is_signed", +[](E& e) { return CQVVariant(e.IsSigned()); }},
      {"element_signature_signee", &E::GetSigneeProperty},
      {"element_current_signature_page", &E::GetSignaturePageProperty},
      {"creator", &E::GetCreatorProperty},
  };
  return table;
}

bool CQVPageElement::IsReservedProperty(const std::string& name) { return Properties().IsReserved(name); }

CQVVariant CQVPageElement::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                       const std::string& name, long& result) {
  // An empty name ends here with an empty variant and leaves `result` as the caller set it.
  if (name.empty()) return CQVVariant();
  // Getters that take the read, as the one for "resource_path" does, need the request id because a
  // path may have to wait for a download that ends under that id.
  QVPropertyRead read{request_id, result};
  return Properties().Get(*this, name, GetBoardPageElement(), read);
}

CQVVariant CQVPageElement::GetCreatorProperty() {
  // Reading this property can make the actor and save it in the board, so the id handed out
  // belongs to an object the board holds. Without a creator the answer is an empty string.
  std::shared_ptr<CQVBoardActor> creator = GetCreator();
  return CQVVariant(creator ? creator->GetId() : std::string());
}

CQVVariant CQVPageElement::GetSigneeProperty() {
  std::shared_ptr<CQVBoardSignee> signee = GetSigneeOfCurrentElement();
  return CQVVariant(signee ? signee->GetId() : std::string());
}

CQVVariant CQVPageElement::GetSignaturePageProperty() {
  std::shared_ptr<CQVSignaturePage> page = m_signaturePage.lock();
  // The flag alone is not enough: the signature page may be gone, or the element may no longer be
  // in its record. Both cases answer an empty string, not an error.
  if (!m_onSignaturePage || !page || !GetBoardPageElement()) return CQVVariant(std::string());
  return CQVVariant(page->GetId());
}

// ---- Requests ----

bool CQVPageElement::AdmitsChange(QVReply& reply) const {
  return IQVBoardHost::AdmitsItemChange(m_board, *this, reply);
}

long CQVPageElement::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  using E = CQVPageElement;
  // UPDATE_PAGE_ELEMENT goes through the board's queue and ends in CompleteQueued, while the
  // signature requests that go to the server are settled directly in OnClientResponse.
  static const QVRequestTable<CQVPageElement> table(qvkit::kUnsupportedRequestLog, {
      {"RETRIEVE_LIST", &E::HandleListRequest},
      {"RETRIEVE_PROPERTY", &E::HandlePropertyRequest},
      {"HAS_RESOURCE", &E::HandleHasResource},
      {"GET_RESOURCE_SIZE", &E::HandleResourceSize},
      {"GET_RESOURCE_CONTENT_TYPE", &E::HandleResourceContentType},
      {"GET_RESOURCE_PATH", &E::HandleResourcePathRequest},
      {"UPDATE_PAGE_ELEMENT", &E::HandleUpdatePageElementRequest, qvkit::kChange},
      {"UPDATE_PAGE_SIGNATURE_ELEMENT", &E::HandleUpdatePageSignatureElementRequest},
      {"ASSIGN_PAGE_SIGNATURE_ELEMENT", &E::HandleAssignSignatureElementRequest},
      {"UNASSIGN_PAGE_SIGNATURE_ELEMENT", &E::HandleUnassignSignatureElementWithSigneeRequest},
      {"LOCAL_UPDATE_SIGNATURE_ELEMENT", &E::HandlePageSignatureElementLocalUpdateRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVPageElement::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                     JsonValuePtr& response) {
  // Wraps the raw request and response in a reply, so this entry and "RETRIEVE_LIST" share one
  // list table.
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleListRequest(params, reply);
}

long CQVPageElement::HandleListRequest(const JsonRequestParameters& params, QVReply& reply) {
  static const QVListTable<CQVPageElement> table = {
      {"resource_names", "", &CQVPageElement::HandleResourceNamesList},
      {"resource_paths", "", &CQVPageElement::HandleResourcePathsList},
  };
  // The two lists send no updates: nothing to subscribe to.
  QVListSubscribers none;
  return table.Dispatch(*this, none, params, reply);
}

long CQVPageElement::HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  // The pending replies are handed over because a property read can outlast this call, as when a
  // resource path waits for its download.
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

// ---- Completions ----

void CQVPageElement::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request,
                                      CQVResponseTagPtr& tag) {
  if (!tag) return;
  const std::string type = tag->request_type;
  // Checked before the missing response below, because a queued change without a response may have
  // to stay queued, and CompleteQueued leads to the code that decides this. An update with
  // resource files is tagged "UPLOAD_PAGE_ELEMENT" and ends in the upload callbacks.
  if (type == "UPDATE_PAGE_ELEMENT") {
    CompleteQueued(response, request, tag);
    return;
  }
  if (!response) {
    // Take removes the reply from the store, so a second completion under the same id finds
    // nothing to answer.
    if (std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id)) {
      reply->Fail(QVDetailCode::kInternal, "no response");
    }
    return;
  }
  // The three signature requests; any other waiting request is answered
  // as failed by the reply itself when it is dropped here.
  if (type != "UPDATE_PAGE_SIGNATURE_ELEMENT" && type != "ASSIGN_PAGE_SIGNATURE_ELEMENT" &&
      type != "UNASSIGN_PAGE_SIGNATURE_ELEMENT") {
    m_PendingRequests.Take(tag->request_id);
    return;
  }
  const CQVResponseTag& answered = *tag;
  // The lambda borrows `this` and the tag by reference, so it may run only while this call lasts.
  qvkit::AnswerDirect(m_PendingRequests, answered, *response, QVFailurePolicy::kDetailElseCode,
                      [this, &answered](QVReply& reply, const ClientResponse&) {
                        const CQVVariant is_signed = answered.GetVariant("is_signed");
                        // The signed state changes when the tag carries a boolean "is_signed";
                        // otherwise the local state stays as it was. A false value also clears the
                        // kept SVG, so the two members always agree after this step.
                        if (is_signed.m_nType == VARIANT_TYPE_BOOL) {
                          m_signed = is_signed.BoolValue();
                          m_signedSvg = m_signed ? answered.GetVariant("svg_tag").StringValue() : std::string();
                        }
                        reply.Succeed();
                      });
}

void CQVPageElement::CompleteQueued(const ClientResponsePtr& response, const ClientRequestPtr& request,
                                    const CQVResponseTagPtr& tag) {
  if (!tag) return;
  if (CQVPagePtr page = m_page.lock()) {
    // The reply was filed in the element's own store, not the page's, so the page is given that
    // store to find it.
    page->OnOfflineRequestCallback(m_PendingRequests, response, request, tag);
    return;
  }
  // The page is gone: nothing shows the change any more, but the request
  // leaves the queue and still gets its answer.
  IQVBoardHostPtr board = m_board.lock();
  // Must come before the cleanup: while the outcome is undecided, the change, the queue entry and
  // the waiting reply all stay in place for a later completion.
  if (board && board->KeepsUndecided(response.get(), request.get())) return;
  // Removed before the rebuild, which would otherwise merge the finished change into the view
  // again.
  RemoveOfflineChange(tag->request_id);
  UpdateCurrentObject();
  if (board) {
    board->RemoveOfflineRequest(tag->request_id);
    if (request) board->RemoveRequestFromQueue(request->sequence());
  }
  if (std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id)) {
    reply->Fail(QVDetailCode::kInvalidProperty, "invalid page object");
  }
  // Comes last, when the finished request has left the queue and its reply has been answered.
  if (board) board->SendNextRequestFromQueue();
}

void CQVPageElement::OnResourceUploadReady(const std::string&, const std::string&, ClientRequestPtr request,
                                           ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (tag && tag->request_type == "UPLOAD_PAGE_ELEMENT") CompleteQueued(response, request, tag);
}

void CQVPageElement::OnResourceUploadError(const std::string&, int code, uint32_t, const std::string& message,
                                           ClientRequestPtr request, ClientResponsePtr response,
                                           CQVResponseTagPtr tag) {
  // A response from the server keeps its own code and message; one is made up just when there is
  // none. From here on the completion always sees a response.
  if (!response) {
    // The upload ended without the server's word: its own code says why.
    response = std::make_shared<ClientResponse>();
    // The upload's code is a plain int that need not be a value of the enum; one the enum does not
    // know becomes RESPONSE_ERROR_FAILED.
    response->set_code(ClientResponseCode_IsValid(code) ? static_cast<ClientResponseCode>(code)
                                                        : RESPONSE_ERROR_FAILED);
    response->set_message(message);
  }
  CompleteQueued(response, request, tag);
}
