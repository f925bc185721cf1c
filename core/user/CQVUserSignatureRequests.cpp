// The signed-in user's tags (the tag-kept signature among them), call logs,
// feedback, password change, organisation alias and mention removal, each one
// direct server request; and the local question whether the user has a board.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVFavoriteBoard.h"
#include "core/user/IQVUserHost.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserCallLog.h"
#include "core/useritems/CQVUserTag.h"

namespace {


// The number of an enum input when the enum knows it; the generated setters
// must never see another value.
template <class Enum>
bool ReadEnum(const JsonValuePtr& data, const char* key, bool (*is_valid)(int), Enum& out) {
  const uint64_t value = QVJsonUtility::GetUInt64(data, key);
  // The range test comes first because the cast to int would fold a larger number into range:
  // 4294967297 would typically become 1 and could pass is_valid as a real enum value.
  if (value > 0x7fffffffu || !is_valid(static_cast<int>(value))) return false;
  // Written only on success, so after a refusal the caller's variable still holds what it was
  // initialised with.
  out = static_cast<Enum>(value);
  return true;
}

// Gives back what reply.Fail returns, so a handler can refuse a bad enum in one return statement.
// The message names the key, not the rejected value.
long FailEnum(QVReply& reply, const char* key) {
  QV_SLOG_ERROR("%s is outside its values", key);
  return reply.Fail(QVDetailCode::kBadRequest, std::string("invalid ") + key);
}

}  // namespace

// Last step of the signature handlers. The payload holds the tag change for the server; signature
// is the text to remember while the request is under way, empty for a deletion.
long CQVUser::SendSignatureRequest(const User& payload, const std::string& signature, QVReply& reply) {
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_UPDATE, payload);
  // Sending comes before the member is touched: with any result other than pending,
  // m_PendingSignature keeps its earlier value.
  const long result = SendForReply(request, reply);
  // A signature the server never got is no pending signature.
  if (result == QV_RESULT_PENDING) m_PendingSignature = signature;
  return result;
}

// Adds the signature as a tag known by its name alone. No sequence is set, which is what separates
// this payload from the one for an update.
long CQVUser::HandleCreateUserSignature(const JsonRequestParameters& params, QVReply& reply) {
  QV_SLOG_INFO("");
  const std::string content = QVJsonUtility::GetString(params.data, "content");
  if (content.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "empty signature data");
  User payload;
  UserTag* tag = payload.add_tags();
  tag->set_name(kSignatureTag);
  tag->set_string_value(content);
  // The content goes in twice: inside the payload for the server, and by itself to become
  // m_PendingSignature once the request is pending.
  return SendSignatureRequest(payload, content, reply);
}

// Finds the live signature tag in the cached user and sends new text under that tag's sequence.
// The tag is looked up before the content is checked, so with no tag and empty content the answer
// is kNotFound, not kInvalidProperty.
long CQVUser::HandleUpdateUserSignature(const JsonRequestParameters& params, QVReply& reply) {
  QV_SLOG_INFO("");
  uint64_t sequence = 0;
  for (const UserTag& tag : GetCacheObject().user().tags()) {
    // There is no break, so the last live match wins: signature tags with sequences 7 and then 9
    // give 9. Zero stands for "none found".
    if (!tag.is_deleted() && tag.name() == kSignatureTag) sequence = tag.sequence();
  }
  if (sequence == 0) return reply.Fail(QVDetailCode::kNotFound, "user tag with key SINGNATURE does not exist");
  const std::string content = QVJsonUtility::GetString(params.data, "content");
  if (content.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "empty signature data");
  User payload;
  UserTag* tag = payload.add_tags();
  // The sequence alone says which tag changes; the name is not sent again.
  tag->set_sequence(sequence);
  tag->set_string_value(content);
  return SendSignatureRequest(payload, content, reply);
}

// Unlike the update, which settles on one tag, this marks every live signature tag deleted in a
// single request, so duplicates go together.
long CQVUser::HandleDeleteUserSignature(const JsonRequestParameters&, QVReply& reply) {
  QV_SLOG_INFO("");
  User payload;
  for (const UserTag& tag : GetCacheObject().user().tags()) {
    // The cached user can still hold entries marked deleted. Skipping them keeps them out of the
    // request and lets a user with only deleted signatures reach the kNotFound answer below.
    if (tag.is_deleted() || tag.name() != kSignatureTag) continue;
    UserTag* deleted = payload.add_tags();
    deleted->set_sequence(tag.sequence());
    deleted->set_is_deleted(true);
  }
  if (payload.tags_size() == 0) return reply.Fail(QVDetailCode::kNotFound, "current user has no signature data.");
  return SendSignatureRequest(payload, "", reply);
}

long CQVUser::HandleSendFeedbackRequest(const JsonRequestParameters& params, QVReply& reply) {
  QV_SLOG_INFO("");
  ClientRequestPtr request;
  // The User stays empty because the feedback text travels as two named parameters of the request,
  // not as user fields.
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_FEEDBACK, User());
  ClientParam* subject = request->add_params();
  subject->set_name(USER_REQUEST_FEEDBACK_SUBJECT);
  subject->set_string_value(QVJsonUtility::GetString(params.data, "subject"));
  ClientParam* message = request->add_params();
  message->set_name(USER_REQUEST_FEEDBACK_MESSAGE);
  message->set_string_value(QVJsonUtility::GetString(params.data, "message"));
  return SendForReply(request, reply);
}

// Records a call on a board, so the request carries a Board holding just its id and one call
// entry. The status is the one input that must be valid; it is checked before anything is built.
long CQVUser::HandleCreateBoardCallLogRequest(const JsonRequestParameters& params, QVReply& reply) {
  QV_SLOG_INFO("");
  const JsonValuePtr& data = params.data;
  CallStatus status = CALL_STATUS_INVALID;
  if (!ReadEnum(data, "status", &CallStatus_IsValid, status)) return FailEnum(reply, "status");
  Board board;
  board.set_id(QVJsonUtility::GetString(data, "board_id"));
  BoardCallLog* call = board.add_calls();
  call->mutable_from()->mutable_user()->set_id(QVJsonUtility::GetString(data, "from_user_id"));
  call->mutable_to()->mutable_user()->set_id(QVJsonUtility::GetString(data, "to_user_id"));
  // A time of 0 counts as not given: the field stays unset instead of being sent as 0. The same
  // holds for end_time.
  if (const uint64_t start = QVJsonUtility::GetUInt64(data, "start_time")) call->set_start_time(start);
  if (const uint64_t end = QVJsonUtility::GetUInt64(data, "end_time")) call->set_end_time(end);
  call->set_call_status(status);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), BOARD_REQUEST_CALL_LOG, board);
  return SendForReply(request, reply);
}

long CQVUser::HandleCreateUserTagRequest(const JsonRequestParameters& params, QVReply& reply) {
  const auto pairs = QVJsonUtility::GetTags(params.data);
  if (pairs.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no key-values in request");
  User payload;
  // All pairs share one payload, so three key-values make three tags in one update request and get
  // one reply.
  for (const auto& [key, value] : pairs) {
    UserTag* tag = payload.add_tags();
    tag->set_name(key);
    tag->set_string_value(value);
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_UPDATE, payload);
  return SendForReply(request, reply);
}

long CQVUser::HandleDeleteUserTagRequest(const JsonRequestParameters& params, QVReply& reply) {
  QV_SLOG_INFO("");
  const std::string id = QVJsonUtility::GetString(params.data, "usertag_id");
  if (id.empty()) {
    QV_SLOG_ERROR("empty usertag id");
    return reply.Fail(QVDetailCode::kNotFound, "usertag not found");
  }
  // The cast yields null both when no item is found and when the id belongs to an item of another
  // kind, such as a call log, so one check covers both.
  auto tag = std::dynamic_pointer_cast<CQVUserTag>(GetItemObject(id));
  if (!tag) {
    QV_SLOG_ERROR("usertag not found");
    return reply.Fail(QVDetailCode::kNotFound, "usertag not found");
  }
  // A filled result means the reply has already been refused; its value must be returned at once,
  // before a request is built.
  if (auto refused = RefuseWithoutSignedInUser(QVDetailCode::kNotFound, reply)) return *refused;
  User payload;
  UserTag* deleted = payload.add_tags();
  deleted->set_sequence(tag->GetSequence());
  deleted->set_is_deleted(true);
  return SendSignatureRequest(payload, "", reply);
}

// Builds a call log entry from whichever keys are present. Keys left out stay unset in the
// message, and a bad enum refuses the whole request before anything is sent.
long CQVUser::HandleCreateUserCallLogRequest(const JsonRequestParameters& params, QVReply& reply) {
  const JsonValuePtr& data = params.data;
  static const char* const kKeys[] = {"call_type",  "call_status",  "call_client_type",
                                      "peer_client_type", "board_id", "dtmf_digits",
                                      "session_key", "peer_user_id", "peer_sip_address"};
  // One listed key is enough to go on. This asks for presence only; the enum values are checked
  // one by one below.
  bool any = false;
  for (const char* key : kKeys) any = any || QVJsonUtility::HasMember(data, key);
  if (!any) {
    QV_SLOG_ERROR("insufficient parameters");
    return reply.Fail(QVDetailCode::kNotFound, "insufficient parameters");
  }
  User payload;
  UserCallLog* call = payload.add_call_logs();
  if (QVJsonUtility::HasMember(data, "call_type")) {
    // The start value never reaches the payload: ReadEnum either replaces it or the handler
    // returns.
    CallType type = CALL_TYPE_INVALID;
    if (!ReadEnum(data, "call_type", &CallType_IsValid, type)) return FailEnum(reply, "call_type");
    call->set_type(type);
  }
  if (QVJsonUtility::HasMember(data, "call_status")) {
    CallStatus status = CALL_STATUS_INVALID;
    if (!ReadEnum(data, "call_status", &CallStatus_IsValid, status)) return FailEnum(reply, "call_status");
    call->set_status(status);
  }
  if (QVJsonUtility::HasMember(data, "call_client_type")) {
    ClientType type = CLIENT_TYPE_INVALID;
    if (!ReadEnum(data, "call_client_type", &ClientType_IsValid, type)) return FailEnum(reply, "call_client_type");
    call->set_client_type(type);
  }
  if (QVJsonUtility::HasMember(data, "dtmf_digits")) call->set_dtmf_digits(QVJsonUtility::GetString(data, "dtmf_digits"));
  if (QVJsonUtility::HasMember(data, "board_id")) call->set_board_id(QVJsonUtility::GetString(data, "board_id"));
  if (QVJsonUtility::HasMember(data, "session_key")) call->set_session_key(QVJsonUtility::GetString(data, "session_key"));
  if (QVJsonUtility::HasMember(data, "peer_user_id")) {
    // mutable_peer creates the peer on first use and returns the same one afterwards, so user id,
    // SIP address and client type add up in one message. With none of the three keys, the peer
    // stays unset.
    call->mutable_peer()->mutable_user()->set_id(QVJsonUtility::GetString(data, "peer_user_id"));
  }
  if (QVJsonUtility::HasMember(data, "peer_sip_address")) {
    call->mutable_peer()->set_sip_address(QVJsonUtility::GetString(data, "peer_sip_address"));
  }
  if (QVJsonUtility::HasMember(data, "peer_client_type")) {
    ClientType type = CLIENT_TYPE_INVALID;
    if (!ReadEnum(data, "peer_client_type", &ClientType_IsValid, type)) return FailEnum(reply, "peer_client_type");
    call->mutable_peer()->set_client_type(type);
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_CREATE_CALL_LOG, payload);
  return SendForReply(request, reply);
}

long CQVUser::HandleDeleteUserCallLogRequest(const JsonRequestParameters& params, QVReply& reply) {
  QV_SLOG_INFO("");
  const std::string id = QVJsonUtility::GetString(params.data, "call_log_id");
  if (id.empty()) {
    QV_SLOG_ERROR("empty calllog id");
    return reply.Fail(QVDetailCode::kNotFound, "calllog not found");
  }
  auto call = std::dynamic_pointer_cast<CQVUserCallLog>(GetItemObject(id));
  if (!call) {
    QV_SLOG_ERROR("call log not found");
    return reply.Fail(QVDetailCode::kNotFound, "call log not found");
  }
  if (auto refused = RefuseWithoutSignedInUser(QVDetailCode::kNotFound, reply)) return *refused;
  User payload;
  UserCallLog* deleted = payload.add_call_logs();
  // The item id served only for the local lookup; the server is told which entry to delete by its
  // sequence.
  deleted->set_sequence(call->GetSequence());
  deleted->set_is_deleted(true);
  ClientRequestPtr request;
  // Call logs have request types of their own for creating and deleting, where tags go through the
  // general USER_REQUEST_UPDATE.
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_DELETE_CALL_LOG, payload);
  return SendForReply(request, reply);
}

long CQVUser::HandleChangePasswordRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string old_password = QVJsonUtility::GetString(params.data, "old_password");
  const std::string new_password = QVJsonUtility::GetString(params.data, "new_password");
  if (old_password.empty() && new_password.empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "old password, new password are needed");
  }
  User payload;
  payload.set_old_pass(old_password);
  payload.set_pass(new_password);
  ClientRequestPtr request;
  // The builder leaves the note out for this type: the passwords travel in
  // the User fields only.
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_CHANGE_PASSWORD, payload);
  return SendForReply(request, reply);
}

long CQVUser::HandleUserQueryBoardExists(const JsonRequestParameters& params, QVReply& reply) {
  QV_SLOG_INFO("");
  const std::string board_id = QVJsonUtility::GetString(params.data, "board_id");
  if (board_id.empty()) return reply.Fail(QVDetailCode::kBadRequest, "board id is empty");
  // Must run before the loop, which reads m_UserBoards directly.
  InitUserBoards();
  bool exists = false;
  // The map is keyed by sequence, not by board id, so finding a board means walking the entries.
  // Null entries are skipped.
  for (const auto& [sequence, board] : m_UserBoards) {
    if (board && board->GetBoardId() == board_id) {
      exists = true;
      break;
    }
  }
  // The flag is captured by value, so the callback does not depend on this function's locals.
  return reply.Answer([exists](const JsonValuePtr& request, const JsonValuePtr& response) {
    (*response)["data"]["is_exist"] = exists;
    QVJsonUtility::SetSuccessResponse(request, response);
  });
}

// Changes the user's alias in the current organisation by sending a Group with a single member
// entry, found through the user's own cached group list.
long CQVUser::HandleUpdateGroupMemberAliasRequest(const JsonRequestParameters& params, QVReply& reply) {
  IQVUserHost* host = IQVUserHost::Current();
  // Without a host the id is empty, which ends in the same refusal as having no organisation.
  const std::string org_id = host ? host->GetOrgId() : std::string();
  uint64_t membership = 0;
  for (const UserGroup& entry : GetCacheObject().user().groups()) {
    // This takes group_sequence, the number sent below as the member's sequence within the group.
    // An empty org id must match nothing, hence the first test.
    if (!org_id.empty() && !entry.is_deleted() && entry.group().id() == org_id) membership = entry.group_sequence();
  }
  if (org_id.empty() || membership == 0) {
    QV_SLOG_ERROR("CurrentOrgId is empty");
    return reply.Fail(QVDetailCode::kInvalidProperty, "CurrentOrgId is empty");
  }
  Group group;
  group.set_id(org_id);
  GroupUser* member = group.add_members();
  member->set_sequence(membership);
  member->set_alias(QVJsonUtility::GetString(params.data, "alias"));
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithGroup(request, reply.request(), GROUP_REQUEST_UPDATE_MEMBER_ALIAS, group);
  return SendForReply(request, reply);
}

// Two conditions must hold: the board is among the shown favourites or mentions, and a mention
// sequence is known for it. Only that sequence is sent.
long CQVUser::HandleRemoveMentionMeRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string board_id = QVJsonUtility::GetString(params.data, "mention_board_id");
  // The inner boards that show the user's favourites and mentions are the
  // user's own.
  bool shown = false;
  for (const auto* boards : {&m_Favorites, &m_MentionMes}) {
    for (const auto& [sequence, inner] : *boards) shown = shown || (inner && inner->GetId() == board_id);
  }
  if (board_id.empty() || !shown) return reply.Fail(QVDetailCode::kInvalidProperty, "mention board not exist");
  // A board shown only as a favourite passes the check above but can still have no mention
  // recorded, and is refused here.
  auto found = m_MentionMeBoardIds.find(board_id);
  if (found == m_MentionMeBoardIds.end()) return reply.Fail(QVDetailCode::kInvalidProperty, "cannot find the mention sequence");
  User payload;
  // No is_deleted mark is set, unlike in the tag and call log deletions: the request type itself
  // says that the mention is to be removed.
  payload.add_mentionmes()->set_sequence(found->second);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_REMOVE_MENTIONME, payload);
  return SendForReply(request, reply);
}
