/*
 * Serves one call log entry of the signed-in user: answers property and list requests about it and
 * sends changes to it to the server. The item holds a weak user pointer and the entry's key, and
 * looks the record up in the user's cache for each read, so reads follow the cache.
 * HandleSdkRequest picks a handler by request type. An update is checked, built as a User message
 * holding one call log, and sent. Its reply waits in m_PendingRequests, which property requests
 * share, until OnClientResponse settles it. The cached entry is not changed here.
 */
#include "core/useritems/CQVUserCallLog.h"

#include <climits>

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
#include "core/user/IQVSignedInUser.h"
#include "core/user/IQVUserHost.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/util/CCacheUtil.h"

namespace {

// A ringing call counts as current this long after its last change.
constexpr uint64_t kRingingTimeoutMs = 32000;

// A member set to JSON null counts as absent, just like a missing one. The tests run left to
// right, so the name is looked up only in a non-null object.
bool IsPresent(const JsonValuePtr& data, const char* name) {
  return data && data->isObject() && data->isMember(name) && !(*data)[name].isNull();
}

}  // namespace

// Only the two parts of the key are taken from the record; its other values are read from the
// cache later.
CQVUserCallLog::CQVUserCallLog(std::weak_ptr<IQVSignedInUser> user, const UserCallLog& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()), m_pUser(std::move(user)) {}

// Returns null when the user is gone or no entry matches the key. The pointer leads into the
// user's cache and the local lock ends on return, so use it at once and do not store it.
const google::protobuf::Message* CQVUserCallLog::GetRecord() {
  std::shared_ptr<IQVSignedInUser> user = m_pUser.lock();
  return user ? FindRecord(user->GetCacheObject().user().call_logs()) : nullptr;
}

void CQVUserCallLog::SetUserCallLog(const UserCallLog& record) { SetRecordKey(record.sequence(), record.client_uuid()); }

// Falls back to the default instance, so getters can chain through peer().user() without null
// checks and yield empty values. The cast relies on GetRecord searching call_logs alone.
const UserCallLog& CQVUserCallLog::GetCallLog() {
  const auto* record = static_cast<const UserCallLog*>(GetRecord());
  return record ? *record : UserCallLog::default_instance();
}

// True means the call is still within its ringing window, not that the window has run out. Any
// status other than initialised or ringing gives false, whatever its age.
bool CQVUserCallLog::IsTimeout() {
  const UserCallLog& call = GetCallLog();
  if (call.status() != CALL_STATUS_INITIALIZED && call.status() != CALL_STATUS_RINGING) return false;
  IQVUserHost* host = IQVUserHost::Current();
  // The local clock stands in only when there is no current host.
  const uint64_t now = host ? host->GetServerTime() : CCacheUtil::GetCurrentTimeMillis();
  // An entry updated at 1699999969000 is current until just before 1700000001000. Adding to the
  // update time, rather than subtracting it from now, also keeps an entry stamped slightly ahead
  // of now current, with no unsigned wrap.
  return now < call.updated_time() + kRingingTimeoutMs;
}

long CQVUserCallLog::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built once and shared by all items, so it holds member pointers and Dispatch is given the
  // item.
  static const QVRequestTable<CQVUserCallLog> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVUserCallLog::HandleRetrieveListRow},
      {"RETRIEVE_PROPERTY", &CQVUserCallLog::HandleRetrievePropertyRow},
      {"USER_UPDATE_CALL_LOG", &CQVUserCallLog::HandleUpdateUserCallLogRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVUserCallLog::HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply) {
  static const QVListTable<CQVUserCallLog> lists({{"boards", "", &CQVUserCallLog::HandleBoardsList}});
  return lists.Dispatch(*this, m_Subscribers, params, reply);
}

// A call log lists no boards: an empty list, so that the request is answered.
long CQVUserCallLog::HandleBoardsList(const JsonRequestParameters&, QVReply& reply) {
  return CQVUserBoard::AnswerEmptyList("boards", reply);
}

long CQVUserCallLog::HandleRetrievePropertyRow(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

CQVVariant CQVUserCallLog::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                       const std::string& name, long&) {
  using Read = QVPropertyRead;
  // The table is static, so its readers take the item as an argument; a captured this would stay
  // tied to the first item asked. Names outside the table, such as "status", are read from the
  // record passed to Get.
  static const QVPropertyTable<CQVUserCallLog> table({
      {"peer_user_id", [](CQVUserCallLog& c, Read&) -> CQVVariant { return c.GetCallLog().peer().user().id(); }},
      {"peer_name", [](CQVUserCallLog& c, Read&) -> CQVVariant { return c.GetCallLog().peer().user().name(); }},
      {"peer_first_name",
       [](CQVUserCallLog& c, Read&) -> CQVVariant { return c.GetCallLog().peer().user().first_name(); }},
      {"peer_last_name",
       [](CQVUserCallLog& c, Read&) -> CQVVariant { return c.GetCallLog().peer().user().last_name(); }},
      {"peer_email", [](CQVUserCallLog& c, Read&) -> CQVVariant { return c.GetCallLog().peer().user().email(); }},
      {"peer_sip_address", [](CQVUserCallLog& c, Read&) -> CQVVariant { return c.GetCallLog().peer().sip_address(); }},
      {"peer_client_type",
       [](CQVUserCallLog& c, Read&) -> CQVVariant { return static_cast<int32_t>(c.GetCallLog().peer().client_type()); }},
      {"is_timeout", [](CQVUserCallLog& c, Read&) -> CQVVariant { return c.IsTimeout(); }},
      {"dtmf_digits", [](CQVUserCallLog& c, Read&) -> CQVVariant { return c.GetCallLog().dtmf_digits(); }},
  });
  // The readers here finish at once and set no result, so the caller's result argument is left
  // untouched.
  long ignored = QV_RESULT_ANSWERED;
  Read read{request_id, ignored};
  return table.Get(*this, name, GetRecord(), read);
}

// Builds a partial change holding just the members given, so an update of call_status alone
// carries no other field than the key. Nothing is sent until all members have been read and
// checked.
long CQVUserCallLog::HandleUpdateUserCallLogRequest(const JsonRequestParameters& params, QVReply& reply) {
  const JsonValuePtr& data = params.data;
  UserCallLog change;
  CallUser peer;
  bool any = false;
  bool valid = true;
  const auto number = [&](const char* name, auto is_valid, auto set) {
    if (!IsPresent(data, name)) return;
    any = true;
    // Read as 64 bits and range-checked before the cast: 4294967306 would otherwise narrow to 10
    // and could pass as an enumeration value.
    const uint64_t value = QVJsonUtility::GetUInt64(data, name);
    // A value outside its enumeration is refused before anything is stored.
    if (value > INT32_MAX || !is_valid(static_cast<int>(value))) {
      valid = false;
      return;
    }
    set(static_cast<int>(value));
  };
  const auto text = [&](const char* name, auto set) {
    if (!IsPresent(data, name)) return;
    any = true;
    set(QVJsonUtility::GetString(data, name));
  };
  number("call_type", CallType_IsValid, [&](int v) { change.set_type(static_cast<CallType>(v)); });
  number("call_status", CallStatus_IsValid, [&](int v) { change.set_status(static_cast<CallStatus>(v)); });
  number("call_client_type", ClientType_IsValid, [&](int v) { change.set_client_type(static_cast<ClientType>(v)); });
  text("board_id", [&](const std::string& v) { change.set_board_id(v); });
  text("dtmf_digits", [&](const std::string& v) { change.set_dtmf_digits(v); });
  text("session_key", [&](const std::string& v) { change.set_session_key(v); });
  text("peer_user_id", [&](const std::string& v) { peer.mutable_user()->set_id(v); });
  text("peer_sip_address", [&](const std::string& v) { peer.set_sip_address(v); });
  number("peer_client_type", ClientType_IsValid, [&](int v) { peer.set_client_type(static_cast<ClientType>(v)); });
  // Tested before validity: a bad value still sets any, so it gets the bad request answer, while
  // an empty request gets this one.
  if (!any) {
    QV_SLOG_ERROR("insufficient parameters");
    return reply.Fail(QVDetailCode::kNotFound, "insufficient parameters");
  }
  if (!valid) return reply.Fail(QVDetailCode::kBadRequest, "invalid call log value");
  // Copying an empty peer would still mark the field as set in the message, so it is attached only
  // when one of its members was given.
  if (IsPresent(data, "peer_user_id") || IsPresent(data, "peer_sip_address") || IsPresent(data, "peer_client_type")) {
    *change.mutable_peer() = peer;
  }
  // The sequence tells the server which entry the change is for.
  change.set_sequence(GetSequence());
  User message;
  std::shared_ptr<IQVSignedInUser> user = m_pUser.lock();
  message.set_id(user ? user->GetUserId() : std::string());
  *message.add_call_logs() = change;
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_UPDATE_CALL_LOG, message);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "USER_UPDATE_CALL_LOG";
  // shared_from_this needs the item to be owned by a shared pointer. The delegate is passed
  // weakly, so a request in flight does not keep the item alive.
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

// The tag leads back to the waiting reply. A success is answered without data, and without a
// response or tag there is nothing to match, so the call is ignored.
void CQVUserCallLog::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) {
  if (!response || !tag) return;
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
}
