// The personal meeting room: creating the user's room, finding a room by
// alias, checking a meet key, watching a room (which loads it as a meeting),
// subscribing the own room again after a reconnect, and starting the meeting
// once the room's board update was answered.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/CQVMeet.h"
#include "core/objects/IQVCoreHost.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/util/CCacheUtil.h"

namespace {

// Variant name set on the tag by ReSubscribePersonalMeetRoom and read in
// OnSubscribePersonalMeetRoomCallback. It is how that callback tells a reconnect, which has no SDK
// request by design, from a watch whose SDK request has gone.
constexpr const char* kResubscribeKey = "is_resubscribe_personal_room";

// Fills the failed response and returns the result code in one step, so a handler can return this
// call directly before it has built or sent anything.
long RefuseMissingKey(const JsonValuePtr& request, const JsonValuePtr& response) {
  QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty, "meet key is required");
  return QV_RESULT_FAILED;
}

// {"meet_key", "board_id"} as the success answer of request_id into answer.
void SetRoomAnswer(Json::Value& answer, const std::string& request_id, const std::string& meet_key,
                   const std::string& board_id) {
  answer["request_id"] = request_id;
  answer["code"] = "RESPONSE_SUCCESS";
  answer["data"]["meet_key"] = meet_key;
  answer["data"]["board_id"] = board_id;
}

// Returns null when the object has no board or the board has no sessions, so callers test one
// pointer instead of two conditions. The pointer leads into the given object and is good only
// while that object lives unchanged; the callbacks here use it while they still hold the response.
const ActionObject* FirstSession(const CacheObject& object) {
  if (!object.has_board() || object.board().sessions_size() == 0) return nullptr;
  return &object.board().sessions(0).session();
}

}  // namespace

// Both outputs are always overwritten. Without a user both come back empty, and without a room
// board the board id is empty even if the user has a session key, so callers have to test the two
// separately.
void QVObjectMgr::OwnRoom(std::string& session_key, std::string& board_id) {
  CQVUserBoardPtr room = m_pUser ? m_pUser->GetPersonalRoom() : nullptr;
  session_key = m_pUser ? m_pUser->GetPersonalRoomSessionKey() : std::string();
  board_id = room ? room->GetBoardId() : std::string();
}

// Reports a server answer that lacked the expected content. Without a waiting SDK request there is
// nobody to tell, so it does nothing.
void QVObjectMgr::PostServerFailure(const ClientResponse& response, JsonValuePtr& sdk_request,
                                    JsonValuePtr& sdk_response) {
  if (!sdk_request) return;
  // The detail code is the more specific one and wins when the server sent it; otherwise the
  // general response code is passed on in its place.
  const int detail_code = response.has_detail_code() ? static_cast<int>(response.detail_code())
                                                    : static_cast<int>(response.code());
  PostFailedResponse(sdk_request, sdk_response, detail_code, response.message());
}

// Packs the two aliases into a group with a single member and sends it as a group read. The answer
// arrives later in OnGetPersonalRoomByAliasCallback; the value returned here only tells how the
// sending went.
long QVObjectMgr::HandleGetPersonalRoomByAliasRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                      JsonValuePtr& response) {
  Group group;
  group.set_alias(QVJsonUtility::GetString(params.data, "org_alias"));
  group.add_members()->set_alias(QVJsonUtility::GetString(params.data, "org_member_alias"));
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithGroup(client_request, request, GROUP_REQUEST_READ_ALIAS, group);
  CQVResponseTagPtr tag = NewResponseTag("GET_PERSONAL_ROOM_BY_ALIAS", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

void QVObjectMgr::OnGetPersonalRoomByAliasCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                                   CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                                   JsonValuePtr& sdk_response) {
  QV_LOG_INFO("response code = [%d], response message = [%s]", static_cast<int>(response->code()),
              response->message().c_str());
  const CacheObject& object = response->object();
  // Success is judged by content, not by the response code, which is only logged. Both parts are
  // needed because the answer takes the board id from one and the session key from the other.
  if (!object.has_board() || !object.has_session()) {
    PostServerFailure(*response, sdk_request, sdk_response);
    return;
  }
  if (!sdk_request) return;
  (*sdk_response)["request_id"] = tag->request_id;
  (*sdk_response)["code"] = "RESPONSE_SUCCESS";
  (*sdk_response)["data"]["board_id"] = object.board().id();
  (*sdk_response)["data"]["meet_session_key"] = object.session().session_key();
  PostSdkResponse(sdk_response);
}

// Describes the new room as a board holding one session and sends it to the server. Nothing is
// created locally here, and the callback only passes the new session key on.
long QVObjectMgr::HandleCreatePersonalRoomRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                  JsonValuePtr& response) {
  Board board;
  // A fresh UUID for each call, so two creations with the same topic still carry different client
  // ids.
  board.set_client_uuid(CCacheUtil::NewUUIDString());
  board.set_name(QVJsonUtility::GetString(params.data, "topic"));
  // The field is set only if the caller gave it, which keeps "not given" distinct from an explicit
  // false in the message.
  if (QVJsonUtility::HasMember(params.data, "is_flexible")) {
    board.set_is_flexible(QVJsonUtility::GetBool(params.data, "is_flexible"));
  }
  AddRecordingTag(board, QVJsonUtility::GetAutoRecordingOption(request));
  ActionObject* session = board.add_sessions()->mutable_session();
  session->set_scheduled_start_time(0);
  session->set_scheduled_end_time(0);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoard(client_request, request, SESSION_REQUEST_CREATE_PERSONAL_ROOM, board);
  CQVResponseTagPtr tag = NewResponseTag("CREATE_PERSONAL_ROOM", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

void QVObjectMgr::OnCreatePersonalRoomCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                               CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                               JsonValuePtr& sdk_response) {
  QV_LOG_INFO("response code = [%d], response message = [%s]", static_cast<int>(response->code()),
              response->message().c_str());
  const ActionObject* session = FirstSession(response->object());
  // A session without a key counts as failure too, since the key is all that the success answer
  // carries.
  if (!session || session->session_key().empty()) {
    PostServerFailure(*response, sdk_request, sdk_response);
    return;
  }
  QV_LOG_INFO("Create personal room success, session key:%s", session->session_key().c_str());
  if (!sdk_request) return;
  (*sdk_response)["request_id"] = tag->request_id;
  (*sdk_response)["code"] = "RESPONSE_SUCCESS";
  (*sdk_response)["data"]["meet_session_key"] = session->session_key();
  PostSdkResponse(sdk_response);
}

// Takes one of three ways: the own room is recorded as watched and answered at once if loaded, the
// room of the current meeting is answered from the loaded meeting, and anything else is asked of
// the server. On the last way OnSubscribePersonalMeetRoomCallback loads the meeting and answers.
long QVObjectMgr::HandleSubscribePersonalMeetRoomRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                         JsonValuePtr& response) {
  const std::string meet_key = QVJsonUtility::GetString(params.data, "meet_key");
  // This check also protects the comparison with the own key below: for a user without a room that
  // key is empty, and an empty meet key would then match it.
  if (meet_key.empty()) return RefuseMissingKey(request, response);
  QV_LOG_INFO("SubscribePersonalMeetRoom: %s", meet_key.c_str());
  std::string own_key;
  std::string own_board;
  OwnRoom(own_key, own_board);
  if (meet_key == own_key) {
    // Recorded before it is known whether the room is loaded, so the watch counts on both ways. If
    // the request then can't be sent, or the server's answer is refused, the id is taken out
    // again.
    m_personalRoomSubscriptions.insert(params.request_id);
    if (auto meet = std::dynamic_pointer_cast<CQVMeet>(GetObjectById(own_board))) {
      // Loaded already: one answer, now.
      SetRoomAnswer(*response, params.request_id, meet_key, meet->GetContent().id());
      return QV_RESULT_ANSWERED;
    }
  } else if (meet_key == m_currentMeetSession->session_key() && !m_currentMeetSession->board_id().empty()) {
    const std::string board_id = m_currentMeetSession->board_id();
    auto meet = std::dynamic_pointer_cast<CQVMeet>(GetObjectById(board_id));
    if (meet && meet->GetContent().is_personal_room()) {
      SetRoomAnswer(*response, params.request_id, meet_key, board_id);
      return QV_RESULT_ANSWERED;
    }
    QV_LOG_INFO("OnSubscribePersonalMeetRoomCallback: %s is not a personal room", meet_key.c_str());
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNotFound, "not a personal room");
    return QV_RESULT_FAILED;
  }
  ActionObject session;
  session.set_session_key(meet_key);
  session.set_revision(0);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithSession(client_request, request, BOARD_REQUEST_SUBSCRIBE, session);
  // The tag carries the request id to the callback, which needs it for the answer and for removing
  // the subscription if it is refused.
  CQVResponseTagPtr tag = NewResponseTag("SUBSCRIBE_PERSONAL_MEET_ROOM", params.request_id);
  const long result = SendRegistered(client_request, request, response, tag);
  // A subscription that did not go out subscribes nobody.
  if (result != QV_RESULT_PENDING) m_personalRoomSubscriptions.erase(params.request_id);
  return result;
}

// Serves both a watch asked for through the SDK and the silent one from
// ReSubscribePersonalMeetRoom. The order of checks matters: a bad answer is refused first, then a
// reconnect with the room loaded stops, then a watch that has ended stops, and only what is left
// builds a meeting.
void QVObjectMgr::OnSubscribePersonalMeetRoomCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                                      CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                                      JsonValuePtr& sdk_response) {
  // A refused subscription subscribes nobody: no reconnect subscribes the
  // room for it, and its last unsubscription is not counted against it.
  const auto refuse = [&](int detail_code, const char* description) {
    if (!sdk_request) return;
    m_personalRoomSubscriptions.erase(tag->request_id);
    PostFailedResponse(sdk_request, sdk_response, detail_code, description);
  };
  const ActionObject* first = FirstSession(response->object());
  if (!first) {
    QV_LOG_ERROR("incorrect response, no board session object in response");
    refuse(QVDetailCode::kInvalidProperty, "no board session object in response");
    return;
  }
  const Board& board = response->object().board();
  const std::string key = first->session_key();
  const std::string board_id = board.id();
  QV_LOG_INFO("OnSubscribePersonalMeetRoomCallback: %s %s", key.c_str(), board_id.c_str());
  if (!board.is_personal_room()) {
    QV_LOG_INFO("OnSubscribePersonalMeetRoomCallback: %s is not a personal room", key.c_str());
    refuse(QVDetailCode::kNotFound, "not a personal room");
    return;
  }
  // Both conditions are needed: a reconnect that finds the room no longer loaded goes on and
  // builds the meeting again, and a normal watch goes on even if the object exists.
  if (tag->HasVariant(kResubscribeKey) && GetObjectById(board_id)) {
    // The loaded meeting keeps itself current from the pushes.
    QV_LOG_INFO("ReSubscribePersonalMeetRoomCallback: %s %s", key.c_str(), board_id.c_str());
    return;
  }
  if (!sdk_request && !tag->HasVariant(kResubscribeKey)) {
    // The watch ended before this answer came (its end was answered and
    // unsubscribed the room): nobody watches, so nothing is set up.
    QV_LOG_INFO("OnSubscribePersonalMeetRoomCallback: the watch of %s ended before its answer", key.c_str());
    return;
  }
  CacheObject object;
  *object.mutable_board() = board;
  // Works on a copy, so the response stays untouched. The key is taken from the board's own
  // session entry, which was checked above, while the top-level session may be absent and would
  // then be an empty message.
  ActionObject session = response->object().session();
  session.set_session_key(key);
  // The meeting is created and initialized before the answer is posted, so whoever receives the
  // answer finds the room already set up. After a reconnect there is no SDK request and the work
  // ends without an answer.
  std::shared_ptr<CQVMeet> meet = CreateMeetObject(board_id, object, session, true);
  meet->InitializeMeet();
  if (!sdk_request) return;
  SetRoomAnswer(*sdk_response, tag->request_id, key, board_id);
  PostSdkResponse(sdk_response);
}

// Counts the watchers of the own room and tells the server only when the last one leaves. For
// example, with watches "a" and "b", ending "a" leaves one and is answered here; ending "b" leaves
// none, unloads the meeting and sends the unsubscription. Rooms with another key are not counted
// and go straight to the server.
long QVObjectMgr::HandleUnSubscribePersonalMeetRoomRequest(const JsonRequestParameters& params,
                                                           JsonValuePtr& request, JsonValuePtr& response) {
  const std::string meet_key = QVJsonUtility::GetString(params.data, "meet_key");
  if (meet_key.empty()) return RefuseMissingKey(request, response);
  QV_LOG_INFO("UnSubscribePersonalMeetRoom: %s", meet_key.c_str());
  // A watch under the same request id that still waits for the server ends
  // here, answered now: an answer is found by its request id, so the end
  // could not otherwise be told apart from the watch, and one of the two
  // would never be answered.
  const auto waiting = m_sdkRequests.find(params.request_id);
  // The type is compared as well, so a different kind of request waiting under the same id is left
  // alone.
  if (waiting != m_sdkRequests.end() &&
      QVJsonUtility::GetRequestType(waiting->second) == "SUBSCRIBE_PERSONAL_MEET_ROOM") {
    // The pointer is copied first because erasing invalidates the iterator, and the request is
    // still needed for the failure answer. Once it is erased, a late server answer finds no SDK
    // request and the subscribe callback sets nothing up.
    JsonValuePtr watch = waiting->second;
    m_sdkRequests.erase(waiting);
    // The ended watch gets a response object of its own; the one passed into this method belongs
    // to the unsubscription and is filled separately.
    PostFailedResponse(watch, std::make_shared<Json::Value>(), QVDetailCode::kBadRequest,
                       "the watch ended before it was answered");
  }
  std::string own_key;
  std::string own_board;
  OwnRoom(own_key, own_board);
  if (meet_key == own_key) {
    // Removal comes before the emptiness test, otherwise the caller would count as a remaining
    // watcher and the room would never be released.
    m_personalRoomSubscriptions.erase(params.request_id);
    if (!m_personalRoomSubscriptions.empty()) {
      QV_LOG_INFO("Personal room still has other %d subscribers, skip and report success",
                  static_cast<int>(m_personalRoomSubscriptions.size()));
      QVJsonUtility::SetSuccessResponse(request, response);
      return QV_RESULT_ANSWERED;
    }
    // Reached only when no watcher of the own room is left. The cast limits unloading to an object
    // that really is a meeting.
    if (auto meet = std::dynamic_pointer_cast<CQVMeet>(GetObjectById(own_board))) UnloadObject(own_board);
  }
  ActionObject session;
  session.set_session_key(meet_key);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithSession(client_request, request, BOARD_REQUEST_UNSUBSCRIBE, session);
  CQVResponseTagPtr tag = NewResponseTag("UNSUBSCRIBE_PERSONAL_MEET_ROOM", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

// Asks the server with a plain read, so checking a key neither subscribes the room nor adds to its
// watchers, and the callback creates no meeting.
long QVObjectMgr::HandleCheckPersonalMeetRoomRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                     JsonValuePtr& response) {
  const std::string meet_key = QVJsonUtility::GetString(params.data, "meet_key");
  if (meet_key.empty()) return RefuseMissingKey(request, response);
  QV_LOG_INFO("HandleCheckPersonalMeetRoomRequest: %s", meet_key.c_str());
  ActionObject session;
  session.set_session_key(meet_key);
  session.set_revision(0);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithSession(client_request, request, BOARD_REQUEST_READ, session);
  CQVResponseTagPtr tag = NewResponseTag("CHECK_PERSONAL_ROOM", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

void QVObjectMgr::OnCheckPersonalMeetRoomCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                                  CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                                  JsonValuePtr& sdk_response) {
  if (!sdk_request || !sdk_response) {
    QV_LOG_ERROR("OnCheckPersonalMeetRoomCallback failed");
    return;
  }
  const ActionObject* first = FirstSession(response->object());
  if (!first) {
    QV_LOG_ERROR("OnCheckPersonalMeetRoomCallback, invalid session key");
    PostFailedResponse(sdk_request, sdk_response, QVDetailCode::kInvalidProperty, "invalid session key");
    return;
  }
  const Board& board = response->object().board();
  QV_LOG_INFO("OnCheckPersonalMeetRoomCallback, sessionKey: %s boardId: %s, isPersonalRoom: %d",
              first->session_key().c_str(), board.id().c_str(), board.is_personal_room() ? 1 : 0);
  // A key can belong to an existing board that is no personal room; that gets kNotFound, while an
  // answer without a session gets kInvalidProperty, so the caller can tell the two apart.
  if (!board.is_personal_room()) {
    PostFailedResponse(sdk_request, sdk_response, QVDetailCode::kNotFound, "not a personal room");
    return;
  }
  SetRoomAnswer(*sdk_response, tag->request_id, first->session_key(), board.id());
  PostSdkResponse(sdk_response);
}

// Renews the server subscription of the own room after a reconnect. It does nothing while offline,
// without a room key, or when nobody watches, so a room whose last watcher has left is not
// subscribed again.
void QVObjectMgr::ReSubscribePersonalMeetRoom() {
  std::string own_key;
  std::string own_board;
  OwnRoom(own_key, own_board);
  if (!IsNetworkConnected() || own_key.empty() || m_personalRoomSubscriptions.empty()) return;
  QV_LOG_INFO("ReSubscribePersonalMeetRoom");
  auto request = std::make_shared<ClientRequest>();
  request->set_type(BOARD_REQUEST_SUBSCRIBE);
  // The room is named by its board id when that is known, together with the revision held here, or
  // 0 if it is not loaded. Without a board id the session key names it instead, also with revision
  // 0.
  if (!own_board.empty()) {
    Board* board = request->mutable_object()->mutable_board();
    board->set_id(own_board);
    QVContainerObjectPtr loaded = GetObjectById(own_board);
    board->set_revision(loaded ? loaded->GetRevision() : 0);
  } else {
    ActionObject* session = request->mutable_object()->mutable_session();
    session->set_session_key(own_key);
    session->set_revision(0);
  }
  // The request id is empty because no SDK caller waits for this answer; the variant set next
  // marks it for the callback.
  CQVResponseTagPtr tag = NewResponseTag("SUBSCRIBE_PERSONAL_MEET_ROOM", "");
  tag->SetVariant(kResubscribeKey, CQVVariant(true));
  // Straight to the connection: the request carries no sequence of its own.
  if (m_pCore) m_pCore->SendOnConnection(request, weak_from_this(), tag);
}

// Second half of starting the personal meeting: the answer to the board update has come, and only
// if it contains a board is the meeting started. The start runs under the same request id, so the
// original SDK request gets the outcome.
void QVObjectMgr::OnStartPersonalMeetCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                              CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                              JsonValuePtr& sdk_response) {
  QV_LOG_INFO("response code = [%d], response message = [%s]", static_cast<int>(response->code()),
              response->message().c_str());
  if (!response->object().has_board()) {
    PostServerFailure(*response, sdk_request, sdk_response);
    // Done even when no SDK request was passed in, and after the failure is posted, so that
    // nothing stays registered under this id.
    RemoveSdkRequest(tag->request_id);
    return;
  }
  std::string own_key;
  std::string own_board;
  OwnRoom(own_key, own_board);
  // Read from the SDK request, so it is empty when that request is gone; the start still goes
  // ahead with the own room's key.
  const std::string original_board_id = sdk_request ? QVJsonUtility::GetOriginalBoardId(sdk_request) : "";
  // A second pointer to the same request is handed to StartMeet, which leaves sdk_request in place
  // for PostIfRefused to report a refused start.
  JsonValuePtr start_request = sdk_request;
  PostIfRefused(StartMeet(start_request, "", own_key, "", original_board_id, tag->request_id), sdk_request,
                sdk_response);
}
