// The signature page: its record under its signature, its `file`, its
// signature-form resource paths, its fields for the signees, and the field
// requests: create, delete and upload a signature image. These are sent at
// once (not queued) and change nothing before the server answers.
#include "core/signature/CQVSignaturePage.h"

#include <fmt/format.h>

#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/interfaces/IQVResourceUploader.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/QVListTable.h"
#include "core/page/CQVPageElement.h"
#include "core/page/CQVPageElementInput.h"
#include "core/reflection/CProtoBase.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/util/CCacheUtil.h"

// The signature is held weakly, so each method that needs it locks it and deals with its absence.
CQVSignaturePage::CQVSignaturePage(const std::shared_ptr<IQVBoardHost>& board, std::weak_ptr<CQVBoardSignature> signature,
                                   std::string board_id, uint64_t sequence, std::string client_uuid)
    : CQVPage(board, std::move(board_id), sequence, std::move(client_uuid)), m_signature(std::move(signature)) {
  MarkSignaturePage();
}

CQVSignaturePage::~CQVSignaturePage() = default;

const char* CQVSignaturePage::GetClassName() { return "CQVSignaturePage"; }

const BoardPage* CQVSignaturePage::GetServerPage() {
  // A feed copy reads its own record. Any other page is looked up in the signature's message at
  // each call, so the pointer should not be kept past a merge; it is null once the signature is
  // gone.
  if (m_feedCopy) return m_feedCopy.get();
  CQVBoardSignaturePtr signature = m_signature.lock();
  const BoardSignature* record = signature ? signature->GetBoardSignature() : nullptr;
  return record ? FindRecord(record->pages()) : nullptr;
}

bool CQVSignaturePage::IsReservedProperty(const std::string& name) { return name == "file"; }

CQVVariant CQVSignaturePage::GetProperty(const std::string& request_id, const std::string& object_id,
                                         const std::string& item_id, const std::string& name, long& result) {
  // `file` is the one property answered here, with the id of the signature the page belongs to;
  // other names go to the base page.
  if (!IsReservedProperty(name)) return CQVPage::GetProperty(request_id, object_id, item_id, name, result);
  CQVBoardSignaturePtr signature = m_signature.lock();
  return CQVVariant(signature ? signature->GetId() : std::string());
}

std::string CQVSignaturePage::ResourceServerPath(uint64_t page_sequence, uint64_t resource_sequence) {
  CQVBoardSignaturePtr signature = m_signature.lock();
  // An empty path means the signature or the board is gone. Otherwise signature 12, page 3 and
  // resource 45 on board B give /board/B/signature/12/3/45.
  if (!signature || m_board.expired()) return std::string();
  return fmt::format("/board/{}/signature/{}/{}/{}", GetBoardId(), signature->GetSequence(), page_sequence,
                     resource_sequence);
}

void CQVSignaturePage::GetSignatureElements(std::list<CQVPageElementPtr>& elements) {
  // Loading comes first so that GetElements sees the fields in the page's record. Matches are
  // appended, and elements that are not on a signature page are left out.
  LoadElements();
  std::vector<CQVPageElementPtr> all;
  GetElements(all);
  for (const CQVPageElementPtr& element : all) {
    if (element->IsOnSignaturePage()) elements.push_back(element);
  }
}

void CQVSignaturePage::RemoveAllElements() {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return;
  LoadElements();
  std::vector<CQVPageElementPtr> all;
  GetElements(all);
  CQVObjectUpdateItem<CQVPageElementPtr> update;
  // The update is handed over before the fields leave the board and the page. `all` shares
  // ownership of them, so they stay alive until the loop is done.
  update.deletedItems = all;
  PostElementsUpdate(update);
  for (const CQVPageElementPtr& element : all) {
    board->RemoveItemObjectById(element->GetId());
    // The page may know a field by its sequence or by its client uuid, so both keys are removed: a
    // field with sequence 8 and uuid u goes under "8" and under "u".
    RemoveElement(std::to_string(element->GetSequence()));
    RemoveElement(element->GetClientUuid());
  }
}

// ---- Requests ----

long CQVSignaturePage::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  using P = CQVSignaturePage;
  // A new request type needs an entry here and a term in `own` below; with the entry alone it
  // would still go to the base page.
  static const QVRequestTable<CQVSignaturePage> table("unsupported request, type = [%s]", {
      {"CREATE_PAGE_SIGNATURE_ELEMENT", &P::HandleCreateSignatureElementRequest},
      {"DELETE_PAGE_SIGNATURE_ELEMENT", &P::HandleDeleteSignatureElementRequest},
      {"UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE", &P::HandleUploadSignatureResourceRequest, qvkit::kChange},
      {"RETRIEVE_LIST", &P::HandleRostersList},
  });
  // HandleRostersList answers as "rosters" whatever list was asked for, so just that list may
  // reach the table. Other lists, and a request that ends a subscription, belong to the base page.
  const bool rosters =
      params.type == "RETRIEVE_LIST" && qvkit::ListName(params) == "rosters" && !qvkit::EndsSubscription(params);
  const bool own = rosters || params.type == "CREATE_PAGE_SIGNATURE_ELEMENT" ||
                   params.type == "DELETE_PAGE_SIGNATURE_ELEMENT" ||
                   params.type == "UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE";
  if (!own) return CQVPage::HandleSdkRequest(params, request, response);
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// A signature page has no roster of its own: the list is empty.
long CQVSignaturePage::HandleRostersList(const JsonRequestParameters&, QVReply& reply) {
  return reply.Answer([](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "rosters", "RESPONSE_SUCCESS", {});
  });
}

// Builds the path from board to signature to page that a field change needs and returns the page
// entry for the caller to fill. The entry is owned by `change`, so it must not outlive it, and
// each call adds another signature entry.
BoardPage* CQVSignaturePage::NewFieldChange(Board& change, CQVBoardSignature& signature) {
  change.set_id(GetBoardId());
  BoardSignature* entry = change.add_signatures();
  entry->set_sequence(signature.GetSequence());
  BoardPage* page = entry->add_pages();
  // A page the server has not numbered yet has sequence 0 and is named by its client uuid instead.
  if (GetSequence() != 0) {
    page->set_sequence(GetSequence());
  } else {
    page->set_client_uuid(GetClientUuid());
  }
  return page;
}

long CQVSignaturePage::SendFieldChange(int type, const Board& change, const QVClientParams& params, QVReply& reply) {
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), static_cast<ClientRequestType>(type), change);
  for (const auto& [name, value] : params) {
    ClientParam* param = request->add_params();
    param->set_name(name);
    // A parameter with an empty value is sent as a bare name; its presence is the signal, as with
    // the silent and feed switches of a create.
    if (!value.empty()) param->set_string_value(value);
  }
  auto tag = std::make_shared<CQVResponseTag>();
  // OnClientResponse chooses the answer path by this type, so it must stay the client's own
  // request type.
  tag->request_type = reply.type();
  auto self = std::static_pointer_cast<CQVSignaturePage>(shared_from_this());
  // The sender gets a weak pointer, so a request under way does not keep the page alive.
  // shared_from_this needs the page to be owned by a shared_ptr already.
  return qvkit::SendDirect(QVCoreServices::Sender(), std::weak_ptr<IClientResponseDelegate>(self), request, tag, reply,
                           m_PendingRequests);
}

// Takes either the lists `svg_tags` and `types`, for several fields in one change, or a single
// `svg_tag` and `type`. The lists are tried first.
long CQVSignaturePage::HandleCreateSignatureElementRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::vector<CQVVariant> tag_values = QVJsonUtility::GetVariantList(params.data, "svg_tags");
  const std::vector<CQVVariant> type_values = QVJsonUtility::GetVariantList(params.data, "types");
  if (!tag_values.empty() && tag_values.size() != type_values.size()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, qvelement::kTagsMismatch);
  }
  const std::vector<std::string> svg_tags = qvelement::NonEmptyStrings(tag_values);
  const std::vector<uint64_t> types = qvelement::UnsignedValues(type_values);
  // The conversions can drop values, so the sizes are compared again: two tags, one of them empty,
  // with two types pass the first check but leave one tag for two types. CreateSignatureElements
  // relies on this when it uses one index for both lists.
  if (!svg_tags.empty() && svg_tags.size() != types.size()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, qvelement::kTagsMismatch);
  }
  if (!svg_tags.empty() || !types.empty()) return CreateSignatureElements(svg_tags, types, params, reply);

  // From here on it is the single form, as both lists came out empty.
  if (!params.data || params.data->isNull()) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  if (m_board.expired()) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  CQVBoardSignaturePtr signature = m_signature.lock();
  if (!signature) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid signature object");
  Board change;
  qvelement::WriteCreatedElement(params.request_id, QVJsonUtility::GetString(params.data, "svg_tag"),
             QVJsonUtility::GetUInt64(params.data, "type"), NewFieldChange(change, *signature)->add_contents());
  QVClientParams request_params;
  // Without options the request is not silent, and the push notification stays on.
  if (params.options && QVJsonUtility::GetBool(params.options, "silent")) {
    request_params.emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, std::string());
  }
  // The feed is suppressed just when the client sends the member as false. A missing member must
  // not count as false, hence the check that it is there.
  if (QVJsonUtility::HasMember(params.data, "generate_feed") && !QVJsonUtility::GetBool(params.data, "generate_feed")) {
    request_params.emplace_back(BOARD_REQUEST_SUPPRESS_FEED, std::string());
  }
  return SendFieldChange(BOARD_REQUEST_CREATE_SIGNATURE_PAGE_ELEMENT, change, request_params, reply);
}

long CQVSignaturePage::CreateSignatureElements(const std::vector<std::string>& svg_tags,
                                               const std::vector<uint64_t>& types,
                                               const JsonRequestParameters& params, QVReply& reply) {
  if (m_board.expired()) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  CQVBoardSignaturePtr signature = m_signature.lock();
  if (!signature) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid signature object");
  Board change;
  BoardPage* page = NewFieldChange(change, *signature);
  for (std::size_t i = 0; i < svg_tags.size(); ++i) {
    // The index keeps the fields of one request apart: request r with two tags uses r-0 and r-1.
    qvelement::WriteCreatedElement(params.request_id + "-" + std::to_string(i), svg_tags[i], types[i], page->add_contents());
  }
  return SendFieldChange(BOARD_REQUEST_CREATE_SIGNATURE_PAGE_ELEMENT, change, {}, reply);
}

// Deletes by object id and skips ids it cannot use: of three ids with one from another page, the
// other two are still sent. It fails when none is left.
long CQVSignaturePage::HandleDeleteSignatureElementRequest(const JsonRequestParameters& params, QVReply& reply) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  CQVBoardSignaturePtr signature = m_signature.lock();
  if (!signature) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid signature object");
  Board change;
  BoardPage* page = NewFieldChange(change, *signature);
  for (const CQVVariant& id : QVJsonUtility::GetVariantList(params.data, "elements")) {
    if (id.m_nType != VARIANT_TYPE_STRING) continue;
    // The cast also rules out board items of other classes, so an id of something else cannot end
    // up in the change.
    auto element = std::dynamic_pointer_cast<CQVPageElement>(board->GetItemObject(id.m_strValue));
    // Only this page's fields: the change names this page alone.
    if (!element || element->GetPage().get() != this) continue;
    BoardPageElement* deleted = page->add_contents();
    // A field without a server sequence is named by its client uuid, as the page is in
    // NewFieldChange.
    if (element->GetSequence() != 0) {
      deleted->set_sequence(element->GetSequence());
    } else {
      deleted->set_client_uuid(element->GetClientUuid());
    }
    // The entry holds just the field's key and this mark. The local field stays in place, since
    // the deletion is the server's to confirm.
    deleted->set_is_deleted(true);
  }
  if (page->contents_size() == 0) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid page element");
  return SendFieldChange(BOARD_REQUEST_DELETE_SIGNATURE_PAGE_ELEMENT, change, {}, reply);
}

// Starts an upload whose end comes back through OnResourceUploadReady or OnResourceUploadError.
// The reply waits in the pending table meanwhile, and both callbacks finish in
// OnUploadSignatureResourceCallback.
long CQVSignaturePage::HandleUploadSignatureResourceRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = QVJsonUtility::GetString(params.data, "resource_name");
  const std::string path = QVJsonUtility::GetString(params.data, "resource_path");
  if (name.empty() || path.empty()) {
    QV_SLOG_ERROR("empty resource name or path");
    return reply.Fail(QVDetailCode::kInvalidProperty, "empty resource name or path");
  }
  IQVBoardHostPtr board = m_board.lock();
  CQVBoardSignaturePtr signature = m_signature.lock();
  if (!board || !signature) {
    QV_SLOG_ERROR("signature instance not found");
    return reply.Fail(QVDetailCode::kInvalidProperty, "signature instance not found");
  }
  // The reply is moved into the pending table further down; from then on this id is the way to
  // reach it.
  const std::string request_id = params.request_id;
  IQVResourceUploader* uploader = QVCoreServices::Uploader();
  if (!uploader) return reply.Fail(QVDetailCode::kInvalidProperty, "upload error");
  // Ties the upload to its result: the uuid goes into the resource and into the tag, and the
  // callback looks for a resource with the same uuid in the page's record.
  const std::string client_uuid = CCacheUtil::NewUUIDString();
  Board change;
  change.set_id(board->GetObjectId());
  BoardSignature* entry = change.add_signatures();
  entry->set_sequence(signature->GetSequence());
  entry->add_pages()->set_sequence(GetSequence());
  // The resource is added to the board entry, beside the signature and page entry that says where
  // it belongs.
  BoardResource* resource = change.add_resources();
  resource->set_name(name);
  resource->set_path(path);
  resource->set_client_uuid(client_uuid);
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  resource->set_created_time(now);
  resource->set_updated_time(now);
  std::vector<ClientParam> upload_params;
  ClientParam& type = upload_params.emplace_back();
  type.set_name(RESOURCE_REQUEST_RESOURCE_TYPE);
  type.set_string_value("signature_resource");
  // The token is sent when the board has a non-empty one; otherwise the parameter is left out
  // altogether.
  if (board->HasViewToken() && !board->GetViewToken().empty()) {
    ClientParam& token = upload_params.emplace_back();
    token.set_name(BOARD_REQUEST_VIEW_TOKEN);
    token.set_string_value(board->GetViewToken());
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndParams(request, reply.request(),
                                                       BOARD_REQUEST_UPLOAD_SIGNATURE_RESOURCE, change, upload_params);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = params.type;
  // The callback takes the waiting reply by this id, so it must match the id the reply was
  // registered under.
  tag->request_id = request_id;
  tag->SetVariant("client_uuid", CQVVariant(client_uuid));
  // Registered before the upload starts, so a callback that runs inside Upload already finds the
  // reply. `reply` is moved from here on and must not be used again.
  if (!m_PendingRequests.Add(std::move(reply))) return QV_RESULT_FAILED;
  if (uploader->Upload(QVUploadRoute::kBoardResource, tag, request, weak_from_this()) != QV_RESULT_PENDING) {
    // Refused: nothing will end it, so it leaves the pending table now.
    if (std::optional<QVReply> refused = m_PendingRequests.Take(request_id)) {
      return refused->Fail(QVDetailCode::kInvalidProperty, "upload error");
    }
    return QV_RESULT_FAILED;
  }
  // Looked up again because the upload may have ended, and its callback taken the reply, before
  // Upload returned.
  QVReply* waiting = m_PendingRequests.Find(request_id);
  return waiting ? waiting->Pending() : QV_RESULT_FAILED;
}

// ---- Answers ----

void CQVSignaturePage::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request,
                                        CQVResponseTagPtr& tag) {
  // Create and delete answers are handled here and the rest go to the base page. A create or
  // delete needs a response to reach OnFieldAnswer, which takes it by reference.
  if (tag && response &&
      (tag->request_type == "CREATE_PAGE_SIGNATURE_ELEMENT" || tag->request_type == "DELETE_PAGE_SIGNATURE_ELEMENT")) {
    OnFieldAnswer(*response, *tag);
    return;
  }
  if (tag && !response &&
      (tag->request_type == "CREATE_PAGE_SIGNATURE_ELEMENT" || tag->request_type == "DELETE_PAGE_SIGNATURE_ELEMENT")) {
    // Without a response the waiting reply still has to end, or the client would wait on. An empty
    // result means it was ended earlier.
    if (std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id)) {
      reply->Fail(QVDetailCode::kInternal, "no response");
    }
    return;
  }
  CQVPage::OnClientResponse(response, request, tag);
}

void CQVSignaturePage::OnFieldAnswer(const ClientResponse& response, const CQVResponseTag& tag) {
  qvkit::AnswerDirect(m_PendingRequests, tag, response, QVFailurePolicy::kDetailElseCode,
                      [this, &tag](QVReply& reply, const ClientResponse& success) {
                        // A delete has no object to report, so it ends with a plain success; a
                        // create goes on to answer with the id of its field.
                        if (tag.request_type != "CREATE_PAGE_SIGNATURE_ELEMENT") {
                          reply.Succeed();
                          return;
                        }
                        CQVPageElementPtr field = FieldOfAnswer(success);
                        // The server did create the field even if its answer does not let us find
                        // it, so the client gets success without an element id and not an error.
                        if (!field) {
                          reply.Succeed();
                          return;
                        }
                        const std::string id = field->GetId();
                        reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& answer) {
                          QVJsonUtility::SetObjectIdResponse(request, answer, "element_id", "RESPONSE_SUCCESS", id,
                                                             std::string());
                        });
                      });
}

// Finds or builds the object for the field in a create's answer. It looks at the first signature,
// page and content alone, so a create of several fields reports the id of the first.
CQVPageElementPtr CQVSignaturePage::FieldOfAnswer(const ClientResponse& response) {
  const Board& answer = response.object().board();
  if (answer.signatures_size() == 0 || answer.signatures(0).pages_size() == 0 ||
      answer.signatures(0).pages(0).contents_size() == 0) {
    return nullptr;
  }
  const uint64_t sequence = answer.signatures(0).pages(0).contents(0).sequence();
  IQVBoardHostPtr board = m_board.lock();
  // Sequence 0 identifies no field, and matching on it could return one the server has not
  // numbered yet.
  if (!board || sequence == 0) return nullptr;
  // The push may arrive before this answer. Loading first makes a field it brought show up in the
  // search, so the same field is not built twice.
  LoadElements();
  std::vector<CQVPageElementPtr> known;
  GetElements(known);
  for (const CQVPageElementPtr& element : known) {
    if (element->GetSequence() == sequence) return element;
  }
  // Not built yet: from the page's record when the push brought it, else
  // from the answer's own, which the later push merges into.
  const BoardPage* page = GetBoardPage();
  // Say the answer names sequence 31. If the page's record already has 31, the new object reads
  // from there; if not, the answer's record is used and kept through KeepAnsweredRecord.
  const BoardPageElement* pushed = page ? CProtoBase::GetObjectFromRepeatedObjects(page->contents(), sequence)
                                        : nullptr;
  const BoardPageElement& record = pushed ? *pushed : answer.signatures(0).pages(0).contents(0);
  auto element = std::make_shared<CQVPageElement>(board, shared_from_this(), record.sequence(), record.client_uuid());
  if (!pushed) element->KeepAnsweredRecord(record);
  // Once added to the page, the field is found by the search above when it is looked up again.
  AddElement(element);
  return element;
}

void CQVSignaturePage::OnResourceUploadReady(const std::string& key, const std::string& path, ClientRequestPtr request,
                                             ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (!tag) return;
  // Checked ahead of the request, because the signature upload needs just the response and the
  // tag; a null request must not keep its reply from ending.
  if (tag->request_type == "UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE") {
    OnUploadSignatureResourceCallback(response, tag);
    return;
  }
  if (!request) {
    QV_SLOG_ERROR("request is null");
    return;
  }
  CQVPage::OnResourceUploadReady(key, path, request, response, tag);
}

// Brings a failed signature upload to the same callback as a finished one, so there is one place
// that ends the reply.
void CQVSignaturePage::OnResourceUploadError(const std::string& key, int code, uint32_t detail,
                                             const std::string& message, ClientRequestPtr request,
                                             ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (!tag) return;
  if (tag->request_type == "UPLOAD_PAGE_SIGNATURE_ELEMENT_RESOURCE") {
    if (!response) {
      response = std::make_shared<ClientResponse>();
      // A number outside the response codes must not be cast into the enum, so it becomes the
      // general failure code.
      response->set_code(ClientResponseCode_IsValid(code) ? static_cast<ClientResponseCode>(code)
                                                          : RESPONSE_ERROR_FAILED);
      response->set_message(message);
    }
    OnUploadSignatureResourceCallback(response, tag);
    return;
  }
  if (!request) {
    QV_SLOG_ERROR("request is null");
    return;
  }
  CQVPage::OnResourceUploadError(key, code, detail, message, request, response, tag);
}

void CQVSignaturePage::OnUploadSignatureResourceCallback(const ClientResponsePtr& response,
                                                         const CQVResponseTagPtr& tag) {
  // Taking the reply removes it from the table, so a second callback for the same request finds
  // nothing and returns; the client is answered once at most.
  std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id);
  if (!reply) return;
  // Any 2xx code is the upload's success.
  if (!response || response->code() < 200 || response->code() > 299) {
    if (!response) {
      reply->Fail(QVDetailCode::kInternal, "no response");
    } else {
      qvkit::FailFromResponse(*reply, *response, QVFailurePolicy::kCodeOnly);
    }
    return;
  }
  // The uuid made when the upload started, carried in the tag.
  const std::string client_uuid = tag->GetVariant("client_uuid").StringValue();
  bool arrived = false;
  // The push with the resource can come before or after this callback. If the page already lists
  // the resource, nothing more will arrive to answer the request, so it must be answered now. An
  // empty uuid is left out because it would match any resource without one.
  if (const BoardPage* page = GetBoardPage(); page && !client_uuid.empty()) {
    for (const BoardResource& resource : page->resources()) {
      // A deleted resource does not count as arrived, even with the right uuid.
      if (!resource.is_deleted() && resource.client_uuid() == client_uuid) arrived = true;
    }
  }
  IQVBoardHostPtr board = m_board.lock();
  // On a board opened with a view token the request does not wait for the push: while the
  // signature is alive, the upload's own success ends it.
  if (board && board->HasViewToken() && !m_signature.expired()) {
    QV_SLOG_WARN("CQVSignaturePage::OnUploadSignatureResourceCallback  qvBoard->IsAnonymousBoard return directly");
    arrived = true;
  }
  if (arrived) {
    reply->Succeed();
    return;
  }
  // The push that brings the resource answers it.
  AddPendingResourceRequest(client_uuid, std::move(*reply));
}
