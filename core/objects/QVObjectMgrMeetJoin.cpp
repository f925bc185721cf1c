// Joining, leaving and ending live meetings, the reconnect hook of the
// meeting the user is in, and the join-status watchers of meetings the user
// only looks at: meet-map entries under "MEETSTATUS_" + session key.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/CQVMeet.h"
#include "core/meet/QVMeetLogMgr.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"

namespace {

// Keeps two kinds of entry apart in m_meets. For session key 123, the entry "123" is the meeting
// the user is in and "MEETSTATUS_123" is its join-status watcher; both can exist at once, so code
// that looks for live meetings must skip prefixed keys.
constexpr const char* kJoinStatusPrefix = "MEETSTATUS_";

// Searching backwards from position 0 can match at the start alone, which makes this a test for
// the prefix: "MEETSTATUS_123" passes, "x_MEETSTATUS_1" does not.
bool IsJoinStatusKey(const std::string& key) { return key.rfind(kJoinStatusPrefix, 0) == 0; }

// A meet made from an answer has no cached board yet: its session names it.
const std::string& MeetBoardId(CQVMeet& meet) {
  // The result refers to a string inside the meet, so take a copy before anything that may release
  // the meet, as EndLiveMeet does.
  const std::string& board_id = meet.GetContent().id();
  return board_id.empty() ? meet.GetMeetContent().board_id() : board_id;
}

}  // namespace

// What sets leaving and ending apart. SendMeetExit does the work for both, so that the two follow
// the same checks and the same order.
struct QVObjectMgr::MeetExitRow {
  ClientRequestType type;
  // OnMeetExitRefused compares the tag's type with these very strings. Change one without the
  // other and a refused exit leaves the meeting marked as leaving.
  const char* tag_type;
  // The handler's name for the log, since __func__ inside the shared code would name SendMeetExit
  // for both.
  const char* function;
  // Both log lines are formats that must take two strings in this order: the meet key, then the
  // request id.
  const char* request_line;
  const char* refusal_line;
};

// The map is keyed by session key, so finding a meeting by its board takes a walk through it.
// Watchers and null entries are passed over, and m_meets.end() means that no live meeting has this
// board.
std::map<std::string, std::shared_ptr<CQVMeet>>::iterator QVObjectMgr::FindLiveMeetByBoardId(
    const std::string& board_id) {
  for (auto it = m_meets.begin(); it != m_meets.end(); ++it) {
    if (!IsJoinStatusKey(it->first) && it->second && MeetBoardId(*it->second) == board_id) return it;
  }
  return m_meets.end();
}

// Compares pointers, not just ids: true only if this very object is in the map as a live meeting
// and its board is the one asked for. Another object loaded under the same board id gives false.
bool QVObjectMgr::IsLiveMeetOf(const std::string& board_id, const QVContainerObjectPtr& object) const {
  for (const auto& [key, meet] : m_meets) {
    if (!IsJoinStatusKey(key) && meet && meet == object && MeetBoardId(*meet) == board_id) return true;
  }
  return false;
}

// Takes a live meeting out of the map and then out of the loaded objects. An unknown key or a
// watcher's key does nothing, so a second call for the same meeting does no harm.
void QVObjectMgr::EndLiveMeet(const std::string& key) {
  auto entry = m_meets.find(key);
  if (entry == m_meets.end() || IsJoinStatusKey(key)) return;
  // Holds the meet past the erase below, which drops the map's reference to it.
  const std::shared_ptr<CQVMeet> meet = entry->second;
  m_meets.erase(entry);
  if (!meet) return;
  // Ended, it answers nothing as a meeting any more: a binder opened later
  // opens as a binder, and requests on it reach no ended meeting's log.
  const std::string board_id = MeetBoardId(*meet);
  // Unloads only if the id still leads to this meet; another object held under the same board id
  // stays loaded.
  if (GetObjectById(board_id) == meet) UnloadObject(board_id);
}

std::shared_ptr<CQVMeet> QVObjectMgr::GetJoinStatusWatcher(const std::string& meet_key) const {
  return GetMeet(kJoinStatusPrefix + meet_key);
}

// Sends SESSION_REQUEST_JOIN for the given key. The user goes in as a roster entry of the session,
// with a name only when the request gives a non-empty one.
long QVObjectMgr::HandleJoinMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                        JsonValuePtr& response) {
  const std::string meet_key = QVJsonUtility::GetString(params.data, "meet_key");
  const std::string roster_name = QVJsonUtility::GetString(params.data, "my_roster_name");
  if (meet_key.empty()) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "meet key is required");
  }
  QV_LOG_WARN("JoinMeet request meetKey is %s", meet_key.c_str());
  ActionObject session;
  session.set_session_key(meet_key);
  User* user = session.add_user_roster()->mutable_user();
  user->set_os_type(OS_TYPE_IOS);
  if (!roster_name.empty()) user->set_name(roster_name);
  // The option is read from the whole request, not from its data. Only the value 10 sets the flag;
  // for any other it stays unset.
  if (QVJsonUtility::GetAutoRecordingOption(request) == 10) session.set_auto_recording(true);
  WriteMeetLog(meet_key, "join meet request, session key = [%s], request id = [%s]", __func__, __LINE__,
               meet_key.c_str(), params.request_id.c_str());
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithSession(client_request, request, SESSION_REQUEST_JOIN, session);
  CQVResponseTagPtr tag = NewResponseTag("JOIN_MEET", params.request_id);
  tag->SetVariant("meet_key", CQVVariant(meet_key));
  return SendRegistered(client_request, request, response, tag);
}

// The shared path of leaving and ending: refuse an empty key, find the live meeting, send, and
// mark the meeting as leaving if the request went out. OnLeaveMeetCallback finishes the exit and
// OnMeetExitRefused takes the mark back.
long QVObjectMgr::SendMeetExit(const MeetExitRow& row, const JsonRequestParameters& params, JsonValuePtr& request,
                               JsonValuePtr& response) {
  const std::string meet_key = QVJsonUtility::GetString(params.data, "meet_key");
  if (meet_key.empty()) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "meet key is required");
  }
  // A caller could pass "MEETSTATUS_123" as the key. Without this test the watcher stored under it
  // would be taken for a meeting the user is in.
  std::shared_ptr<CQVMeet> meet = IsJoinStatusKey(meet_key) ? nullptr : GetMeet(meet_key);
  if (!meet) {
    WriteMeetLog(meet_key, row.refusal_line, row.function, __LINE__, meet_key.c_str(), params.request_id.c_str());
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "meet object not found");
  }
  ActionObject session;
  session.set_session_key(meet_key);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithSession(client_request, request, row.type, session);
  CQVResponseTagPtr tag = NewResponseTag(row.tag_type, params.request_id);
  // Both ways out read the key back from the tag: OnLeaveMeetCallback for its log line,
  // OnMeetExitRefused to find the meeting again.
  tag->SetVariant("meet_key", CQVVariant(meet_key));
  WriteMeetLog(meet_key, row.request_line, row.function, __LINE__, meet_key.c_str(), params.request_id.c_str());
  const long result = SendRegistered(client_request, request, response, tag);
  // Set only when the request is really on its way. A send that fails at once leaves the meeting
  // as it was, so ResumeCurrentMeet still reaches it after a reconnect.
  if (result == QV_RESULT_PENDING) meet->SetLeaving(true);
  return result;
}

long QVObjectMgr::HandleLeaveMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                         JsonValuePtr& response) {
  static const MeetExitRow kLeave{
      SESSION_REQUEST_LEAVE, "LEAVE_MEET", "HandleLeaveMeetRequest",
      "leave meet request, session key = [%s], request id = [%s]",
      "leave meet request failed, session key = [%s], request id = [%s], reason = meet object not found"};
  return SendMeetExit(kLeave, params, request, response);
}

long QVObjectMgr::HandleEndMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                       JsonValuePtr& response) {
  static const MeetExitRow kEnd{
      SESSION_REQUEST_END, "END_MEET", "HandleEndMeetRequest", "end meet request, session key = [%s], request id = [%s]",
      "end meet request failed, session key = [%s], request id = [%s], reason = meet object not found"};
  return SendMeetExit(kEnd, params, request, response);
}

// Undoes the mark SendMeetExit set. Tags of other request types return at once, so it can be
// called for refusals of those too.
void QVObjectMgr::OnMeetExitRefused(const CQVResponseTag& tag) {
  if (tag.request_type != "LEAVE_MEET" && tag.request_type != "END_MEET") return;
  // Still in the meeting: it must hear of a lost connection again.
  const std::string meet_key = tag.GetVariant("meet_key").StringValue();
  // Looked up afresh by key, because the meeting may have ended between the request and its
  // refusal.
  std::shared_ptr<CQVMeet> meet = IsJoinStatusKey(meet_key) ? nullptr : GetMeet(meet_key);
  if (meet) meet->SetLeaving(false);
}

// Serves both leaving and ending. The local clean-up depends on the session in the server's
// answer, the reply on whether a caller's request is there, and each happens without the other.
void QVObjectMgr::OnLeaveMeetCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                      CQVResponseTagPtr& tag, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response) {
  QV_LOG_INFO("leave/end meet callback");
  QVMeetLogMgr* meet_logs = quorvel::Singleton<QVMeetLogMgr>::Instance();
  if (response && response->object().has_session()) {
    const std::string key = response->object().session().session_key();
    // Another meeting may have become the current one; it is forgotten only if its key is the one
    // that ended.
    if (m_currentMeetSession->session_key() == key) m_currentMeetSession->Clear();
    EndLiveMeet(key);
    if (meet_logs) meet_logs->ClearStopFlag(key);
  }
  if (sdk_request) {
    // Taken from the tag, as the answer may have come without a session.
    const std::string meet_key = tag->GetVariant("meet_key").StringValue();
    WriteMeetLog(meet_key, "leave/end meet request success, request id = [%s]", __func__, __LINE__,
                 tag->request_id.c_str());
    (*sdk_response)["request_id"] = tag->request_id;
    (*sdk_response)["code"] = "RESPONSE_SUCCESS";
    PostSdkResponse(sdk_response);
  }
  // Last, so that the success line written above is in the log before the flush.
  if (meet_logs) meet_logs->FlushCachedLogs();
}

// Returns QV_RESULT_ANSWERED whether or not there was a meeting to resume. It does nothing when no
// meeting is current, when its session is deleted, when its board is not loaded as a meeting, or
// while a leave or end is under way.
long QVObjectMgr::ResumeCurrentMeet() {
  const std::string& board_id = m_currentMeetSession->board_id();
  if (board_id.empty() || m_currentMeetSession->is_deleted()) return QV_RESULT_ANSWERED;
  // The id may lead to an object that is not a meeting; the cast then gives null and nothing is
  // resumed.
  auto meet = std::dynamic_pointer_cast<CQVMeet>(GetObjectById(board_id));
  if (meet && !meet->IsLeaving()) meet->OnMeetResumed();
  return QV_RESULT_ANSWERED;
}

// Asks the server for the session under this key. Unlike a join, the tag carries no meet key: the
// callback files the watcher under the session key found in the answer.
long QVObjectMgr::HandleSubscribeMeetJoinStatusRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                       JsonValuePtr& response) {
  const std::string meet_key = QVJsonUtility::GetString(params.data, "meet_key");
  if (meet_key.empty()) return Refuse(request, response, QVDetailCode::kInvalidProperty, "meet key is required");
  ActionObject session;
  session.set_session_key(meet_key);
  session.set_revision(0);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithSession(client_request, request, BOARD_REQUEST_SUBSCRIBE, session);
  CQVResponseTagPtr tag = NewResponseTag("SUBSCRIBE_MEET_JOIN_STATUS", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

void QVObjectMgr::AddMeetSubscriber(CQVMeet& meet, JsonValuePtr& request, JsonValuePtr& response) {
  meet.AddJoinStatusSubscriber(request, response);
}

// Builds a new watcher from the answered session and stores it under the prefixed key, taking over
// the subscribers of the one it replaces. The order matters: the old watcher's subscribers are
// copied before it is overwritten, and the new subscriber is added before the session is applied.
void QVObjectMgr::OnSubscribeMeetJoinStatusRequestCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                                           CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                                           JsonValuePtr& sdk_response) {
  QV_LOG_INFO("meet start callback");
  if (!response->object().has_session()) {
    QV_LOG_ERROR("incorrect response, no session object in response");
    if (sdk_request) PostFailedResponse(sdk_request, sdk_response, QVDetailCode::kInvalidProperty,
                                        "no session object in response");
    return;
  }
  const ActionObject session = response->object().session();
  const std::string& board_id = session.board_id();
  // The board part holds just its id, so the watcher has a board to be known by although the
  // answer brought a session alone.
  CacheObject object;
  *object.mutable_session() = session;
  object.mutable_board()->set_id(board_id);
  std::shared_ptr<CQVMeet> watcher = CreateMeetObject(board_id, object, session, false);
  // Creates a null entry if there is none yet. The reference is used twice, to read the old
  // watcher and then to put the new one in its place.
  std::shared_ptr<CQVMeet>& entry = m_meets[kJoinStatusPrefix + session.session_key()];
  // A later subscription of the same session keeps the earlier ones served.
  if (entry) {
    // If r1 watches already and r2 subscribes, the new watcher starts with r1 and gets r2 below,
    // so both go on being served.
    for (const auto& [request_id, pair] : entry->JoinStatusSubscribers()) {
      watcher->AddJoinStatusSubscriber(pair.first, pair.second);
    }
  }
  entry = watcher;
  if (sdk_request) AddMeetSubscriber(*watcher, sdk_request, sdk_response);
  watcher->OnMeetUpdate(session);
  if (!sdk_request) return;
  // A separate value, because sdk_response has been handed to the subscriber list and must not be
  // filled with this answer.
  auto answer = std::make_shared<Json::Value>();
  (*answer)["request_id"] = tag->request_id;
  (*answer)["code"] = "RESPONSE_SUCCESS";
  (*answer)["data"]["meet_key"] = session.session_key();
  (*answer)["data"]["board_id"] = board_id;
  PostSdkResponse(answer);
}

// The request id names the subscription to end, so it must be the id that
// SUBSCRIBE_MEET_JOIN_STATUS was sent with.
long QVObjectMgr::HandleUnsubscribeMeetJoinStatusRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                         JsonValuePtr& response) {
  const std::string meet_key = QVJsonUtility::GetString(params.data, "meet_key");
  if (meet_key.empty()) return Refuse(request, response, QVDetailCode::kInvalidProperty, "meet key is required");
  auto entry = m_meets.find(kJoinStatusPrefix + meet_key);
  if (entry == m_meets.end() || !entry->second) {
    return Refuse(request, response, QVDetailCode::kNotFound, "meet not found");
  }
  entry->second->RemoveJoinStatusSubscriber(params.request_id);
  // With r1 and r2 subscribed, the first call keeps the watcher and the second removes it from the
  // map.
  if (entry->second->JoinStatusSubscribers().empty()) m_meets.erase(entry);
  // The subscription it ends waits for nothing any more.
  m_sdkRequests.erase(params.request_id);
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}
