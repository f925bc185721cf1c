/*
 * Serves SDK requests for one agent, some from local state and the rest by a round trip through
 * the sender. HandleSdkRequest picks a handler by type name; a handler that needs the round trip
 * fills and signs an Entry and passes its request to Send, which tags it. OnClientResponse later
 * matches that tag to choose how the pending request is answered. A successful folder listing
 * refills m_entries, which the list requests read, and a passcode set earlier signs later
 * requests. Property reads bypass all this and return at once.
 */
#include "core/agent/CQVAgent.h"

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/agent/CQVAgentEntry.h"
#include "core/agent/QVAgentAuthorization.h"
#include "core/agent/QVAgentContext.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserLookup.h"

using qvagent::FindEntry;

namespace {

// Each of these strings is at once the key in the dispatch table, the tag that OnClientResponse
// compares and the kind given to the signature, so all three uses must share the constant.
constexpr char kImport[] = "AGENT_REQUEST_UPLOAD_RESOURCE";
constexpr char kQueryProgress[] = "AGENT_REQUEST_QUERY_UPLOAD_PROGRESS";

}  // namespace

CQVAgent::CQVAgent(const UserAgent& record) : m_record(std::make_unique<UserAgent>(record)) {}

// The entries stay in the container until a new listing replaces them or the
// container goes (see CQVAgentEntry's destructor).
CQVAgent::~CQVAgent() = default;

// The reference points into m_record, so copy the id if it has to outlive the next SetUserAgent.
const std::string& CQVAgent::GetAgentId() const { return m_record->agent().id(); }

// The record decides whether to sign: for an agent without passcode protection the entry stays
// unsigned even when an access code is stored.
void CQVAgent::SignEntry(Entry& entry, const std::string& kind) const {
  if (!m_record->agent().passcode_protected()) return;
  SignWithAccessCode(entry, kind);
}

void CQVAgent::SignWithAccessCode(Entry& entry, const std::string& kind) const {
  // With no code stored yet the entry goes out unsigned; the request is still sent, and the caller
  // gets whatever answer comes back.
  if (m_accessCode.empty()) return;
  qvagent::Sign(entry, m_accessCode, kind, qvagent::NowMillis());
}

void CQVAgent::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                CQVResponseTagPtr& tag) {
  if (!response || !tag) return;
  if (tag->request_type == kListFolder) {
    // Only a success replaces the entries, so a failed listing leaves the previous ones readable.
    // The replacement comes before the answer, so a caller that reads the list on getting its
    // reply finds the new entries.
    if (qvkit::IsSuccess(*response)) {
      CQVAgentEntry::ReplaceListing(m_entries, *response, std::nullopt, shared_from_this());
    }
    CQVAgentEntry::AnswerListing(m_PendingRequests, *tag, *response, GetId());
  } else if (tag->request_type == kImport) {
    qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                        [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
  } else if (tag->request_type == kQueryProgress) {
    qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                        [](QVReply& reply, const ClientResponse& answer) {
                          // Copied out first and captured by value, so the inner callback does not
                          // depend on how long the response lives.
                          const uint64_t progress = answer.entry().upload_progress();
                          reply.Answer([progress](const JsonValuePtr& request, const JsonValuePtr& response) {
                            QVJsonUtility::SetSuccessResponse(request, response);
                            (*response)["data"]["upload_progress"] = static_cast<Json::UInt64>(progress);
                          });
                        });
  }
}

long CQVAgent::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Static, so it is built on the first call and shared by all agents; it holds member pointers,
  // and Dispatch is given the instance.
  static const QVRequestTable<CQVAgent> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVAgent::HandleRetrieveList},
      {"RETRIEVE_PROPERTY", &CQVAgent::HandleRetrieveProperty},
      {kListFolder, &CQVAgent::HandleListFolder},
      {"AGENT_REQUEST_SET_PASSCODE", &CQVAgent::HandleSetPasscode},
      {kImport, &CQVAgent::HandleImport},
      {kQueryProgress, &CQVAgent::HandleQueryProgress},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVAgent::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleRetrieveList(params, reply);
}

// Sends nothing: the answer comes from the entries of the last successful folder listing.
long CQVAgent::HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply) {
  return CQVAgentEntry::AnswerEntries(m_entries, params, reply);
}

// The agent's properties are read one by one through GetProperty.
long CQVAgent::HandleRetrieveProperty(const JsonRequestParameters&, QVReply& reply) {
  return reply.Fail(QVDetailCode::kBadRequest, "unsupported request type");
}

// tag_type must be one of the types OnClientResponse compares, or the response finds no branch to
// answer it. The weak pointer means a request in flight does not keep the agent alive.
long CQVAgent::Send(ClientRequestPtr request, const char* tag_type, QVReply& reply) {
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  return qvkit::SendDirect(QVCoreServices::Sender(), weak_from_this(), std::move(request), tag, reply,
                           m_PendingRequests);
}

long CQVAgent::HandleListFolder(const JsonRequestParameters&, QVReply& reply) {
  Entry entry;
  entry.set_agent_id(GetAgentId());
  SignEntry(entry, kListFolder);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithEntry(request, reply.request(), AGENT_REQUEST_LIST_FOLDER, entry);
  return Send(request, kListFolder, reply);
}

long CQVAgent::HandleSetPasscode(const JsonRequestParameters& params, QVReply& reply) {
  const std::string access_code = QVJsonUtility::GetString(params.data, "passcode");
  // Peers cut the code at a zero byte; this side would sign with all of it.
  if (qvagent::HasZeroByte(access_code)) return reply.Fail(QVDetailCode::kBadRequest, "parameters error");
  // Kept only in this object and not checked against the agent, so success here does not mean the
  // code is right. An empty code turns signing off again.
  m_accessCode = access_code;
  return reply.Succeed();
}

long CQVAgent::HandleImport(const JsonRequestParameters& params, QVReply& reply) {
  const std::string entry_id = QVJsonUtility::GetString(params.data, "entry_id");
  const std::string board_id = QVJsonUtility::GetString(params.data, "board_id");
  if (entry_id.empty() || board_id.empty()) {
    return reply.Fail(QVDetailCode::kBadRequest, "can't find entry_id & board_id");
  }
  // The entry must already be known locally, because the request carries its path and not its id.
  std::shared_ptr<CQVAgentEntry> item = FindEntry(entry_id);
  if (!item) return reply.Fail(QVDetailCode::kBadRequest, "can't find entry");
  Board board;
  board.set_id(board_id);
  Entry entry;
  entry.set_agent_id(GetAgentId());
  entry.set_parent_path(item->GetPath());
  // The SDK request's own id becomes the upload sequence: an import sent with request id "r7" is
  // later queried with upload_sequence "r7".
  entry.set_upload_sequence(params.request_id);
  SignEntry(entry, kImport);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndEntry(request, reply.request(), AGENT_REQUEST_UPLOAD_RESOURCE, board,
                                                      entry);
  return Send(request, kImport, reply);
}

long CQVAgent::HandleQueryProgress(const JsonRequestParameters& params, QVReply& reply) {
  const std::string upload_sequence = QVJsonUtility::GetString(params.data, "upload_sequence");
  const std::string entry_id = QVJsonUtility::GetString(params.data, "entry_id");
  if (upload_sequence.empty() || entry_id.empty()) {
    return reply.Fail(QVDetailCode::kBadRequest, "can't find upload sequence or entry id");
  }
  std::shared_ptr<CQVAgentEntry> item = FindEntry(entry_id);
  if (!item) return reply.Fail(QVDetailCode::kBadRequest, "can't find entry");
  ClientRequestPtr request;
  QVClientRequests::NewClientRequest(request, reply.request(), AGENT_REQUEST_QUERY_UPLOAD_PROGRESS);
  // The entry is filled in place inside the request, so the request has to be created first.
  Entry* entry = request->mutable_entry();
  entry->set_agent_id(GetAgentId());
  entry->set_parent_path(item->GetPath());
  entry->set_upload_sequence(upload_sequence);
  SignEntry(*entry, kQueryProgress);
  return Send(request, kQueryProgress, reply);
}

CQVVariant CQVAgent::GetProperty(const std::string& request_id, const std::string& /*object_id*/,
                                 const std::string& /*item_id*/, const std::string& name, long& result) {
  static const QVPropertyTable<CQVAgent> table({
      {"os_type", &CQVAgent::GetOsType},
      {"is_online", &CQVAgent::GetIsOnline},
      {"has_passcode", &CQVAgent::GetHasPasscode},
      {"name", &CQVAgent::GetName},
      {"agent_id", &CQVAgent::GetAgentIdProperty},
  });
  QVPropertyRead read{request_id, result};
  return table.Get(*this, name, GetRecord(), read);
}

CQVVariant CQVAgent::GetOsType() { return CQVVariant(static_cast<int32_t>(m_record->agent().os_type())); }

CQVVariant CQVAgent::GetIsOnline() {
  // Online state is not in the record; it is looked up on each read through the signed-in user's
  // contacts, and is false when nobody is signed in.
  std::shared_ptr<CQVUser> user = IQVUserLookup::SignedInUser();
  return CQVVariant(user && user->IsContactOnline(GetAgentId()));
}

// Tells whether the agent demands a passcode, not whether one has been stored here.
CQVVariant CQVAgent::GetHasPasscode() { return CQVVariant(m_record->agent().passcode_protected()); }

CQVVariant CQVAgent::GetName() { return CQVVariant(m_record->agent().name()); }

CQVVariant CQVAgent::GetAgentIdProperty() { return CQVVariant(GetAgentId()); }

const google::protobuf::Message* CQVAgent::GetRecord() { return m_record.get(); }

// Overwrites the message in place, so a pointer from GetRecord stays valid. The entries and the
// access code are kept, and the new passcode flag applies from the next SignEntry.
void CQVAgent::SetUserAgent(const UserAgent& record) { *m_record = record; }
