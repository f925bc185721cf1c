// The requests of a signature document: rename, start, reorder, add, find
// and remove signees, decline and submit, and the answers to them. Each
// server request is sent at once; its JSON request waits for the answer.
#include <list>
#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPageElement.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/signature/CQVBoardSignee.h"
#include "core/signature/CQVSignaturePage.h"

namespace {

constexpr int kFirstOrderNumber = 100;
constexpr int kOrderNumberStep = 100;

using Params = std::vector<std::pair<int, std::string>>;

void AddViewToken(const IQVBoardHost& board, Params& params) {
  if (board.HasViewToken() && !board.GetViewToken().empty()) {
    params.emplace_back(BOARD_REQUEST_VIEW_TOKEN, board.GetViewToken());
  }
}

const BoardActor* ActorRecord(const std::shared_ptr<CQVBoardActor>& actor) {
  return actor ? static_cast<const BoardActor*>(actor->GetRecord()) : nullptr;
}

std::string LiveBoardId(const std::weak_ptr<IQVBoardHost>& board) {
  IQVBoardHostPtr live = board.lock();
  return live ? live->GetObjectId() : std::string();
}

}  // namespace

long CQVBoardSignature::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request,
                                         JsonValuePtr& response) {
  using S = CQVBoardSignature;
  static const QVRequestTable<CQVBoardSignature> table(qvkit::kUnsupportedRequestLog, {
      {"RETRIEVE_LIST", &S::HandleListRequest},
      {"RETRIEVE_PROPERTY", &S::HandlePropertyRequest},
      {"UPDATE_BOARD_SIGNATURE", &S::HandleUpdateSignature},
      {"START_SIGNATURE", &S::HandleStartSignature},
      {"REORDER_SIGNATURE_SIGNEE", &S::HandleReorderSignees},
      {"CREATE_SIGNATURE_SIGNEE", &S::HandleCreateSignee},
      {"DELETE_SIGNATURE_SIGNEE", &S::HandleDeleteSignees},
      {"GET_SIGNEE", &S::HandleGetSignee},
      {"DECLINE_SIGNATURE_ELEMENTS", &S::HandleDecline},
      {"SUBMIT_SIGNED_SIGNATURE_ELEMENTS", &S::HandleSubmit},
      {"SIGNATURE_SET_SIGNING", &S::HandleSetSigning},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVBoardSignature::HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

BoardSignature* CQVBoardSignature::NewSignatureChange(Board& change, const std::string& board_id) {
  change.set_id(board_id);
  BoardSignature* signature = change.add_signatures();
  signature->set_sequence(GetSequence());
  return signature;
}

long CQVBoardSignature::Send(int type, const Board& change, const Params& params, const std::string& tag_type,
                             QVReply& reply, CQVResponseTagPtr tag) {
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), static_cast<ClientRequestType>(type), change);
  for (const auto& [name, value] : params) {
    ClientParam* param = request->add_params();
    param->set_name(static_cast<ClientRequestParameter>(name));
    param->set_string_value(value);
  }
  if (!tag) tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

long CQVBoardSignature::HandleUpdateSignature(const JsonRequestParameters& params, QVReply& reply) {
  if (params.request_id.empty() || !params.data || params.data->isNull()) {
    return reply.Fail(QVDetailCode::kBadRequest, "no request id or no necessary data");
  }
  const std::string name = QVJsonUtility::GetString(params.data, "name");
  const std::string order_number = QVJsonUtility::GetString(params.data, "order_number");
  if (name.empty() && order_number.empty()) {
    return reply.Fail(QVDetailCode::kBadRequest, "no new signature name or order number");
  }
  Board change;
  BoardSignature* signature = NewSignatureChange(change, LiveBoardId(m_board));
  signature->set_name(name);
  signature->set_order_number(order_number);
  return Send(BOARD_REQUEST_UPDATE_SIGNATURE, change, {}, params.type, reply);
}

long CQVBoardSignature::HandleStartSignature(const JsonRequestParameters& params, QVReply& reply) {
  if (params.request_id.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no request id");
  std::list<CQVBoardSigneePtr> signees;
  GetSignees(signees);
  Board change;
  BoardSignature* signature = NewSignatureChange(change, LiveBoardId(m_board));
  if (signees.empty()) return Send(BOARD_REQUEST_START_SIGNATURE, change, {}, "START_SIGNATURE", reply);
  // Signees without fields leave first; the others keep their live fields.
  std::list<std::pair<CQVBoardSigneePtr, std::list<CQVPageElementPtr>>> with_fields;
  for (const CQVBoardSigneePtr& signee : signees) {
    std::list<CQVPageElementPtr> fields;
    if (signee->GetElementsCount() != 0) signee->GetElements(fields);
    if (fields.empty()) {
      BoardSignee* removed = signature->add_signees();
      removed->set_sequence(signee->GetSequence());
      removed->set_is_deleted(true);
    } else {
      with_fields.emplace_back(signee, std::move(fields));
    }
  }
  for (const auto& [signee, fields] : with_fields) {
    BoardSignee* kept = signature->add_signees();
    kept->set_sequence(signee->GetSequence());
    for (const CQVPageElementPtr& field : fields) {
      if (field->GetSequence() != 0) kept->add_elements(field->GetSequence());
    }
  }
  return Send(BOARD_REQUEST_UPDATE_SIGNATURE_SIGNEE, change, {}, "DELETE_INVALID_SIGNEE", reply);
}

void CQVBoardSignature::OnCallbackStartSignature(const CQVResponseTag& tag) {
  Board change;
  NewSignatureChange(change, LiveBoardId(m_board));
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, nullptr, BOARD_REQUEST_START_SIGNATURE, change);
  auto start = std::make_shared<CQVResponseTag>();
  start->request_type = "START_SIGNATURE";
  start->request_id = tag.request_id;
  qvkit::SendFollowUp(QVCoreServices::Sender(), std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request,
                      start, m_PendingRequests, "start request not sent");
}

long CQVBoardSignature::HandleReorderSignees(const JsonRequestParameters& params, QVReply& reply) {
  if (params.request_id.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no request id");
  IQVBoardHostPtr board = m_board.lock();
  Board change;
  BoardSignature* signature = NewSignatureChange(change, LiveBoardId(m_board));
  int order = kFirstOrderNumber;
  for (const CQVVariant& id : QVJsonUtility::GetVariantList(params.data, "signees")) {
    auto signee = board && id.m_nType == VARIANT_TYPE_STRING
                      ? std::dynamic_pointer_cast<CQVBoardSignee>(board->GetItemObject(id.m_strValue))
                      : nullptr;
    if (signee) {
      BoardSignee* entry = signature->add_signees();
      entry->set_sequence(signee->GetSequence());
      entry->set_order_number(std::to_string(order));
    }
    // An entry that names no signee still holds its place.
    order += kOrderNumberStep;
  }
  return Send(BOARD_REQUEST_UPDATE_SIGNATURE_SIGNEE, change, {}, params.type, reply);
}

long CQVBoardSignature::HandleCreateSignee(const JsonRequestParameters& params, QVReply& reply) {
  const std::string user_id = QVJsonUtility::GetString(params.data, "user_id");
  const std::string email = QVJsonUtility::GetString(params.data, "email");
  if (user_id.empty() && email.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "user id or email is reqired");
  Board change;
  User* user = NewSignatureChange(change, m_boardId)->add_signees()->mutable_actor()->mutable_user();
  if (!user_id.empty()) user->set_id(user_id);
  if (!email.empty()) user->set_email(email);
  return Send(BOARD_REQUEST_ADD_SIGNATURE_SIGNEE, change, {}, params.type, reply);
}

long CQVBoardSignature::HandleDeleteSignees(const JsonRequestParameters& params, QVReply& reply) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  Board change;
  BoardSignature* signature = NewSignatureChange(change, m_boardId);
  for (const CQVVariant& id : QVJsonUtility::GetVariantList(params.data, "signees")) {
    if (id.m_nType != VARIANT_TYPE_STRING) continue;
    if (auto signee = std::dynamic_pointer_cast<CQVBoardSignee>(board->GetItemObject(id.m_strValue))) {
      signature->add_signees()->set_sequence(signee->GetSequence());
    }
  }
  if (signature->signees_size() == 0) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid signees");
  return Send(BOARD_REQUEST_REMOVE_SIGNATURE_SIGNEE, change, {}, params.type, reply);
}

long CQVBoardSignature::HandleGetSignee(const JsonRequestParameters& params, QVReply& reply) {
  const std::string user_id = QVJsonUtility::GetString(params.data, "user_id");
  const std::string email = QVJsonUtility::GetString(params.data, "email");
  if (user_id.empty() && email.empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "no user id or email specified");
  }
  // Built first: a signee no list asked for yet is still found.
  BuildSignees();
  for (const auto& [sequence, signee] : m_signeemap) {
    const BoardActor* actor = ActorRecord(signee->GetActor());
    if (!actor) continue;
    if ((!user_id.empty() && user_id == actor->user().id()) || (!email.empty() && email == actor->user().email())) {
      const std::string id = signee->GetId();
      return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
        QVJsonUtility::SetObjectIdResponse(request, response, "signee_id", "RESPONSE_SUCCESS", id, std::string());
      });
    }
  }
  return reply.Succeed();
}

long CQVBoardSignature::HandleDecline(const JsonRequestParameters& params, QVReply& reply) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "illegal board state");
  Board change;
  NewSignatureChange(change, m_boardId);
  Params request_params;
  const std::string message = QVJsonUtility::GetString(params.data, "message");
  if (!message.empty()) request_params.emplace_back(BOARD_REQUEST_SIGNEE_MESSAGE, message);
  AddViewToken(*board, request_params);
  return Send(BOARD_REQUEST_SUBMIT_SIGNATURE, change, request_params, params.type, reply);
}

long CQVBoardSignature::HandleSubmit(const JsonRequestParameters& params, QVReply& reply) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "illegal board state");
  CQVBoardSigneePtr me = GetBoardMySignee();
  if (!me) return reply.Fail(QVDetailCode::kInvalidProperty, "no my signee instance found");
  Board change;
  BoardSignature* signature = NewSignatureChange(change, m_boardId);
  auto tag = std::make_shared<CQVResponseTag>();
  CQVResponseTag::VariantList submitted;
  std::list<CQVPageElementPtr> fields;
  me->GetElements(fields);
  for (const CQVPageElementPtr& field : fields) {
    std::shared_ptr<CQVSignaturePage> page = field->GetSignaturePage();
    if (!page || !field->IsSigned()) continue;
    // One page entry per field, also for fields of the same page.
    BoardPage* entry = signature->add_pages();
    entry->set_sequence(page->GetSequence());
    BoardPageElement* element = entry->add_contents();
    element->set_sequence(field->GetSequence());
    element->set_svg_tag(field->GetSignedSvg());
    submitted.emplace_back(field->GetId());
  }
  tag->SetVariantList("item_id", submitted);
  Params request_params;
  AddViewToken(*board, request_params);
  return Send(BOARD_REQUEST_SUBMIT_SIGNATURE, change, request_params, params.type, reply, tag);
}

long CQVBoardSignature::HandleSetSigning(const JsonRequestParameters& params, QVReply& reply) {
  if (params.data && params.data->isObject() && params.data->isMember("is_signing") &&
      !(*params.data)["is_signing"].isNull()) {
    m_isSigning = QVJsonUtility::ParseBool((*params.data)["is_signing"]);
  }
  return reply.Succeed();
}

void CQVBoardSignature::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) {
  if (!tag) return;
  if (!response) {
    if (std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id)) {
      reply->Fail(QVDetailCode::kInternal, "no response");
    }
    return;
  }
  // The clean-up of a start: the request keeps waiting for the start itself.
  if (tag->request_type == "DELETE_INVALID_SIGNEE" && qvkit::IsSuccess(*response)) {
    QV_SLOG_INFO(">response code = [%d], response message = [%s]", response->code(), response->message().c_str());
    OnCallbackStartSignature(*tag);
    return;
  }
  const CQVResponseTag& answered = *tag;
  qvkit::AnswerDirect(m_PendingRequests, answered, *response, QVFailurePolicy::kDetailElseCode,
                      [this, &answered](QVReply& reply, const ClientResponse& success) {
                        AnswerSuccess(success, answered, reply);
                      });
}

void CQVBoardSignature::AnswerSuccess(const ClientResponse& response, const CQVResponseTag& tag, QVReply& reply) {
  if (tag.request_type == "CREATE_SIGNATURE_SIGNEE") {
    const Board& board = response.object().board();
    CQVBoardSigneePtr signee;
    if (board.signatures_size() > 0 && board.signatures(0).signees_size() > 0) {
      BuildSignees();
      auto found = m_signeemap.find(board.signatures(0).signees(0).sequence());
      if (found != m_signeemap.end()) signee = found->second;
    }
    if (!signee) {
      reply.Succeed();
      return;
    }
    const std::string id = signee->GetId();
    reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& answer) {
      QVJsonUtility::SetObjectIdResponse(request, answer, "signee_id", "RESPONSE_SUCCESS", id, std::string());
    });
    return;
  }
  if (tag.request_type == "SUBMIT_SIGNED_SIGNATURE_ELEMENTS") {
    if (IQVBoardHostPtr board = m_board.lock()) {
      for (const CQVVariant& id : tag.GetVariantList("item_id")) {
        if (auto field = std::dynamic_pointer_cast<CQVPageElement>(board->GetItemObject(id.StringValue()))) {
          field->ClearLocalChanges();
        }
      }
    }
  }
  reply.Succeed();
}

void CQVBoardSignature::NotifySigningUpdate(const CQVSignaturePagePtr& page, std::vector<JsonValuePtr>& events) {
  CQVObjectUpdateItem<CQVSignaturePagePtr> pages;
  pages.updatedItems.push_back(page);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "pages", pages, m_listSubscribers.Of("pages"), events);
  CQVObjectUpdateItem<CQVBoardSignaturePtr> signatures;
  signatures.updatedItems.push_back(shared_from_this());
  if (IQVBoardHostPtr board = m_board.lock()) {
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "signatures", signatures, board->GetListSubscribers("signatures"),
                                         events);
  }
}
