// The entry of every JSON request the core does not answer itself: the
// request types the manager serves, in a fixed order, then the routing of all
// others to the business object their id names; and the small requests the
// manager answers without the server.
#include <string_view>

#include "base/QvTracerClient.h"
#include "core/agent/QVAgentServeMgr.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVInnerBoard.h"
#include "core/board/CQVTempBoard.h"
#include "core/cache/PBObjectMgr.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/CQVMeet.h"
#include "core/meet/QVMeetLogMgr.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/page/CQVPage.h"
#include "core/request/QVDetailCodes.h"
#include "core/workflow/CQVTodo.h"

namespace {

// One line of the dispatch table. The type views a string literal, which lives as long as the
// program, so the row owns nothing; the handler is a member pointer and needs a manager to be
// called on.
struct RequestRow {
  std::string_view type;
  QVObjectMgr::RequestHandler handler;
};

// Requests whose target is the signed-in user whatever their "object_id".
bool RoutesToUser(const std::string& type) {
  // The comparison is exact, so a new request type that acts on the user must be listed here, or
  // it is routed by its "object_id" instead.
  return type == "CREATE_TEAM" || type == "CREATE_GROUP" || type == "CREATE_CONVERSATION";
}

// Requests that address the folder named in "parent_folder_id" as their item.
bool TakesParentFolderAsItem(const std::string& type) {
  return type == "CREATE_FOLDER" || type == "CREATE_FILE" || type == "UPLOAD_ORIGINAL_FILE";
}

template <class Item>
std::string IdOf(const std::shared_ptr<Item>& item) {
  // A missed lookup becomes an empty id, which HandleQueryObjectBySequenceRequest passes on as a
  // successful answer with an empty "item_id".
  return item ? item->GetId() : std::string();
}

}  // namespace

// Finds the handler by the request's type and calls it, or hands the request to RouteSdkRequest
// when no row fits. The return value tells the caller how the request stands, while the response
// carries the details. Pass a response that already points to a value: several handlers, such as
// HandleIsBoardSubscribedRequest, write through it without creating one.
long QVObjectMgr::HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response) {
  // Must come before the parameters are read from the request. The response is left untouched, as
  // there is no request id to answer under.
  if (!request) return QV_RESULT_FAILED;
  // Compared in this order, whole and case-sensitive; the most frequent come
  // first. A row whose handler is built elsewhere later points at
  // HandleUnavailableRequest until then.
  static const RequestRow kRows[] = {
      {"START_MEET", &QVObjectMgr::HandleStartMeetRequest},
      {"JOIN_MEET", &QVObjectMgr::HandleJoinMeetRequest},
      {"SCHEDULE_MEET", &QVObjectMgr::HandleScheduleMeetRequest},
      {"LEAVE_MEET", &QVObjectMgr::HandleLeaveMeetRequest},
      {"END_MEET", &QVObjectMgr::HandleEndMeetRequest},
      {"SUBSCRIBE_BOARD", &QVObjectMgr::SubscribeBoard},
      {"UNSUBSCRIBE_BOARD", &QVObjectMgr::UnSubscribeBoard},
      {"FORCE_UNSUBSCRIBE_BOARD", &QVObjectMgr::ForceUnSubscribeBoard},
      {"CREATE_BOARD", &QVObjectMgr::HandleCreateBoardRequest},
      {"DELETE_BOARD", &QVObjectMgr::HandleDeleteBoardRequest},
      {"DELETE_MEET", &QVObjectMgr::HandleDeleteMeetRequest},
      {"ACCEPT_BOARD", &QVObjectMgr::HandleAcceptBoardRequest},
      {"DECLINE_BOARD", &QVObjectMgr::HandleDeclineBoardRequest},
      {"DUPLICATE_BOARD", &QVObjectMgr::HandleDuplicateBoardRequest},
      {"SUBSCRIBE_GROUP", &QVObjectMgr::HandleSubscribeGroupRequest},
      {"UNSUBSCRIBE_GROUP", &QVObjectMgr::HandleUnsubscribeGroupRequest},
      {"SUBSCRIBE_USER", &QVObjectMgr::HandleSubscribeUserRequest},
      {"UNSUBSCRIBE_USER", &QVObjectMgr::HandleUnsubscribeUserRequest},
      {"SUBSCRIBE_USER_AUDIT_LOG", &QVObjectMgr::HandleSubscribeUserAuditLogRequest},
      {"UNSUBSCRIBE_USER_AUDIT_LOG", &QVObjectMgr::HandleUnsubscribeUserAuditLogRequest},
      {"CREATE_TEMP_BOARD", &QVObjectMgr::HandleCreateTempBoardRequest},
      {"DELETE_TEMP_BOARD", &QVObjectMgr::HandleDeleteTempBoardRequest},
      {"LOGIN", &QVObjectMgr::HandleLoginRequest},
      {"LOGOUT", &QVObjectMgr::HandleLogoutRequest},
      {"LOGOUT_WITH_NOFITICATION", &QVObjectMgr::HandleLogoutWithNotificationRequest},
      {"REGISTER", &QVObjectMgr::HandleRegisterRequest},
      {"VERIFY_EMAIL", &QVObjectMgr::HandleVerifyEmailRequest},
      {"VERIFY_EMAIL_CODE", &QVObjectMgr::HandleVerifyEmailCodeRequest},
      {"GROUP_ACCEPT", &QVObjectMgr::HandleAcceptGroupRequest},
      {"GROUP_DECLINE", &QVObjectMgr::HandleDeclineGroupRequest},
      {"UPLOAD_CRASH_REPORT_FILE", &QVObjectMgr::HandleUploadCrashReportRequest},
      {"SUBSCRIBE_MEET_JOIN_STATUS", &QVObjectMgr::HandleSubscribeMeetJoinStatusRequest},
      {"UNSUBSCRIBE_MEET_JOIN_STATUS", &QVObjectMgr::HandleUnsubscribeMeetJoinStatusRequest},
      {"SAVE_CACHE", &QVObjectMgr::HandleSaveCacheRequest},
      {"GET_PLAN_PACK_INFO", &QVObjectMgr::HandleGetPlanPackInfoRequest},
      {"CREATE_INSTANT_COMMENT", &QVObjectMgr::HandleCreateInstantCommentRequest},
      {"CREATE_COMMENT_TO_BOARD", &QVObjectMgr::HandleCreateCommentToBoardRequest},
      {"DELETE_TEAM", &QVObjectMgr::HandleDeleteTeamRequest},
      {"LEAVE_TEAM", &QVObjectMgr::HandleLeaveTeamRequest},
      {"UPDATE_TEAM", &QVObjectMgr::HandleUpdateGroupRequest},
      {"UPDATE_GROUP", &QVObjectMgr::HandleUpdateGroupRequest},
      {"GROUP_ADD_MEMBER", &QVObjectMgr::HandleAddGroupMembersRequest},
      {"UPDATE_MEET", &QVObjectMgr::HandleUpdateMeetBoardRequest},
      {"BOARD_INVITE", &QVObjectMgr::HandleInviteRequest},
      {"MEET_INVITE", &QVObjectMgr::HandleInviteRequest},
      {"GET_USERID_FROM_ACCESSTOKEN", &QVObjectMgr::HandleGetUserIdFromAccessTokenRequest},
      {"POST_LOG", &QVObjectMgr::HandleMeetLogRequest},
      {"READ_APP_RESOURCE", &QVObjectMgr::HandleReadAppResourceRequest},
      {"READ_APP_CONFIG", &QVObjectMgr::HandleReadAppConfigRequest},
      {"REQUEST_ACCESSTOKEN_V1", &QVObjectMgr::HandleRequestAccessTokenV1Request},
      {"REQUEST_ACCESSTOKEN_V2", &QVObjectMgr::HandleRequestAccessTokenV2Request},
      {"REQUEST_ACCESSTOKEN", &QVObjectMgr::HandleRequestAccessTokenRequest},
      {"COMMON_UPLOAD_FILE_TO_BOARD", &QVObjectMgr::HandleCommonUploadFileToBoard},
      {"START_AGENT_SERVE", &QVObjectMgr::HandleAgentServeRequest},
      {"STOP_AGENT_SERVE", &QVObjectMgr::HandleAgentServeRequest},
      {"UNREGISTER_AGENT", &QVObjectMgr::HandleAgentServeRequest},
      {"REGISTER_AGENT", &QVObjectMgr::HandleAgentServeRequest},
      {"UPDATE_AGENT", &QVObjectMgr::HandleAgentServeRequest},
      {"SUBSCRIBE_AGENTSERVE", &QVObjectMgr::HandleAgentServeRequest},
      {"UNSUBSCRIBE_AGENTSERVE", &QVObjectMgr::HandleAgentServeRequest},
      {"SEND_RESPONSE", &QVObjectMgr::HandleAgentServeRequest},
      {"SEND_FILE_RESPONSE", &QVObjectMgr::HandleAgentServeRequest},
      {"RESOURCE_UPLOAD_RESPONSE", &QVObjectMgr::HandleAgentServeRequest},
      {"READ_BOARD_BY_ACCESS_TOKEN", &QVObjectMgr::HandleReadBoardByAccessTokenRequest},
      {"UNLOAD_ACCESS_TOKEN_BOARD", &QVObjectMgr::HandleUnloadAccessTokenBoardRequest},
      {"COPY_FILE_FROM_BOARD", &QVObjectMgr::HandleCopyFileAndPagesToBoardRequest},
      {"ANONYMOUS_QUERY_IS_SIGNATURE", &QVObjectMgr::HandleAnonymousQueryIsSignatureRequest},
      {"QUERY_ANONYMOUS_ACTOR", &QVObjectMgr::HandleQueryAnonymousActorRequest},
      {"QUERY_ANONYMOUS_FILE", &QVObjectMgr::HandleQueryAnonymousFileRequest},
      {"GET_MEET_OWNER_USER_CAP", &QVObjectMgr::HandleGetMeetOwnerUserCapRequest},
      {"ANONYMOUS_QUERY_GROUP_BY_TOKEN", &QVObjectMgr::HandleAnonymousQueryGroupByTokenRequest},
      {"QUERY_ANONYMOUS_SELF_USER", &QVObjectMgr::HandleQueryAnonymousSelfUserRequest},
      {"ANONYMOUS_QUERY_BOARD_BY_TOKEN", &QVObjectMgr::HandleAnonymousQueryBoardByTokenRequest},
      {"QUERY_INVITE_INFO_BY_TOKEN", &QVObjectMgr::HandleQueryInviteInfoByTokenRequest},
      {"GET_PERSONAL_ROOM_BY_ALIAS", &QVObjectMgr::HandleGetPersonalRoomByAliasRequest},
      {"CREATE_PERSONAL_ROOM", &QVObjectMgr::HandleCreatePersonalRoomRequest},
      {"SUBSCRIBE_PERSONAL_MEET_ROOM", &QVObjectMgr::HandleSubscribePersonalMeetRoomRequest},
      {"UNSUBSCRIBE_PERSONAL_MEET_ROOM", &QVObjectMgr::HandleUnSubscribePersonalMeetRoomRequest},
      {"CHECK_PERSONAL_ROOM", &QVObjectMgr::HandleCheckPersonalMeetRoomRequest},
      {"IS_BOARD_SUBSCRIBED", &QVObjectMgr::HandleIsBoardSubscribedRequest},
      {"IS_OBJECT_EXISTED", &QVObjectMgr::HandleIsObjectExistedRequest},
      {"QUERY_OBJECT_BY_SEQUENCE", &QVObjectMgr::HandleQueryObjectBySequenceRequest},
      {"RESET_IS_SUSPEND", &QVObjectMgr::HandleResetAPPIsSuspendRequest},
      {"APP_IS_SUSPEND", &QVObjectMgr::HandleGetAPPIsSuspendRequest},
      {"UPLOAD_BOARD_COVER", &QVObjectMgr::HandleUploadBoardCoverRequest},
      {"DUPLICATE_USER_TOKEN", &QVObjectMgr::HandleDuplicateUserTokenRequest},
      {"GET_PASSWORD_RULE", &QVObjectMgr::HandleGetPasswordRuleRequest},
      {"delete_current_meet", &QVObjectMgr::HandleDeleteCurrentMeetRequest},
      {"RESET_MEET_LOG_SEND_STATUS", &QVObjectMgr::HandleMeetLogRequest},
  };
  // Read once and handed to whichever handler is chosen, so handlers need not extract the common
  // fields again.
  const JsonRequestParameters params(request);
  for (const RequestRow& row : kRows) {
    if (row.type == params.type) return (this->*row.handler)(params, request, response);
  }
  // Reached only by types without a row, which the object named by the request has to understand.
  return RouteSdkRequest(params, request, response);
}

// Picks the id to route by, adjusts the item for requests that create something in a folder, then
// lets the found object handle the request and returns its result unchanged. If nothing is found,
// the caller gets a not-found answer rather than silence.
long QVObjectMgr::RouteSdkRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                  JsonValuePtr& response) {
  // CREATE_TEAM with "object_id" B1 is still looked up under m_userId; a type such as CREATE_FILE
  // is looked up under B1.
  const std::string& routing_id = RoutesToUser(params.type) ? m_userId : params.object_id;
  if (TakesParentFolderAsItem(params.type)) {
    const std::string parent = QVJsonUtility::GetDataString(request, "parent_folder_id");
    // Changes the caller's request in place and replaces any "item_id" already there: CREATE_FILE
    // with "parent_folder_id" F1 in its data goes on with "item_id" F1. Without a parent folder
    // the given item stays. This must happen before the object receives the request below.
    if (!parent.empty()) (*request)["item_id"] = parent;
  }
  // The object gets the same request and response, so it is responsible for filling in the answer.
  if (QVObjectPtr object = FindRoutingTarget(routing_id)) return object->HandleSdkRequest(params, request, response);
  QV_LOG_WARN("QVObject not found, id=%s, type=%s", routing_id.c_str(), params.type.c_str());
  QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNotFound, "object not found");
  return QV_RESULT_FAILED;
}

long QVObjectMgr::HandleUnavailableRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response) {
  QV_LOG_ERROR("Unsupported request type, type [%s] in QVObjectMgr", params.type.c_str());
  QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNotFound, "object not found");
  return QV_RESULT_FAILED;
}

// Passes POST_LOG and RESET_MEET_LOG_SEND_STATUS on to the meet log manager. The parsed parameters
// are not passed along, so that manager has to read the type from the request.
long QVObjectMgr::HandleMeetLogRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                       JsonValuePtr& response) {
  QVMeetLogMgr* meet_logs = quorvel::Singleton<QVMeetLogMgr>::Instance();
  // While this manager is being destroyed, nothing is forwarded even if the singleton still
  // exists; the caller still gets a proper failure.
  if (m_bDestroying || !meet_logs) return HandleUnavailableRequest(params, request, response);
  return meet_logs->HandleSdkRequest(request, response);
}

// Serves all agent types in the table, from START_AGENT_SERVE to RESOURCE_UPLOAD_RESPONSE, with
// the same guard as the meet log handler. The agent manager sees only the request and response,
// and must tell the types apart itself.
long QVObjectMgr::HandleAgentServeRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                          JsonValuePtr& response) {
  QVAgentServeMgr* agents = quorvel::Singleton<QVAgentServeMgr>::Instance();
  if (m_bDestroying || !agents) return HandleUnavailableRequest(params, request, response);
  return agents->HandleSdkRequest(request, response);
}

// Makes a board that exists only in this manager, owned by the signed-in user, and returns its id.
// No request is sent from here, so the answer is final. The caller needs the id later for
// DELETE_TEMP_BOARD.
long QVObjectMgr::HandleCreateTempBoardRequest(const JsonRequestParameters& params, JsonValuePtr& /*request*/,
                                               JsonValuePtr& response) {
  auto board = std::make_shared<CQVTempBoard>(m_userId);
  const std::string id = board->GetObjectId();
  // The map keeps the board alive after this method returns; without the entry it would be
  // destroyed with the local pointer. An object already stored under the same id would be
  // replaced.
  m_objects[id] = board;
  (*response)["request_id"] = params.request_id;
  (*response)["code"] = "RESPONSE_SUCCESS";
  (*response)["data"]["id"] = id;
  return QV_RESULT_ANSWERED;
}

// Undoes HandleCreateTempBoardRequest. Both checks come before the erase, so a refused request
// leaves m_objects as it was.
long QVObjectMgr::HandleDeleteTempBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  // Taken from "object_id" inside the request's data, not from the top-level field that most
  // handlers here use through params.object_id.
  const std::string id = QVJsonUtility::GetString(params.data, "object_id");
  if (id.empty()) {
    QV_LOG_ERROR("miss board id");
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty, "miss board id");
    return QV_RESULT_FAILED;
  }
  // Only a local board may go this way: a user, group or server board
  // dropped here would leave its subscriptions and holder behind.
  if (!std::dynamic_pointer_cast<CQVTempBoard>(GetObjectById(id))) {
    QV_LOG_ERROR("no temporary board, id=%s", id.c_str());
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kNotFound, "object not found");
    return QV_RESULT_FAILED;
  }
  // Gives up the manager's own reference; code still holding a shared pointer to the board keeps
  // it alive until it lets go.
  m_objects.erase(id);
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Writes out cached meet logs first, then the changed objects. Only the second step decides the
// answer, so a caller learns nothing about the logs.
long QVObjectMgr::HandleSaveCacheRequest(const JsonRequestParameters& /*params*/, JsonValuePtr& request,
                                         JsonValuePtr& response) {
  QV_LOG_INFO("save changes to disk request");
  // A missing log manager is simply skipped, since the object cache can be saved without it.
  if (QVMeetLogMgr* meet_logs = quorvel::Singleton<QVMeetLogMgr>::Instance()) meet_logs->FlushCachedLogs();
  // Answered like every request: nothing is saved while nobody is signed in.
  if (!m_pPBObjectMgr->SaveAllChangedObjectsToDisk()) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInternal, "cache not saved");
    return QV_RESULT_FAILED;
  }
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Answers from the manager's own record without asking the server. A cached board subscribed while
// offline therefore counts as subscribed, even though no request has gone out for it.
long QVObjectMgr::HandleIsBoardSubscribedRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                 JsonValuePtr& response) {
  (*response)["data"]["is_subscribed"] = IsBoardSubscribed(params.object_id);
  // The data is already in the response at this point, so SetSuccessResponse has to leave existing
  // members alone. The other queries below depend on this too.
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Looks first among the regular objects and only then among the inner boards. An object or item
// that is not found is still a successful answer, with "is_existed" false, so callers must read
// that field and not the result code.
long QVObjectMgr::HandleIsObjectExistedRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  bool existed = false;
  std::string item_type;
  if (QVContainerObjectPtr object = GetObjectById(params.object_id)) {
    // Without an item id the question is about the object itself, and "item_type" stays empty.
    if (params.item_id.empty()) {
      existed = true;
    } else if (QVItemObjectPtr item = object->GetItemObject(params.item_id)) {
      // If the object exists but lacks the item, the answer is false straight away; the inner
      // boards are not searched for the same id.
      existed = true;
      item_type = item->GetClassName();
    }
  } else if (CQVInnerBoardPtr inner = GetInnerBoard(params.object_id)) {
    // An item found in an inner board is reported as existing but without a type, so an empty
    // "item_type" does not mean that the item is absent.
    existed = params.item_id.empty() || inner->GetItemObject(params.item_id) != nullptr;
  }
  (*response)["data"]["is_existed"] = existed;
  (*response)["data"]["item_type"] = item_type;
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Translates an item's sequence number within a board into its id. The checks run first and share
// one failure exit; after that, an item that cannot be found is a success with an empty "item_id".
long QVObjectMgr::HandleQueryObjectBySequenceRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                     JsonValuePtr& response) {
  // This is the kind of item, such as "page", from the request's data; params.type holds the
  // request type itself.
  const std::string type = QVJsonUtility::GetString(params.data, "type");
  const uint64_t sequence = QVJsonUtility::GetUInt64(params.data, "sequence");
  // Stays null as long as nothing is wrong, and otherwise holds the text for both the log and the
  // answer. The detail code starts as invalid property, and only the two lookup failures change
  // it.
  const char* refusal = nullptr;
  int detail_code = QVDetailCode::kInvalidProperty;
  std::shared_ptr<CQVBoard> board;
  // The order matters: the first failing check gives the reason, and the input checks come before
  // any lookup. The last condition also assigns board, so once the chain ends without a refusal,
  // board is not null and the code below can use it freely.
  if (params.object_id.empty()) {
    refusal = "object id is empty";
  } else if (sequence == 0) {
    // 0 is treated as no sequence given, so no item can be asked for under that number.
    refusal = "object sequence is empty";
  } else if (!GetObjectById(params.object_id)) {
    refusal = "object not found";
    detail_code = QVDetailCode::kNotFound;
  } else if (!(board = GetBoardById(params.object_id))) {
    // The object exists, as the check before has shown, but it is no board. Keeping the two cases
    // apart gives the caller the right reason, although the detail code is the same.
    refusal = "not a board object";
    detail_code = QVDetailCode::kNotFound;
  }
  if (refusal) {
    // Answered, not only logged: the core hands this response back to the
    // caller, which would otherwise get one without code or reason.
    QV_LOG_ERROR("%s: %s", refusal, params.object_id.c_str());
    QVJsonUtility::SetFailedResponse(request, response, detail_code, refusal);
    return QV_RESULT_FAILED;
  }
  // Stays empty for a type that matches no branch, so an unknown type looks to the caller like a
  // missing item, not like an error.
  std::string item_id;
  if (type == "feed") {
    CQVFeedPtr feed = board->GetFeed(sequence, "", true);
    const ObjectFeed* record = feed ? feed->GetObjectFeed() : nullptr;
    // A feed can be found and still be marked deleted, or have no record behind it; both are
    // reported as not found. The other branches make no such check here and return the id of
    // whatever the lookup gives.
    if (record && !record->is_deleted()) item_id = feed->GetId();
  } else if (type == "page") {
    item_id = IdOf(board->GetPage(sequence, ""));
  } else if (type == "file") {
    item_id = IdOf(board->GetFile(sequence, ""));
  } else if (type == "folder") {
    item_id = IdOf(board->GetFolder(sequence, ""));
  } else if (type == "todo") {
    item_id = IdOf(board->GetItemObjMgr()->GetTodo(sequence, "", true));
  }
  (*response)["data"]["item_id"] = item_id;
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Stores the flag that HandleGetAPPIsSuspendRequest reads back. While it is set, a new board
// subscription is recorded but fails without being sent.
long QVObjectMgr::HandleResetAPPIsSuspendRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                 JsonValuePtr& response) {
  QV_LOG_INFO("");
  m_bSuspend = QVJsonUtility::GetBool(params.data, "is_suspend");
  // Answered by the result alone: the core returns this response to the
  // caller, so posting it too would answer the request twice.
  if (!response) response = std::make_shared<Json::Value>();
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Reports the flag last set by RESET_IS_SUSPEND. It is returned as "suspend_value" under data and
// properties, not under the "is_suspend" name used to set it, so a caller cannot send the answer's
// data back unchanged.
long QVObjectMgr::HandleGetAPPIsSuspendRequest(const JsonRequestParameters& params, JsonValuePtr& /*request*/,
                                               JsonValuePtr& response) {
  QV_LOG_INFO("");
  // Has to come before the writes below, which go straight through the pointer.
  if (!response) response = std::make_shared<Json::Value>();
  (*response)["request_id"] = params.request_id;
  (*response)["code"] = "RESPONSE_SUCCESS";
  (*response)["data"]["properties"]["suspend_value"] = m_bSuspend;
  return QV_RESULT_ANSWERED;
}
