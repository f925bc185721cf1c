/*
 * Lets a client read one tag of the user's profile and ask the server to change it. Reads are
 * served from a private copy of the tag, independent of the cache it came from. An update sends a
 * small user message holding the tag's sequence and the given fields, then waits in the pending
 * requests until OnClientResponse answers it. The private copy isn't touched by that answer; it
 * changes through SetUserTag.
 */
#include "core/useritems/CQVUserTag.h"

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/useritems/CQVUserBoard.h"

CQVUserTag::CQVUserTag(const UserTag& tag)
    : CQVBoardRecordItem(tag.sequence(), tag.client_uuid()), m_pTag(std::make_unique<UserTag>(tag)) {}

CQVUserTag::~CQVUserTag() = default;

const google::protobuf::Message* CQVUserTag::GetRecord() { return m_pTag.get(); }

// Clears first because a protobuf merge keeps old values for fields the new tag lacks. The
// sequence and client uuid held by the base class stay as constructed.
void CQVUserTag::SetUserTag(const UserTag& tag) {
  m_pTag->Clear();
  m_pTag->MergeFrom(tag);
}

long CQVUserTag::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVUserTag> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVUserTag::HandleRetrieveListRow},
      {"RETRIEVE_PROPERTY", &CQVUserTag::HandleRetrievePropertyRow},
      {"USER_UPDATE_TAG", &CQVUserTag::HandleUpdateUserTagRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// A tag has no lists: an empty one, so that the request is answered.
long CQVUserTag::HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply) {
  return CQVUserBoard::AnswerEmptyList(QVJsonUtility::GetString(params.data, "property"), reply);
}

long CQVUserTag::HandleRetrievePropertyRow(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

CQVVariant CQVUserTag::GetProperty(const std::string&, const std::string&, const std::string&,
                                   const std::string& name, long&) {
  // These two names are mapped before the generic look-up because the record's fields are called
  // name and string_value.
  if (name == "key") return m_pTag->name();
  if (name == "value") return m_pTag->string_value();
  return qvkit::ReadRecordField(m_pTag.get(), name);
}

long CQVUserTag::HandleUpdateUserTagRequest(const JsonRequestParameters& params, QVReply& reply) {
  QV_SLOG_INFO("update user tag, sequence = %llu", static_cast<unsigned long long>(GetSequence()));
  // Presence is tracked apart from the text, so that an absent or null member differs from an
  // empty string. {"key": "a", "value": ""} sends an empty value, while {"key": "a"} sends no
  // value at all.
  const bool has_key = params.data && params.data->isObject() && params.data->isMember("key") &&
                       !(*params.data)["key"].isNull();
  const bool has_value = params.data && params.data->isObject() && params.data->isMember("value") &&
                         !(*params.data)["value"].isNull();
  const std::string key = QVJsonUtility::GetString(params.data, "key");
  const std::string value = QVJsonUtility::GetString(params.data, "value");
  // Refused only when both texts are empty; an empty key with value "x" still goes out.
  if (key.empty() && value.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "empty tag key and value");
  User message;
  UserTag* tag = message.add_tags();
  // The sequence tells which tag is meant; only the fields the caller supplied are set beside it.
  tag->set_sequence(GetSequence());
  if (has_key) tag->set_name(key);
  if (has_value) tag->set_string_value(value);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_UPDATE, message);
  auto response_tag = std::make_shared<CQVResponseTag>();
  response_tag->request_type = "USER_UPDATE_TAG";
  // The sender gets a weak delegate, so a request under way doesn't keep this object alive.
  // shared_from_this throws if no shared pointer owns the object.
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, response_tag,
                           reply, m_PendingRequests);
}

void CQVUserTag::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) {
  // Without a response or its tag there is nothing to match to a pending request, so nothing is
  // answered.
  if (!response || !tag) return;
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
}
