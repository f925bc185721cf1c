// The server's answers to the signed-in user's requests: each finds the JSON
// request waiting under the tag's request id and answers it once; some update
// the user's collections first or send a follow-up request that carries the
// same request id and completes it.
#include <algorithm>
#include <optional>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserCallLog.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserGroup.h"

namespace {

using IdPairs = std::vector<QVJsonUtility::IdPair>;

// Compares by content: each literal is matched against the std::string, so the pointers in the
// list play no part.
bool Is(const std::string& type, std::initializer_list<const char*> types) {
  return std::any_of(types.begin(), types.end(), [&type](const char* t) { return type == t; });
}

// A missing response counts as a failure, so callers may pass null and need no check of their own.
bool Succeeded(const ClientResponse* response) { return response && qvkit::IsSuccess(*response); }

// Answers with success and puts data under "data". A data value that was never filled is a JSON
// null, so the key is present even when there is nothing to report.
long SucceedWithData(QVReply& reply, const Json::Value& data) {
  return reply.Answer([&data](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetSuccessResponse(request, response);
    (*response)["data"] = data;
  });
}

// The default failure: the detail code when present, else the code.
void FailFrom(QVReply& reply, const ClientResponse* response) {
  if (response) {
    qvkit::FailFromResponse(reply, *response, QVFailurePolicy::kDetailElseCode);
  } else {
    reply.Fail(QVDetailCode::kNotFound, "response not found");
  }
}

// A follow-up that could not go out fails its request now: nothing else
// would ever answer it.
void FailUnsent(std::optional<QVReply>& reply, int sent) {
  // No request was waiting, so there is nobody to tell; the callers pass on whatever Take returned
  // without testing it.
  if (!reply) return;
  if (sent == QV_RESULT_DISCONNECTED) {
    reply->FailNoConnection();
  } else {
    reply->Fail(QVDetailCode::kInternal, "send request failed");
  }
}

// A variant of another type gives an empty string instead of a conversion, so callers need only
// the one test for empty.
std::string StringOf(const CQVVariant& value) {
  return value.m_nType == VARIANT_TYPE_STRING ? value.StringValue() : std::string();
}

}  // namespace

// Routes an answer by the request type in its tag. Updates of the user's own state come first and
// run whether or not a request waits. The branches for a created conversation and a deleted
// category return before Take, which leaves the request waiting for the follow-up's answer.
// Everything else takes the request out and answers it here.
void CQVUser::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) {
  if (!tag) return;
  const std::string type = tag->request_type;
  const ClientResponse* answer = response.get();
  // Returns ahead of the resume step below, so the answer to a badge clear never triggers that
  // step itself.
  if (type == "USER_CLEAR_USERBOARD_UNREAD_BADGE") {
    OnUnreadBadgeClearAnswer(answer, *tag);
    return;
  }
  // Any answer but a lost connection shows the server is reachable again.
  if (answer && answer->code() != RESPONSE_ERROR_DISCONNECTED) ResumeUnreadBadgeClears();
  if (Is(type, {"UPDATE_ME", "UPDATE_ME_CLEAR_THUMBNAIL", "UPDATE_ME_CLEAR_SIGNATURE", "UPDATE_ME_CLEAR_INITIALS"})) {
    OnOfflineRequestCallback(response, request, tag);
    return;
  }
  // The pending signature is dropped on failure as well as success, and then the type goes on to
  // the ordinary answer below.
  if (Is(type, {"USER_CREATE_SIGNATURE", "USER_UPDATE_SIGNATURE", "USER_DELETE_SINGATURE"})) {
    m_PendingSignature.clear();
  }
  // Only success leads to the invitation. A failed creation falls through to Take and is reported
  // like other failures.
  if (type == "CREATE_CONVERSATION" && Succeeded(answer)) {
    OnCreateConversationCallback(*answer, *tag);
    return;
  }
  // This type comes back twice. The first answer's tag lists "item_id" and starts the reassignment
  // of the boards; the follow-up's tag has no such list, so its answer passes this test by and
  // completes the request.
  if (type == "DELETE_CATEGORY" && Succeeded(answer) && !tag->GetVariantList("item_id").empty()) {
    OnDeleteCategoryCallback(*tag);
    return;
  }
  // Must run before Take below, because OnInviteFailure looks up the waiting request to build its
  // own. There is no return here: the waiting request still has to be told that the invitation
  // failed.
  if (type == "CONVERSATION_INVITE_AFTER_CREATED" && !Succeeded(answer)) OnInviteFailure(*tag);
  // Made also when nobody waits for the answer.
  std::string call_log_id;
  if (type == "USER_CREATE_CALL_LOG" && Succeeded(answer)) call_log_id = MakeAnsweredCallLog(*answer);
  std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id);
  // Called even without a waiting request, since the lookup also updates the contact's status and
  // the sets of known emails. The handler therefore gets a pointer that may be null.
  if (Is(type, {"LOOKUP_EMAIL_REGISTER_STATUS", "LOOKUP_EMAIL"})) {
    OnLookupEmailCallback(answer, reply ? &*reply : nullptr);
    return;
  }
  if (reply) AnswerUserResponse(type, answer, *tag, call_log_id, *reply);
}

// Answers a request already taken out of the waiting list, so each path has to answer exactly
// once. The order of the tests matters: types that treat failures in their own way come before the
// general failure check, and those after it may assume success.
void CQVUser::AnswerUserResponse(const std::string& type, const ClientResponse* response, const CQVResponseTag& tag,
                                 const std::string& call_log_id, QVReply& reply) {
  // Settled first so that the reference taken below is valid for every later branch.
  if (!response) {
    if (type == "GET_ORG_GROUP_CAP") {
      reply.Fail(QVDetailCode::kInvalidProperty, "no response data");
    } else {
      FailFrom(reply, response);
    }
    return;
  }
  const ClientResponse& answer = *response;
  const bool ok = qvkit::IsSuccess(answer);
  // Answered whatever the code.
  if (type == "GET_USER_CAP") {
    if (!ok) return FailFrom(reply, response);
    reply.Answer([&answer](const JsonValuePtr& request, const JsonValuePtr& json) {
      QVJsonUtility::SetUserCapResponse(request, json, answer.object().user().cap(), "user_cap");
    });
    return;
  }
  if (type == "GET_ORG_GROUP_CAP") {
    if (!ok) return FailFrom(reply, response);
    reply.Answer([&answer](const JsonValuePtr& request, const JsonValuePtr& json) {
      QVJsonUtility::SetGroupCapResponse(request, json, answer.object().group(), "group_cap");
    });
    return;
  }
  // Reached when the deletion itself failed, when its tag listed no items, or when the follow-up
  // that reassigns the boards is answered.
  if (type == "DELETE_CATEGORY") {
    if (ok) {
      reply.Succeed();
    } else {
      qvkit::FailFromResponse(reply, answer, QVFailurePolicy::kCodeOnly);
    }
    return;
  }
  if (type == "USER_QUERY_USERBOARD_BY_MEET_KEY") return OnGetUserBoardByMeetKeyCallback(response, tag, reply);
  if (type == "CONVERSATION_CHECK_USER_ISRESTRICT") return OnCheckUserIsRestrictCallback(answer, reply);
  if (type == "USER_LOAD_OLD_MEETING") return OnLoadOldMeetingCallback(response, reply);
  if (type == "USER_LOAD_DURATION_MEETINGS") return OnLoadDurationMeetingsCallback(response, tag, reply);
  if (type == "RETRIEVE_SHARED_BOARDS") return OnRetrieveSharedBoardsCallback(answer, reply);
  // From here on the answer is a success. The handlers below, such as OnAddContactCallback and
  // OnInviteAnswer, do not look at the code again, so a type that needs its failures must be
  // tested above this line.
  if (!ok) return FailFrom(reply, response);
  if (type == "ADD_CONTACT") return OnAddContactCallback(answer, tag, reply);
  if (type == "DELETE_CONTACT") {
    // The ids come from the tag, not from the server's answer. Only the first is reported back:
    // for a list of "a" and "b", item_id is "a".
    const CQVResponseTag::VariantList ids = tag.GetVariantList("contact_id");
    if (ids.empty()) {
      QV_SLOG_ERROR("invalid request parameter");
      reply.Fail(QVDetailCode::kInvalidProperty, "invalid request parameter");
      return;
    }
    Json::Value data;
    data["item_id"] = StringOf(ids.front());
    SucceedWithData(reply, data);
    return;
  }
  if (type == "USER_CREATE_CALL_LOG") {
    Json::Value data;
    if (!call_log_id.empty()) data["call_log_id"] = call_log_id;
    SucceedWithData(reply, data);
    return;
  }
  if (type == "CONVERSATION_INVITE_AFTER_CREATED") return OnInviteAnswer(answer, reply);
  // Both types share one handler; only the key under which the caller expects the id differs.
  if (type == "CREATE_TEAM") return OnCreateTeamCallback(answer, "team_id", reply);
  if (type == "CREATE_GROUP") return OnCreateTeamCallback(answer, "group_id", reply);
  if (type == "CREATE_CATEGORY") return OnCreateCategoryCallback(answer, reply);
  if (type == "SEARCH_BOARD") return OnSearchBoardCallback(answer, reply);
  // The plain types: success without data.
  reply.Succeed();
}

// Records whether an email is registered and answers if a request waits. With an email in the
// answer, success gives the registered status; a failure without a known contact gives the default
// failure. For a known contact, "not found" still answers with a status, "invalid request" with
// the default failure, and other codes with the code alone.
void CQVUser::OnLookupEmailCallback(const ClientResponse* response, QVReply* reply) {
  const std::string email = response ? response->object().user().email() : std::string();
  // Also covers a null response, whose email is taken as empty. Past this point response is not
  // null, which the code below relies on.
  if (email.empty()) {
    if (reply) FailFrom(*reply, response);
    return;
  }
  auto found = m_ContactsByEmail.find(email);
  CQVUserContactPtr contact = found == m_ContactsByEmail.end() ? nullptr : found->second;
  // Dereferences reply without a check, so call it only where reply is known to be set.
  auto answer_status = [&](int32_t status) {
    reply->Answer([&](const JsonValuePtr& request, const JsonValuePtr& json) {
      QVJsonUtility::SetEmailRegisterStatusResponse(request, json, email, status);
    });
  };
  if (qvkit::IsSuccess(*response)) {
    m_RegisteredEmails.insert(email);
    if (contact) contact->SetEmailContactStatus(CQVUserContact::kRegistered);
    if (reply) answer_status(CQVUserContact::kRegistered);
    return;
  }
  if (!contact) {
    if (reply) FailFrom(*reply, response);
    return;
  }
  contact->SetEmailContactStatus(CQVUserContact::kNotRegistered);
  const int code = response->code();
  if (code == RESPONSE_ERROR_INVALID_REQUEST) m_UnregisteredEmails.insert(email);
  if (!reply) return;
  if (code == RESPONSE_ERROR_INVALID_REQUEST) {
    FailFrom(*reply, response);
  } else if (code == RESPONSE_ERROR_NOT_FOUND) {
    // The contact is marked unregistered; the answer says what it is marked.
    answer_status(CQVUserContact::kNotRegistered);
  } else {
    qvkit::FailFromResponse(*reply, *response, QVFailurePolicy::kCodeOnly);
  }
}

// Second step of deleting a category: moves the boards listed in the tag to category 0 with one
// follow-up request. Ids that are empty or name no board are passed over, so if "a" is a board and
// "b" is unknown, the payload holds one entry.
void CQVUser::OnDeleteCategoryCallback(const CQVResponseTag& tag) {
  User payload;
  for (const CQVVariant& value : tag.GetVariantList("item_id")) {
    const std::string item_id = StringOf(value);
    if (item_id.empty()) continue;
    auto board = std::dynamic_pointer_cast<CQVUserBoard>(GetItemObject(item_id));
    if (!board) continue;
    UserBoard* entry = payload.add_boards();
    entry->set_sequence(board->GetSequence());
    entry->set_category(0);
  }
  QVReply* waiting = m_PendingRequests.Find(tag.request_id);
  auto assign = std::make_shared<CQVResponseTag>();
  // The same type as the first step but without "item_id". Copying the list over would make
  // OnClientResponse send this follow-up again after each success.
  assign->request_type = "DELETE_CATEGORY";
  if (waiting) assign->request_id = tag.request_id;
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, waiting ? waiting->request() : nullptr,
                                             USER_REQUEST_CATEGORY_ASSIGN, payload);
  const int sent = SendFollowUp(request, assign);
  // The request stays in the waiting list here, because the follow-up's answer will take it by the
  // same id. It is taken below only when no such answer can come.
  if (sent == QV_RESULT_PENDING) return;
  std::optional<QVReply> reply = m_PendingRequests.Take(tag.request_id);
  FailUnsent(reply, sent);
}

// A refusal that carries a board names the members concerned, and these are passed on by email,
// user id and unique id. A refusal without a board is an ordinary failure.
void CQVUser::OnCheckUserIsRestrictCallback(const ClientResponse& response, QVReply& reply) {
  if (qvkit::IsSuccess(response)) {
    reply.Succeed();
    return;
  }
  if (!response.object().has_board()) {
    FailFrom(reply, &response);
    return;
  }
  Json::Value data;
  // Created as arrays up front, so a list without entries is sent as an empty array and not as a
  // missing key.
  data["emails"] = Json::Value(Json::arrayValue);
  data["user_ids"] = Json::Value(Json::arrayValue);
  data["unique_ids"] = Json::Value(Json::arrayValue);
  for (const BoardUser& member : response.object().board().users()) {
    const User& user = member.user();
    // Each list gets only the fields a member has, so positions do not correspond: a first member
    // with only an email and a second with only an id both land at index 0 of their lists.
    if (user.has_email()) data["emails"].append(user.email());
    if (user.has_id()) data["user_ids"].append(user.id());
    if (user.has_unique_id()) data["unique_ids"].append(user.unique_id());
  }
  // Built by hand because this answer joins a failure code with data. The lambda borrows the local
  // data, so it must have run by the time this method returns.
  reply.Answer([&data](const JsonValuePtr& request, const JsonValuePtr& json) {
    (*json)["request_id"] = QVJsonUtility::GetRequestId(request);
    (*json)["code"] = "RESPONSE_FAILED";
    (*json)["data"] = data;
  });
}

// Translates the server's entries into id pairs of boards held locally. Entries with sequence 0
// and boards not found here are left out: of 0, 7 and 9 with only 7 known, one pair is returned.
// No match at all is still a success with an empty list.
void CQVUser::OnRetrieveSharedBoardsCallback(const ClientResponse& response, QVReply& reply) {
  if (!response.object().has_user()) {
    FailFrom(reply, &response);
    return;
  }
  IdPairs boards;
  for (const UserBoard& entry : response.object().user().boards()) {
    if (entry.sequence() == 0) continue;
    if (CQVUserBoardPtr board = GetUserBoardBySequence(entry.sequence())) {
      boards.emplace_back(board->GetId(), board->GetInnerBoardId());
    }
  }
  reply.Answer([&boards](const JsonValuePtr& request, const JsonValuePtr& json) {
    QVJsonUtility::SetBoardIdListResponse(request, json, "RESPONSE_SUCCESS", boards);
  });
}

// Works like OnRetrieveSharedBoardsCallback, but finds the local board by its board id instead of
// its sequence.
void CQVUser::OnSearchBoardCallback(const ClientResponse& response, QVReply& reply) {
  if (!response.object().has_user()) {
    FailFrom(reply, &response);
    return;
  }
  IdPairs boards;
  for (const UserBoard& entry : response.object().user().boards()) {
    if (CQVUserBoardPtr board = GetUserBoardByBoardId(entry.board().id())) {
      boards.emplace_back(board->GetId(), board->GetInnerBoardId());
    }
  }
  reply.Answer([&boards](const JsonValuePtr& request, const JsonValuePtr& json) {
    QVJsonUtility::SetBoardIdListResponse(request, json, "RESPONSE_SUCCESS", boards);
  });
}

// Finds the new contact by the sequence in the answer, or failing that by the email kept in the
// tag, and returns its item id.
void CQVUser::OnAddContactCallback(const ClientResponse& response, const CQVResponseTag& tag, QVReply& reply) {
  CQVUserContactPtr contact;
  if (response.object().has_user()) {
    QV_SLOG_INFO("add contact succeed");
    const User& user = response.object().user();
    if (user.contacts_size() > 0) contact = GetUserContactBySequence(user.contacts(0).sequence());
  }
  const CQVVariant email = tag.GetVariant("email");
  if (!contact && email.m_nType == VARIANT_TYPE_STRING) {
    // Both sides are lowered, so "ANN" and "ann" match; the first contact that fits is used.
    const std::string wanted = LowerAscii(email.StringValue());
    for (const auto& [sequence, candidate] : m_Contacts) {
      if (candidate && LowerAscii(candidate->GetEmail()) == wanted) {
        contact = candidate;
        break;
      }
    }
  }
  // The server has accepted the contact even though none is found locally, so the request succeeds
  // without an id.
  if (!contact) {
    reply.Succeed();
    return;
  }
  Json::Value data;
  data["item_id"] = contact->GetId();
  SucceedWithData(reply, data);
}

// Returns the item id of the call log named in the answer, creating the local object if needed. An
// empty string means that the answer or the cache has no such entry.
std::string CQVUser::MakeAnsweredCallLog(const ClientResponse& response) {
  const User& user = response.object().user();
  if (user.call_logs_size() == 0) return {};
  InitUserCallLogs();
  const uint64_t sequence = user.call_logs(0).sequence();
  // Indexing adds an empty slot when the sequence is new, and call refers to that slot, so
  // assigning to it below stores the object in the map.
  CQVUserCallLogPtr& call = m_CallLogs[sequence];
  if (!call) {
    for (const UserCallLog& entry : GetCacheObject().user().call_logs()) {
      if (entry.sequence() != sequence) continue;
      // Built from the cached entry, with the answer supplying only the sequence. The user is
      // passed as a weak pointer, so this argument does not keep it alive.
      call = std::make_shared<CQVUserCallLog>(weak_from_this(), entry);
      AddItemObject(call);
      break;
    }
  }
  if (call) return call->GetId();
  // Removes the empty slot added by the indexing above. The reference call is invalid from here
  // on.
  m_CallLogs.erase(sequence);
  return {};
}

// Reports the local item id under key when a team with the answered group id exists. Otherwise the
// server's own group id goes under "id", so the key tells the caller which kind of id it has.
void CQVUser::OnCreateTeamCallback(const ClientResponse& response, const char* key, QVReply& reply) {
  const std::string group_id = response.object().group().id();
  Json::Value data;
  for (const auto& [sequence, team] : m_Teams) {
    if (team && team->GetGroupId() == group_id) {
      data[key] = team->GetId();
      SucceedWithData(reply, data);
      return;
    }
  }
  data["id"] = group_id;
  SucceedWithData(reply, data);
}

void CQVUser::OnCreateCategoryCallback(const ClientResponse& response, QVReply& reply) {
  const User& user = response.object().user();
  Json::Value data;
  if (user.categories_size() > 0) {
    auto found = m_Categories.find(user.categories(0).sequence());
    // Set only when the category is already held locally; otherwise the request succeeds with null
    // data.
    if (found != m_Categories.end() && found->second) data["category_id"] = found->second->GetId();
  }
  SucceedWithData(reply, data);
}

// Second step of creating a conversation: gathers the invitees from the tag's four lists, leaving
// out the user, and sends them as one invitation. The waiting request is answered when that
// invitation is.
void CQVUser::OnCreateConversationCallback(const ClientResponse& response, const CQVResponseTag& tag) {
  const std::string board_id = response.object().board().id();
  const User& self = GetCacheObject().user();
  Board board;
  board.set_id(board_id);
  // Adds one invited member with read and write access. The setter passed in decides which field
  // identifies the person, and the returned member lets the caller add more to it.
  auto invite = [&board](const std::string& value, void (User::*set)(const std::string&)) {
    BoardUser* member = board.add_users();
    member->set_status(BOARD_INVITED);
    member->set_type(BOARD_READ_WRITE);
    (member->mutable_user()->*set)(value);
    return member;
  };
  bool by_unique_id = false;
  for (const CQVVariant& value : tag.GetVariantList("emails")) {
    if (value.m_nType == VARIANT_TYPE_STRING && value.StringValue() != self.email()) {
      invite(value.StringValue(), &User::set_email);
    }
  }
  for (const CQVVariant& value : tag.GetVariantList("user_ids")) {
    if (value.m_nType == VARIANT_TYPE_STRING && value.StringValue() != self.id()) {
      invite(value.StringValue(), &User::set_id);
    }
  }
  for (const CQVVariant& value : tag.GetVariantList("unique_ids")) {
    if (value.m_nType == VARIANT_TYPE_STRING && value.StringValue() != self.unique_id()) {
      invite(value.StringValue(), &User::set_unique_id);
      by_unique_id = true;
    }
  }
  IQVUserHost* host = IQVUserHost::Current();
  const std::string org_id = host ? host->GetOrgId() : std::string();
  for (const auto& [org, ids] : tag.GetStringListMap("cross_org_unique_ids")) {
    for (const CQVVariant& value : ids) {
      if (value.m_nType != VARIANT_TYPE_STRING) continue;
      // A unique id is compared together with its organization. If the user is 7 in A, the pair A
      // and 7 is skipped, but B and 7 is invited as someone else.
      if (org == org_id && value.StringValue() == self.unique_id()) continue;
      // The organization travels as a group on the invited user, which tells apart equal unique
      // ids from different organizations.
      invite(value.StringValue(), &User::set_unique_id)->mutable_user()->add_groups()->mutable_group()->set_id(org);
      by_unique_id = true;
    }
  }
  QVReply* waiting = m_PendingRequests.Find(tag.request_id);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, waiting ? waiting->request() : nullptr, BOARD_REQUEST_INVITE,
                                              board);
  // One invitee given by unique id is enough to add this parameter for the whole invitation. With
  // emails and user ids alone, it depends on the tag's flag.
  if ((tag.HasVariant("invite_directly") && tag.GetVariant("invite_directly").BoolValue()) || by_unique_id) {
    request->add_params()->set_name(BOARD_REQUEST_INVITE_ADD_DIRECTLY);
  }
  auto invitation = std::make_shared<CQVResponseTag>();
  invitation->request_type = "CONVERSATION_INVITE_AFTER_CREATED";
  if (waiting) invitation->request_id = tag.request_id;
  // Kept on the tag because OnInviteFailure reads the board id from there, both for a refused
  // invitation and for one that was not sent.
  invitation->SetVariant("board_id", CQVVariant(board_id));
  const int sent = SendFollowUp(request, invitation);
  if (sent == QV_RESULT_PENDING) return;
  // Nobody was invited: the conversation goes again, like after a refusal.
  OnInviteFailure(*invitation);
  // Taken only after OnInviteFailure, which still needs to find the waiting request.
  std::optional<QVReply> reply = m_PendingRequests.Take(tag.request_id);
  FailUnsent(reply, sent);
}

// Looks for the new conversation among the user's boards and then the meeting boards. If found,
// "id" is the local item id and "board_id" the inner one; if not, "id" is the server's board id
// and "board_id" is absent.
void CQVUser::OnInviteAnswer(const ClientResponse& response, QVReply& reply) {
  const std::string board_id = response.object().board().id();
  Json::Value data;
  for (const auto* boards : {&m_UserBoards, &m_MeetBoards}) {
    for (const auto& [sequence, board] : *boards) {
      if (!board || board->GetBoardId() != board_id) continue;
      data["id"] = board->GetId();
      data["board_id"] = board->GetInnerBoardId();
      SucceedWithData(reply, data);
      return;
    }
  }
  data["id"] = board_id;
  SucceedWithData(reply, data);
}

// Deletes the conversation whose invitation failed, so that it does not remain without its
// invitees. It leaves the waiting request in place; the callers take it and report the failure
// right afterwards.
void CQVUser::OnInviteFailure(const CQVResponseTag& tag) {
  const std::string board_id = StringOf(tag.GetVariant("board_id"));
  if (board_id.empty()) return;
  QVReply* waiting = m_PendingRequests.Find(tag.request_id);
  Board board;
  board.set_id(board_id);
  auto deletion = std::make_shared<CQVResponseTag>();
  deletion->request_type = "DELETE_BOARD";
  if (waiting) deletion->request_id = tag.request_id;
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, waiting ? waiting->request() : nullptr, BOARD_REQUEST_DELETE,
                                              board);
  // The result is not used, since the waiting request gets the invitation's failure whether or not
  // this deletion goes out.
  SendFollowUp(request, deletion);
}
