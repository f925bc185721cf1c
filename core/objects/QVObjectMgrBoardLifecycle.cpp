// Binders that need no loaded object: created, copied, deleted or left,
// invitations accepted or declined; and the answer naming a new binder.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/util/CCacheUtil.h"

namespace {

// Refuses with an answer text other than the logged one.
long RefuseLogged(const JsonValuePtr& request, const JsonValuePtr& response, int detail_code, const char* log,
                  const char* description) {
  // The log text is passed as an argument and not as the format, so a percent sign in it is
  // printed as it stands. For a missing board, "empty board id" is logged while the requester
  // reads "board id required".
  QV_LOG_ERROR("%s", log);
  return QVObjectMgr::Refuse(request, response, detail_code, description, false);
}

}  // namespace

// Describes the new binder without an id, which doesn't exist yet; it is identified by a client
// uuid made here. An absent name isn't refused.
long QVObjectMgr::HandleCreateBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response) {
  const JsonValuePtr& data = params.data;
  Board board;
  board.set_client_uuid(CCacheUtil::NewUUIDString());
  board.set_name(QVJsonUtility::GetString(data, "name"));
  // False and absent are the same for is_team and is_note: the field is sent only when true. For
  // is_restricted they differ, as an explicit false is sent and only an absent member leaves the
  // field unset.
  if (QVJsonUtility::GetBool(data, "is_team")) board.set_is_team(true);
  if (QVJsonUtility::GetBool(data, "is_note")) board.set_isnote(true);
  if (QVJsonUtility::HasMember(data, "is_restricted")) {
    board.set_is_restricted(QVJsonUtility::GetBool(data, "is_restricted"));
  }
  for (const auto& [key, value] : QVJsonUtility::GetTags(data)) {
    BoardTag* tag = board.add_tags();
    tag->set_name(key);
    tag->set_string_value(value);
  }
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoard(client_request, request, BOARD_REQUEST_CREATE, board);
  CQVResponseTagPtr tag = NewResponseTag("CREATE_BOARD", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

// Takes the board id from object_id within the data, not from params.object_id as the cover upload
// does. The id is tested before the login, so a request failing both is refused for its id.
long QVObjectMgr::HandleDeleteBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response) {
  const std::string board_id = QVJsonUtility::GetString(params.data, "object_id");
  if (board_id.empty()) {
    return RefuseLogged(request, response, QVDetailCode::kInvalidProperty, "empty board id", "board id required");
  }
  // No request is built without a user: this ends as kNotFound, not as a wrong property.
  if (!m_pUser) {
    return RefuseLogged(request, response, QVDetailCode::kNotFound, "user not logged in", "user not logged in");
  }
  return SendBoardRemoval(board_id, params, request, response, "DELETE_BOARD");
}

// Accepting and declining differ only in the request type and the tag, so both share the id check
// and the optional silent parameter. A change here affects both commands.
long QVObjectMgr::SendBoardMembership(const JsonRequestParameters& params, JsonValuePtr& request,
                                      JsonValuePtr& response, ClientRequestType type, const char* tag_type) {
  const std::string board_id = QVJsonUtility::GetString(params.data, "id");
  if (board_id.empty()) {
    return RefuseLogged(request, response, QVDetailCode::kInvalidProperty, "empty board id", "board id required");
  }
  Board board;
  board.set_id(board_id);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoard(client_request, request, type, board);
  // As with comments, the parameter has a name only; it is added to the finished request because
  // this builder takes no parameter list.
  if (QVJsonUtility::GetBool(params.options, "silent")) {
    client_request->add_params()->set_name(BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  }
  CQVResponseTagPtr tag = NewResponseTag(tag_type, params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

long QVObjectMgr::HandleAcceptBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response) {
  return SendBoardMembership(params, request, response, BOARD_REQUEST_JOIN, "ACCEPT_BOARD");
}

// Declining has no request type of its own: it is sent as leaving the board, and only the tag type
// tells it apart in the answer.
long QVObjectMgr::HandleDeclineBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                            JsonValuePtr& response) {
  return SendBoardMembership(params, request, response, BOARD_REQUEST_LEAVE, "DECLINE_BOARD");
}

// Two messages describe the copy: a board with the new name and a fresh client uuid, and a user
// whose one board entry holds the id of the source. Mixing them up would swap source and copy.
long QVObjectMgr::HandleDuplicateBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                              JsonValuePtr& response) {
  const std::string board_id = QVJsonUtility::GetString(params.data, "id");
  const std::string name = QVJsonUtility::GetString(params.data, "name");
  if (board_id.empty()) {
    return RefuseLogged(request, response, QVDetailCode::kInvalidProperty, "empty board id", "board id required");
  }
  if (name.empty()) {
    return RefuseLogged(request, response, QVDetailCode::kInvalidProperty, "empty new board name",
                  "new board name required");
  }
  Board copy;
  copy.set_name(name);
  copy.set_client_uuid(CCacheUtil::NewUUIDString());
  User user;
  user.add_boards()->mutable_board()->set_id(board_id);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoardAndUser(client_request, request, BOARD_REQUEST_DUPLICATE, copy, user);
  CQVResponseTagPtr tag = NewResponseTag("DUPLICATE_BOARD", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

// Fills in the prepared answer by hand, taking the request id from the tag. The binder's data is
// added first, and nothing is posted if either the request or its answer is missing.
void QVObjectMgr::OnCreateBoardCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                        CQVResponseTagPtr& tag, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response) {
  QV_LOG_INFO("create board callback");
  if (!sdk_request || !sdk_response) return;
  SetNewBoardData((*sdk_response)["data"], response->object().board().id());
  (*sdk_response)["request_id"] = tag->request_id;
  (*sdk_response)["code"] = "RESPONSE_SUCCESS";
  PostSdkResponse(sdk_response);
}

// Gives one of two shapes. With an entry in the user's list, "id" is that entry's id and
// "board_id" the binder's; without one, "id" is the binder's id and "board_id" is absent. Readers
// must therefore not take "id" for a board id when "board_id" is there.
void QVObjectMgr::SetNewBoardData(Json::Value& data, const std::string& board_id) {
  // Without a user the lookup is skipped, and the answer falls back to the plain board id.
  CQVUserBoardPtr entry = m_pUser ? m_pUser->GetUserBoardByBoardId(board_id, false) : nullptr;
  if (entry) {
    data["id"] = entry->GetId();
    data["board_id"] = entry->GetInnerBoardId();
  } else {
    data["id"] = board_id;
  }
}
