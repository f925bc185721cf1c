// Looking through a token instead of a membership: binders read through
// their view token and kept as access boards ("access_" + server id), local
// queries on them (signatures, the token's actor and viewer, files),
// invitation tokens resolved to the invited user, and the capabilities of a
// meeting's owner.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVInnerBoard.h"
#include "core/cache/PBObjectMgr.h"
#include "core/file/CQVFile.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUser.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/user/CQVAnonymousUser.h"

namespace {

// Prepended to the server's board id to key an access board among the inner boards, so that board
// "B1" read through a token is held as "access_B1" and its key differs from the plain id.
constexpr const char* kAccessBoardPrefix = "access_";
// Serves group keys and group member keys alike in the group token callback; both are built as
// prefix plus server id.
constexpr const char* kAnonymousPrefix = "anonymous_";

// The record an access board reads, owned by the board itself: it must be
// built before the board part that points at it.
struct AccessBoardRecord {
  // A full copy of the message passed in, so the board's content does not depend on the response
  // it came from staying alive.
  Board record;
};

// The order of the two bases matters: C++ builds bases in the order they are declared and destroys
// them in reverse. With the record first, the pointer given to CQVInnerBoard refers to a finished
// Board and stays valid until the board part is gone. A plain data member would be built only
// after both bases.
class AccessBoard : private AccessBoardRecord, public CQVInnerBoard {
 public:
  AccessBoard(std::string id, const Board& board)
      : AccessBoardRecord{board}, CQVInnerBoard(std::move(id), &record) {}
};

}  // namespace

// Shared first step of the local queries on access boards. It returns 0 with board set, or the
// result of Refuse, with the response already prepared, which callers hand back unchanged. The id
// has to be the prefixed one that the read callback returned as access_board_id, since it is
// matched as it stands against the keys of m_innerBoards.
long QVObjectMgr::FindAccessBoard(const std::string& id, JsonValuePtr& request, JsonValuePtr& response,
                                  CQVInnerBoardPtr& board) {
  if (id.empty()) return Refuse(request, response, QVDetailCode::kBadRequest, "board id expected");
  auto entry = m_innerBoards.find(id);
  if (entry == m_innerBoards.end()) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "no access board matched");
  }
  // An entry can exist and still hold a null board, so a found key is not enough; that case is
  // refused with its own message.
  board = entry->second ? entry->second->GetSharedPtr() : nullptr;
  if (!board) return Refuse(request, response, QVDetailCode::kInvalidProperty, "no access board exists");
  return 0;
}

// Common path of the requests whose only parameter is a token. The caller chooses the request
// type, the parameter name the token travels under, and the tag type for the reply. Callers check
// for an empty token beforehand, as nothing here does.
long QVObjectMgr::SendTokenRequest(JsonValuePtr& request, JsonValuePtr& response, ClientRequestType type,
                                   ClientRequestParameter token_param, const std::string& token,
                                   const char* tag_type) {
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequest(client_request, request, type);
  // The parameter belongs to client_request, as with any protobuf add_ call, so it is filled in
  // place and never freed here.
  ClientParam* param = client_request->add_params();
  param->set_name(token_param);
  param->set_string_value(token);
  CQVResponseTagPtr tag = NewResponseTag(tag_type, QVJsonUtility::GetRequestId(request));
  return SendRegistered(client_request, request, response, tag);
}

long QVObjectMgr::HandleReadBoardByAccessTokenRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                      JsonValuePtr& response) {
  const std::string token = QVJsonUtility::GetString(params.data, "access_token");
  if (token.empty()) return Refuse(request, response, QVDetailCode::kBadRequest, "access token is empty");
  return SendTokenRequest(request, response, BOARD_REQUEST_READ, BOARD_REQUEST_VIEW_TOKEN, token,
                          "READ_BOARD_BY_ACCESS_TOKEN");
}

// Turns the server's board into a local AccessBoard and reports two ids: the server's own and the
// prefixed one. Later queries and the unload request need the prefixed one.
void QVObjectMgr::OnReadBoardByAccessTokenCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                                   CQVResponseTagPtr& /*tag*/, JsonValuePtr& sdk_request,
                                                   JsonValuePtr& sdk_response) {
  // A read given up (a log-out, a time-out) keeps no board: nobody would
  // ever unload it.
  if (!sdk_request) return;
  if (!response->object().has_board()) {
    PostServerFailure(*response, sdk_request, sdk_response);
    return;
  }
  const Board& board = response->object().board();
  const std::string id = kAccessBoardPrefix + board.id();
  // The response is only borrowed here; the constructor copies the board out of it, which lets the
  // new object outlive this callback.
  auto access = std::make_shared<AccessBoard>(id, board);
  access->ReloadContent(false);
  // Only the first view token is taken, even if the board lists several. With none listed, no
  // token is set here and the board is still added.
  if (board.view_tokens_size() > 0) access->SetViewToken(board.view_tokens(0).token());
  // Added before the answer is posted, so a client that uses access_board_id as soon as it arrives
  // finds the board in place.
  AddInnerBoard(access);
  (*sdk_response)["data"]["original_board_id"] = board.id();
  (*sdk_response)["data"]["access_board_id"] = id;
  QVJsonUtility::SetSuccessResponse(sdk_request, sdk_response);
  PostSdkResponse(sdk_response);
}

// Unloading can be repeated: an id that is not held is answered with success too, and only an
// empty id is refused.
long QVObjectMgr::HandleUnloadAccessTokenBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                      JsonValuePtr& response) {
  const std::string id = QVJsonUtility::GetString(params.data, "access_board_id");
  if (id.empty()) return Refuse(request, response, QVDetailCode::kBadRequest, "board id expected");
  // erase returns the number of entries removed, so UnloadObject runs only when this call really
  // took the board out of the map.
  if (m_innerBoards.erase(id) != 0) UnloadObject(id);
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Answered from the board already held, with no server request. A sequence of 0 counts as missing
// and is refused before the board is looked up.
long QVObjectMgr::HandleAnonymousQueryIsSignatureRequest(const JsonRequestParameters& params,
                                                         JsonValuePtr& request, JsonValuePtr& response) {
  const std::string id = QVJsonUtility::GetString(params.data, "access_board_id");
  const uint64_t sequence = QVJsonUtility::GetUInt64(params.data, "sequence");
  if (id.empty() || sequence == 0) {
    return Refuse(request, response, QVDetailCode::kBadRequest, "board id or sequence expected");
  }
  CQVInnerBoardPtr board;
  if (const long refused = FindAccessBoard(id, request, response, board)) return refused;
  // The board must carry both a server id and at least one view token in its content; being
  // present in the map is not sufficient.
  if (!board->GetContent().has_id() || board->GetContent().view_tokens_size() == 0) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "no access board id or view token exists");
  }
  Json::Value& data = (*response)["data"];
  // Finding no signature is a valid answer, not a failure: is_signature is then false and
  // signature_id is left out, so clients should read the flag first.
  CQVBoardSignaturePtr signature = board->GetSignature(sequence);
  data["is_signature"] = signature != nullptr;
  if (signature) data["signature_id"] = signature->GetId();
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

long QVObjectMgr::HandleQueryAnonymousActorRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                   JsonValuePtr& response) {
  CQVInnerBoardPtr board;
  const std::string id = QVJsonUtility::GetString(params.data, "access_board_id");
  if (const long refused = FindAccessBoard(id, request, response, board)) return refused;
  // A board without an actor still gives success, with an empty actor_id. The self user query
  // below differs: it refuses when there is no user.
  CQVBoardUserPtr actor = board->GetAnonymousActor();
  (*response)["data"]["actor_id"] = actor ? actor->GetId() : std::string();
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

long QVObjectMgr::HandleQueryAnonymousSelfUserRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                      JsonValuePtr& response) {
  CQVInnerBoardPtr board;
  const std::string id = QVJsonUtility::GetString(params.data, "access_board_id");
  if (const long refused = FindAccessBoard(id, request, response, board)) return refused;
  CQVAnonymousUserPtr user = board->GetAnonymousUser();
  if (!user) return Refuse(request, response, QVDetailCode::kInvalidProperty, "cannot get anonymous user");
  (*response)["data"]["self_user_id"] = user->GetObjectId();
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Accepts ordinary boards as well as access boards. The file may be named by its sequence, its
// client UUID or both; the request is refused only when the sequence is 0 and the UUID is empty.
long QVObjectMgr::HandleQueryAnonymousFileRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                  JsonValuePtr& response) {
  const std::string board_id = QVJsonUtility::GetString(params.data, "board_id");
  const uint64_t sequence = QVJsonUtility::GetUInt64(params.data, "file_sequence");
  const std::string client_uuid = QVJsonUtility::GetString(params.data, "file_clientUuid");
  if (board_id.empty() || (sequence == 0 && client_uuid.empty())) {
    return Refuse(request, response, QVDetailCode::kBadRequest, "board id or file expected");
  }
  // The ordinary boards are asked first and the inner boards only when that finds nothing, so an
  // ordinary board wins if both know the id.
  std::shared_ptr<CQVBoard> board = GetBoardById(board_id);
  if (!board) board = GetInnerBoard(board_id);
  if (!board) return Refuse(request, response, QVDetailCode::kInvalidProperty, "no board existed");
  // A board qualifies either by being subscribed or by holding a view token. For example,
  // "access_B1" with a token passes without an entry in m_subscribedBoards, while an ordinary
  // board with neither is refused.
  if (!m_subscribedBoards.count(board_id) && !board->HasViewToken()) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "not access board need subscribe board first");
  }
  CQVFilePtr file = board->GetFile(sequence, client_uuid);
  if (!file) return Refuse(request, response, QVDetailCode::kNotFound, "cannot find the file");
  (*response)["data"]["file_id"] = file->GetId();
  QVJsonUtility::SetSuccessResponse(request, response);
  return QV_RESULT_ANSWERED;
}

// Reads the meeting's board by session key rather than by token, so it builds its request from an
// ActionObject instead of using SendTokenRequest. An empty key is refused as forbidden, not as a
// bad request.
long QVObjectMgr::HandleGetMeetOwnerUserCapRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                   JsonValuePtr& response) {
  const std::string session_key = QVJsonUtility::GetString(params.data, "session_key");
  if (session_key.empty()) return Refuse(request, response, QVDetailCode::kForbidden, "session key is empty");
  ActionObject session;
  session.set_session_key(session_key);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithSession(client_request, request, BOARD_REQUEST_READ, session);
  CQVResponseTagPtr tag = NewResponseTag("GET_MEET_OWNER_USER_CAP", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

// Searches the users of the returned board for its owner and answers with that user's capabilities
// under "user_cap".
void QVObjectMgr::OnGetMeetOwnerUserCapCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                                CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                                JsonValuePtr& sdk_response) {
  if (!sdk_request) return;
  // Points into the response instead of copying, which holds because it is used only within this
  // call. It stays null when no user qualifies.
  const BoardUser* owner = nullptr;
  for (const BoardUser& user : response->object().board().users()) {
    // Deleted entries remain in the list with a flag, so a former owner has to be skipped; the
    // first live owner ends the search.
    if (!user.is_deleted() && user.type() == BOARD_OWNER) {
      owner = &user;
      break;
    }
  }
  if (owner) {
    QVJsonUtility::SetUserCapResponse(sdk_request, sdk_response, owner->user().cap(), "user_cap");
  } else {
    QVJsonUtility::SetFailedResponse(sdk_request, sdk_response, QVDetailCode::kInvalidProperty, "no found owner");
  }
  PostSdkResponse(sdk_response);
  // Runs after the answer is posted, whether an owner was found or not, and takes the request id
  // from the tag.
  RemoveSdkRequest(tag->request_id);
}

// Reached directly or through the invite info query with kind 2. It sends BOARD_REQUEST_VIEW,
// where the access board read sends BOARD_REQUEST_READ with the same token parameter.
long QVObjectMgr::HandleAnonymousQueryBoardByTokenRequest(const JsonRequestParameters& params,
                                                          JsonValuePtr& request, JsonValuePtr& response) {
  const std::string token = QVJsonUtility::GetString(params.data, "token");
  if (token.empty()) return Refuse(request, response, QVDetailCode::kBadRequest, "param token not exist");
  return SendTokenRequest(request, response, BOARD_REQUEST_VIEW, BOARD_REQUEST_VIEW_TOKEN, token,
                          "ANONYMOUS_QUERY_BOARD_BY_TOKEN");
}

// Chooses the query by kind: 1 looks up a group, 2 a board and 3 a contact invitation. The first
// two are passed on with the same params, from which those handlers read "token" again.
long QVObjectMgr::HandleQueryInviteInfoByTokenRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                      JsonValuePtr& response) {
  const std::string token = QVJsonUtility::GetString(params.data, "token");
  // A missing kind becomes -1, which falls outside 1 to 3 and is refused below like any other
  // unknown value.
  const int32_t kind = QVJsonUtility::HasMember(params.data, "QUERY_INVITE_ACTION_TYPE")
                           ? QVJsonUtility::GetInt(params.data, "QUERY_INVITE_ACTION_TYPE")
                           : -1;
  // Checked ahead of the kind, so a request with neither is reported as lacking its token.
  if (token.empty()) return Refuse(request, response, QVDetailCode::kBadRequest, "param token not exist");
  // 0 names none of the three queries either: refused like an unknown kind.
  if (kind < 1 || kind > 3) return Refuse(request, response, QVDetailCode::kInvalidProperty, "no type avaliable");
  if (kind == 2) return HandleAnonymousQueryBoardByTokenRequest(params, request, response);
  if (kind == 1) return HandleAnonymousQueryGroupByTokenRequest(params, request, response);
  // Only kind 3 can get this far, as the range check and the two branches above have dealt with
  // the rest.
  return SendTokenRequest(request, response, USER_REQUEST_CONTACT_INVITE, USER_REQUEST_CONTACT_INVITE_TOKEN, token,
                          "QUERY_INVITE_INFO_BY_TOKEN");
}

// Common ending of the board and contact invitation callbacks. A null invited means that no
// pending invitation was found, and a null board_id leaves that field out of the answer.
void QVObjectMgr::PostInvitedUser(const User* invited, const std::string* board_id, JsonValuePtr& sdk_request,
                                  JsonValuePtr& sdk_response) {
  if (!sdk_request) return;
  // Either an id or an email is enough to identify the user. Someone known only by email is
  // reported with an empty invited_user_id.
  if (!invited || (invited->id().empty() && invited->email().empty())) {
    PostFailedResponse(sdk_request, sdk_response, QVDetailCode::kNotFound, "not find invited user");
    return;
  }
  Json::Value& data = (*sdk_response)["data"];
  data["invited_user_id"] = invited->id();
  data["invited_user_email"] = invited->email();
  if (board_id) data["board_id"] = *board_id;
  QVJsonUtility::SetSuccessResponse(sdk_request, sdk_response);
  PostSdkResponse(sdk_response);
}

void QVObjectMgr::OnAnonymousQueryBoardByTokenCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                                       CQVResponseTagPtr& /*tag*/, JsonValuePtr& sdk_request,
                                                       JsonValuePtr& sdk_response) {
  if (!response->object().has_board()) {
    PostServerFailure(*response, sdk_request, sdk_response);
    return;
  }
  const Board& board = response->object().board();
  const User* invited = nullptr;
  for (const BoardUser& user : board.users()) {
    // Takes the first user who is still in the invited state; members in another state and deleted
    // entries are passed over.
    if (!user.is_deleted() && user.status() == BOARD_INVITED) {
      invited = &user.user();
      break;
    }
  }
  // Both pointers refer to data inside the response, which works because PostInvitedUser copies
  // the values into the JSON before it returns.
  PostInvitedUser(invited, &board.id(), sdk_request, sdk_response);
}

// Here the invitation sits among the contacts of the returned user, so the invited person is the
// contact's user and not the user the response describes.
void QVObjectMgr::OnQueryInviteInfoByTokenCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                                   CQVResponseTagPtr& /*tag*/, JsonValuePtr& sdk_request,
                                                   JsonValuePtr& sdk_response) {
  if (!response->object().has_user()) {
    PostServerFailure(*response, sdk_request, sdk_response);
    return;
  }
  const User* invited = nullptr;
  for (const UserContact& contact : response->object().user().contacts()) {
    if (!contact.is_deleted() && contact.status() == CONTACT_INVITED) {
      invited = &contact.user();
      break;
    }
  }
  PostInvitedUser(invited, nullptr, sdk_request, sdk_response);
}

long QVObjectMgr::HandleAnonymousQueryGroupByTokenRequest(const JsonRequestParameters& params,
                                                          JsonValuePtr& request, JsonValuePtr& response) {
  const std::string token = QVJsonUtility::GetString(params.data, "token");
  if (token.empty()) return Refuse(request, response, QVDetailCode::kBadRequest, "param token not exist");
  return SendTokenRequest(request, response, GROUP_REQUEST_VIEW_INVITATION, GROUP_REQUEST_INVITE_TOKEN, token,
                          "ANONYMOUS_QUERY_GROUP_BY_TOKEN");
}

// Keeps the group and its first member as local objects under prefixed keys. Group "G7" whose
// first member is user "U3" is answered as group_id "anonymous_G7" and group_user_id
// "anonymous_U3".
void QVObjectMgr::OnAnonymousQueryGroupByTokenCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                                       CQVResponseTagPtr& /*tag*/, JsonValuePtr& sdk_request,
                                                       JsonValuePtr& sdk_response) {
  // A query given up (a log-out, a time-out) keeps no group: it would be
  // cached in the next user's folder.
  if (!sdk_request) return;
  if (!response->object().has_group()) {
    PostServerFailure(*response, sdk_request, sdk_response);
    return;
  }
  const Group& record = response->object().group();
  const std::string key = kAnonymousPrefix + record.id();
  // A group already held under this key is reused as it is; the record just received does not
  // update it.
  std::shared_ptr<CQVGroup> group = GetGroupById(key);
  if (!group) {
    // The record has to be stored first, because CQVGroup is built on the object that the second
    // lookup returns. One already stored under the key is kept, not overwritten.
    if (!m_pPBObjectMgr->GetPBObjectByKey(key)) m_pPBObjectMgr->FullObjectUpdate(key, response->object());
    group = std::make_shared<CQVGroup>(m_pPBObjectMgr->GetPBObjectByKey(key));
    AddObject(key, group);
  }
  std::string member_id;
  // Only the first member is considered. If the group lists none, the answer still succeeds, with
  // an empty group_user_id.
  if (record.members_size() > 0) {
    member_id = kAnonymousPrefix + record.members(0).user().id();
    // The cast gives null both for a missing item and for one of another type; in either case a
    // new group user is saved under the id. Repeating the query therefore does not build the
    // member again.
    if (!std::dynamic_pointer_cast<CQVGroupUser>(group->GetItemObject(member_id))) {
      group->SaveItemObject(std::make_shared<CQVGroupUser>(group, record.members(0)), member_id);
    }
  }
  (*sdk_response)["data"]["group_id"] = key;
  (*sdk_response)["data"]["group_user_id"] = member_id;
  QVJsonUtility::SetSuccessResponse(sdk_request, sdk_response);
  PostSdkResponse(sdk_response);
}
