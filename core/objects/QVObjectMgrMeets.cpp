// Starting live meetings: an instant meeting on a new live board, the start
// of an existing meeting by its session key or board, the personal room's
// start, the cancel of a start that took too long, and the meeting object that
// a successful start or join leaves in the meet map.
#include <fmt/format.h>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/cache/PBObjectMgr.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/CQVMeet.h"
#include "core/object/PBObject.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/settings/CoreSettings.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/util/CCacheUtil.h"

namespace {

constexpr const char* kDefaultTopic = "Default Topic";

// Data booleans that count only when present and true.
bool DataFlag(const JsonValuePtr& data, const char* name) {
  return QVJsonUtility::HasMember(data, name) && QVJsonUtility::GetBool(data, name);
}

void AddBoardTags(Board& board, const std::vector<QVJsonUtility::IdPair>& tags) {
  for (const auto& [key, value] : tags) {
    BoardTag* tag = board.add_tags();
    tag->set_name(key);
    tag->set_string_value(value);
  }
}

}  // namespace

// The tag travels with the sent request and comes back with its answer: request_type says which
// step was answered, request_id leads back to the SDK request that is waiting. An instant start
// uses two tags, CREATE_LIVEBOARD and then START_MEET, with the same request_id.
CQVResponseTagPtr QVObjectMgr::NewResponseTag(const char* tag_type, const std::string& request_id) {
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  tag->request_id = request_id;
  return tag;
}

// For requests not registered yet: it registers, sends, and takes the registration back unless the
// result is pending. The personal room's start uses it; the other senders here are registered by
// their handler and go through SendInternalFor.
long QVObjectMgr::SendRegistered(ClientRequestPtr& client_request, JsonValuePtr& request, JsonValuePtr& response,
                                 CQVResponseTagPtr& tag) {
  AddSdkRequest(request);
  const long result = SendClientRequest(client_request, request, response, weak_from_this(), tag);
  // A request that did not go out waits for no answer.
  if (result != QV_RESULT_PENDING) RemoveSdkRequest(tag->request_id);
  return result;
}

// Expects the SDK request to be registered by the caller already and drops it when the send is
// refused. It writes no answer itself: a handler follows it with SetSendFailure, a callback with
// PostIfRefused.
long QVObjectMgr::SendInternalFor(ClientRequestPtr& client_request, CQVResponseTagPtr& tag) {
  const long result = SendInternalClientRequest(client_request, weak_from_this(), tag);
  if (result == QV_RESULT_PENDING) return result;
  // Nothing will answer the request it serves.
  if (!tag->request_id.empty()) m_sdkRequests.erase(tag->request_id);
  return result == QV_RESULT_DISCONNECTED ? QV_RESULT_DISCONNECTED : QV_RESULT_FAILED;
}

// Only fills in the answer and hands the result back unchanged, so a handler can return it
// directly. A pending result or a null response leaves the answer as it was.
long QVObjectMgr::SetSendFailure(long result, const JsonValuePtr& request, const JsonValuePtr& response) {
  if (result == QV_RESULT_PENDING || !response) return result;
  // Replaces the pending answer, which would promise an answer that never comes.
  if (result == QV_RESULT_DISCONNECTED) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNoConnection, "network disconnected");
  } else {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInternal, "websocket send request error");
  }
  return result;
}

// Takes one of three ways: the user's own room by its key, a new live board when neither board_id
// nor meet_key is given, or a session start for the given board or key. The way with a new board
// needs a second request, which OnCreateLiveBoardCallback sends once the board exists.
long QVObjectMgr::HandleStartMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                         JsonValuePtr& response) {
  const std::string meet_key = QVJsonUtility::GetString(params.data, "meet_key");
  // Tested before AddSdkRequest because the room's start registers the request itself, or refuses
  // it unregistered. The check for an empty key keeps a request without meet_key from matching an
  // empty room key.
  if (!meet_key.empty() && m_pUser && meet_key == m_pUser->GetPersonalRoomSessionKey()) {
    return HandleStartPersonalMeetRequest(params, request, response);
  }
  AddSdkRequest(request);
  std::string topic = QVJsonUtility::GetString(params.data, "topic");
  const std::string board_id = QVJsonUtility::GetString(params.data, "board_id");
  const std::string original_board_id = QVJsonUtility::GetString(params.data, "original_board_id");
  if (topic.empty() && meet_key.empty()) {
    if (board_id.empty()) {
      topic = kDefaultTopic;
    } else if (QVContainerObjectPtr loaded = GetObjectById(board_id)) {
      // A loaded object that is no CQVBoard leaves the topic empty; the user's board entry is
      // asked only when nothing is loaded under the id.
      if (auto board = std::dynamic_pointer_cast<CQVBoard>(loaded)) topic = board->GetContent().name();
    } else if (CQVUserBoardPtr entry = m_pUser ? m_pUser->GetUserBoardByBoardId(board_id) : nullptr) {
      topic = entry->GetBoardName();
    }
  }
  QVJsonUtility::SetPendingResponse(request, response);
  if (board_id.empty() && meet_key.empty()) {
    WriteMeetLog("", "HandleStartMeetRequest->CreateBoard ", __func__, __LINE__);
    // An empty record means that the start has no board to delete yet; a cancel then only marks
    // the start. OnCreateLiveBoardCallback puts the new board's id here.
    m_startMeetBoards[params.request_id] = "";
    return SetSendFailure(CreateBoard(request, QVJsonUtility::GetTags(params.data), params.request_id, topic,
                                      DataFlag(params.data, "is_flexible"), DataFlag(params.data, "iscall")),
                          request, response);
  }
  WriteMeetLog("", "HandleStartMeetRequest->startmeet meetBoardId is %s meetSessionKey is %s", __func__, __LINE__,
               board_id.c_str(), meet_key.c_str());
  std::string recorded_board;
  // With a board_id the record stays empty, so a cancel marks the start and does not delete the
  // board, which existed before it.
  if (board_id.empty()) {
    std::shared_ptr<CQVMeet> meet = GetMeet(meet_key);
    recorded_board = meet ? meet->GetContent().id() : meet_key;
  }
  m_startMeetBoards[params.request_id] = recorded_board;
  return SetSendFailure(StartMeet(request, board_id, meet_key, topic, original_board_id, params.request_id), request,
                        response);
}

long QVObjectMgr::HandleStartPersonalMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                 JsonValuePtr& response) {
  CQVUserBoardPtr room = m_pUser ? m_pUser->GetPersonalRoom() : nullptr;
  const std::string room_board_id = room ? room->GetBoardId() : std::string();
  if (room_board_id.empty()) {
    // Refused before anything is registered: nothing waits for an answer.
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty,
                                     "no personal meet existed in current user");
    return QV_RESULT_FAILED;
  }
  Board board;
  board.set_id(room_board_id);
  board.set_name(QVJsonUtility::GetString(params.data, "topic"));
  if (QVJsonUtility::GetBool(params.data, "is_flexible")) board.set_is_flexible(true);
  if (QVJsonUtility::GetBool(params.data, "iscall")) board.set_iscall(true);
  const int32_t recording = QVJsonUtility::GetAutoRecordingOption(request);
  // Option 0 sends no session. Otherwise 10 sends true and another value false, on a session with
  // the room's own sequence, so that turning recording off reaches the server too.
  if (recording != 0) {
    BoardSession* session = board.add_sessions();
    session->set_sequence(m_pUser->GetPersonalRoomSessionSequence());
    session->mutable_session()->set_auto_recording(recording == 10);
  }
  AddBoardTags(board, QVJsonUtility::GetTags(params.data));
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoard(client_request, request, BOARD_REQUEST_UPDATE, board);
  CQVResponseTagPtr tag = NewResponseTag("START_PERSONAL_ROOM", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

// Sends the first of the two requests of an instant start. Settings are sent when on and left out
// when off: recording option 10 adds a session with auto_recording, while 20 adds none, unlike the
// personal room's start.
long QVObjectMgr::CreateBoard(JsonValuePtr& request, const std::vector<std::pair<std::string, std::string>>& tags,
                              const std::string& request_id, const std::string& name, bool is_flexible,
                              bool iscall) {
  Board board;
  board.set_client_uuid(CCacheUtil::NewUUIDString());
  board.set_name(name);
  if (is_flexible) board.set_is_flexible(true);
  if (iscall) board.set_iscall(true);
  board.set_islive(true);
  if (QVJsonUtility::GetAutoRecordingOption(request) == 10) {
    board.add_sessions()->mutable_session()->set_auto_recording(true);
  }
  AddBoardTags(board, tags);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoard(client_request, request, BOARD_REQUEST_CREATE, board);
  CQVResponseTagPtr tag = NewResponseTag("CREATE_LIVEBOARD", request_id);
  return SendInternalFor(client_request, tag);
}

// Serves the start by board or key from the handler and the second step of an instant start from
// the callback; both pass the SDK's request_id, so the session answer finds the same waiting
// request.
long QVObjectMgr::StartMeet(JsonValuePtr& request, const std::string& board_id, const std::string& meet_key,
                            const std::string& topic, const std::string& original_board_id,
                            const std::string& request_id) {
  ActionObject session;
  // Set even when empty: a start by key carries a present but empty board_id, while the fields
  // below are left out when empty.
  session.set_board_id(board_id);
  if (!meet_key.empty()) session.set_session_key(meet_key);
  if (!topic.empty()) session.set_topic(topic);
  if (!original_board_id.empty()) session.set_original_board_id(original_board_id);
  session.add_user_roster()->mutable_user()->set_os_type(OS_TYPE_IOS);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithSession(client_request, request, SESSION_REQUEST_START, session);
  WriteMeetLog("", "start meet request ", __func__, __LINE__);
  CQVResponseTagPtr tag = NewResponseTag("START_MEET", request_id);
  return SendInternalFor(client_request, tag);
}

// Middle step of an instant start: takes the new board's id and sends the session start under the
// same request_id. Nothing is posted on success, as the SDK request goes on waiting for the
// session's answer.
void QVObjectMgr::OnCreateLiveBoardCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                            CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                            JsonValuePtr& sdk_response) {
  WriteMeetLog("", "create live board callback ", __func__, __LINE__);
  const std::string request_id = tag->request_id;
  if (m_cancelledStartMeets.count(request_id)) {
    // The live board stays on the server; the start was given up.
    if (sdk_request) PostFailedResponse(sdk_request, sdk_response, QVDetailCode::kInvalidProperty,
                                        "time out should ignore the meet");
    RemoveSdkRequest(request_id);
    return;
  }
  QV_LOG_INFO("response code = [%d], response message = [%s]", static_cast<int>(response->code()),
              response->message().c_str());
  // Success is judged by the board in the answer, not by the code: a successful code without a
  // board still fails the start.
  if (!response->object().has_board()) {
    PostServerFailure(*response, sdk_request, sdk_response);
    RemoveSdkRequest(request_id);
    return;
  }
  const Board& board = response->object().board();
  QV_LOG_INFO("board in response, id = [%s], name = [%s]", board.id().c_str(), board.name().c_str());
  m_startMeetBoards[request_id] = board.id();
  const std::string original_board_id = sdk_request ? QVJsonUtility::GetOriginalBoardId(sdk_request) : "";
  WriteMeetLog("", "create live board callback -> startmeet boardId is %s", __func__, __LINE__, board.id().c_str());
  JsonValuePtr start_request = sdk_request;
  PostIfRefused(StartMeet(start_request, board.id(), "", board.name(), original_board_id, request_id), sdk_request,
                sdk_response);
}

// For sends made inside a callback: the SDK's call has already returned pending, so a refusal has
// to be posted. With nobody waiting nothing is posted.
void QVObjectMgr::PostIfRefused(long result, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response) {
  // A request sent goes on waiting for its answer.
  if (result == QV_RESULT_PENDING || !sdk_request) return;
  SetSendFailure(result, sdk_request, sdk_response);
  PostSdkResponse(sdk_response);
}

// States recording off as well as on: 10 gives "1", 20 gives "0", and any other option adds no
// tag.
void QVObjectMgr::AddRecordingTag(Board& board, int32_t option) {
  if (option != 10 && option != 20) return;
  BoardTag* tag = board.add_tags();
  tag->set_name("START_WITH_RECORDING");
  tag->set_string_value(option == 10 ? "1" : "0");
}

// Builds the meeting on the stored object of its board. An object already stored is used with the
// content it has; the one passed in counts only when there is none. With register_object false the
// meeting stays out of the loaded objects, as a join status watcher needs.
std::shared_ptr<CQVMeet> QVObjectMgr::CreateMeetObject(const std::string& board_id, const CacheObject& object,
                                                       const ActionObject& session, bool register_object) {
  PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(board_id);
  if (!holder) {
    holder = std::make_shared<PBObject>(board_id, m_pPBObjectMgr);
    holder->SetObject(object, !register_object);
    if (register_object) m_pPBObjectMgr->AddPBObject(board_id, holder);
  }
  auto meet = std::make_shared<CQVMeet>(holder);
  meet->SetMeetContent(session);
  if (!register_object) {
    // The holder's stored requests are the registered object's (or a
    // placeholder's): a replay here would be refused as a duplicate there and
    // then taken off the holder.
    meet->Reset();
    return meet;
  }
  // Registered first: the replay is routed by the board id, to this meeting,
  // which takes over what an object loaded before under the id holds.
  QVContainerObjectPtr replaced = GetObjectById(board_id);
  // The lookup above has to come before this: afterwards the id leads to the new meeting and no
  // longer to the object it replaces.
  AddObject(board_id, meet);
  TakeOverStoredRequests(board_id, meet, replaced);
  return meet;
}

// Last step of a start, and of a join as well. The meeting is registered even when no SDK request
// waits any more; in that case just the answer is left out.
void QVObjectMgr::OnStartMeetCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                      CQVResponseTagPtr& tag, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response) {
  QV_LOG_INFO("meet start callback");
  if (!response->object().has_session()) {
    QV_LOG_ERROR("incorrect response, no session object in response");
    if (sdk_request) PostFailedResponse(sdk_request, sdk_response, QVDetailCode::kInvalidProperty,
                                        "no session object in response");
    return;
  }
  const ActionObject session = response->object().session();
  const std::string& board_id = session.board_id();
  const std::string& request_id = tag->request_id;
  // Checked before anything is created, so a cancelled start leaves neither a loaded object nor a
  // meet map entry.
  if (m_cancelledStartMeets.count(request_id)) {
    if (sdk_request) PostFailedResponse(sdk_request, sdk_response, 408, "time out the meet will be deleted");
    return;
  }
  // The meeting names its board before any of the board's content arrives,
  // so that its events reach the board's subscribers from the start.
  CacheObject named;
  named.mutable_board()->set_id(board_id);
  std::shared_ptr<CQVMeet> meet = CreateMeetObject(board_id, named, session, true);
  // The same meeting is held twice: here by session key, and among the loaded objects by board id.
  m_meets[session.session_key()] = meet;
  meet->OnMeetStarted();
  if (!sdk_request) return;
  const std::string user_agent = fmt::format("{}/{}", g_strAppName, m_userId);
  WriteMeetLog(session.session_key(), "start/join meet request success, request id = [%s], user agent=[%s]",
               __func__, __LINE__, request_id.c_str(), user_agent.c_str());
  (*sdk_response)["request_id"] = request_id;
  (*sdk_response)["code"] = "RESPONSE_SUCCESS";
  (*sdk_response)["data"]["meet_key"] = session.session_key();
  (*sdk_response)["data"]["board_id"] = board_id;
  PostSdkResponse(sdk_response);
}

// Cancels a start named by its request id, by what m_startMeetBoards holds: no record refuses, an
// empty one marks the start as cancelled, and a board id sends that board's deletion.
long QVObjectMgr::HandleDeleteCurrentMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                 JsonValuePtr& response) {
  const std::string start_id = QVJsonUtility::GetString(params.data, "start_meet_requestid");
  if (start_id.empty()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kBadRequest, "no meet request id exists");
    return QV_RESULT_FAILED;
  }
  auto recorded = m_startMeetBoards.find(start_id);
  if (recorded == m_startMeetBoards.end()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty,
                                     "no meet related request exists");
    return QV_RESULT_FAILED;
  }
  if (recorded->second.empty()) {
    // The start's own request is already on its way; its callback finds the id here and fails the
    // start. The cancel is answered at once, so it is not registered.
    m_cancelledStartMeets.insert(start_id);
    QVJsonUtility::SetSuccessResponse(request, response);
    return QV_RESULT_ANSWERED;
  }
  AddSdkRequest(request);
  Board board;
  board.set_id(recorded->second);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoard(client_request, request, BOARD_REQUEST_DELETE, board);
  CQVResponseTagPtr tag = NewResponseTag("delete_current_meet", params.request_id);
  QVJsonUtility::SetPendingResponse(request, response);
  return SetSendFailure(SendInternalFor(client_request, tag), request, response);
}
