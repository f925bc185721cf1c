// Content sent to binders the model layer has not opened: a cover picture,
// an uploaded file, a comment, and a file or page copied out of an access
// board into another binder.
#include <sys/stat.h>

#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardMessage.h"
#include "core/board/CQVInnerBoard.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/page/CQVPage.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/util/CCacheUtil.h"

namespace {

// A value of "data" as text: strings as they are, numbers and booleans as
// their text, anything else empty.
std::string DataText(const JsonValuePtr& data, const char* name) {
  // Missing data, data that isn't an object and an absent member all come back as an empty string,
  // so callers need only one emptiness test. The isObject test has to come before isMember, which
  // JsonCpp allows only on objects and null.
  if (!data || !data->isObject() || !data->isMember(name)) return std::string();
  const Json::Value& value = (*data)[name];
  if (value.isString()) return value.asString();
  // A number or boolean counts as given text: 42 becomes "42" and 0 becomes "0", which isn't empty
  // and so passes the callers' checks. Null, arrays and objects fall through to the empty string.
  if (value.isBool() || value.isNumeric()) return value.asString();
  return std::string();
}

}  // namespace

// Describes the upload as a board holding just its id and one new resource, so the binder needn't
// be loaded. The path is used as it comes; both callers have already turned it into a local path
// where a resource manager was there to do so.
long QVObjectMgr::SendResourceUpload(JsonValuePtr& request, JsonValuePtr& response, const std::string& board_id,
                                     const std::string& name, const std::string& path, const char* kind,
                                     const char* tag_type) {
  // Callers tolerate a missing manager while they resolve the path, and the request is refused
  // here instead, before anything is registered.
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  if (!resources) return Refuse(request, response, QVDetailCode::kInternal, "no resource manager");
  Board board;
  board.set_id(board_id);
  BoardResource* resource = board.add_resources();
  // Read once, so that a new resource has equal creation and update times.
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  resource->set_name(name);
  resource->set_path(path);
  resource->set_client_uuid(CCacheUtil::NewUUIDString());
  resource->set_created_time(now);
  resource->set_updated_time(now);
  ClientParam param;
  param.set_name(RESOURCE_REQUEST_RESOURCE_TYPE);
  param.set_string_value(kind);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoardAndParams(client_request, request, BOARD_REQUEST_UPLOAD_RESOURCE, board,
                                                       {param});
  CQVResponseTagPtr tag = NewResponseTag(tag_type, QVJsonUtility::GetRequestId(request));
  tag->SetVariant("id", CQVVariant(board_id));
  // The lambda captures by reference, which holds because StartOwnUpload calls it before returning
  // and doesn't keep it. If the start were ever deferred, resources and client_request would have
  // to be captured by value.
  return StartOwnUpload(request, response, tag, [&](CQVResponseTagPtr& started) {
    return resources->UploadBoardResource(started, client_request, weak_from_this());
  });
}

// Runs an upload whose answer comes through OnUploadAnswered. The caller passes the actual start
// as a function, while registering the request, the pending answer and the clean-up after a
// refusal are handled here.
long QVObjectMgr::StartOwnUpload(JsonValuePtr& request, JsonValuePtr& response, CQVResponseTagPtr tag,
                                 const std::function<long(CQVResponseTagPtr& tag)>& start) {
  // Registered before the start, because OnUploadAnswered drops an answer whose request it can't
  // find; an answer arriving while start still runs would otherwise be lost.
  AddSdkRequest(request);
  QVJsonUtility::SetPendingResponse(request, response);
  // Only QV_RESULT_PENDING means that an answer will follow. Any other result is treated as a
  // refusal, whatever its value.
  if (start(tag) == QV_RESULT_PENDING) return QV_RESULT_PENDING;
  // Refused: nothing will report on it.
  RemoveSdkRequest(tag->request_id);
  // Replaces the pending answer written above, so the caller gets one final failure and waits for
  // nothing.
  QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty, "upload refused");
  return QV_RESULT_FAILED;
}

// Checks go from cheap to costly: the board id, then a loaded object, then the file. A loaded
// object gets the request unchanged, so the path and file checks below apply only to binders that
// aren't loaded.
long QVObjectMgr::HandleUploadBoardCoverRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                JsonValuePtr& response) {
  const std::string cover_path = QVJsonUtility::GetString(params.data, "cover_path");
  std::string cover_name = QVJsonUtility::GetString(params.data, "cover_name");
  const std::string& board_id = params.object_id;
  if (board_id.empty()) return Refuse(request, response, QVDetailCode::kInvalidProperty, "empty object_id");
  // A loaded object answers for itself: a loaded board sets its cover.
  if (QVContainerObjectPtr loaded = GetObjectById(board_id)) {
    return loaded->HandleSdkRequest(params, request, response);
  }
  if (cover_path.empty()) return Refuse(request, response, QVDetailCode::kInvalidProperty, "no cover path found");
  struct stat status;
  // The path is tested as the request gave it, before the resource manager maps it to a local one.
  // Any stat failure refuses the request, a directory that can't be searched as much as a missing
  // file.
  if (stat(cover_path.c_str(), &status) != 0) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "the cover file isn't exist");
  }
  // The default name comes from the requested path, not from the mapped local path, which may end
  // in a different file name.
  if (cover_name.empty()) cover_name = CCacheUtil::GetFileName(cover_path);
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  const std::string local_path = resources ? resources->GetLocalFilePath(cover_path) : cover_path;
  // The local path is noted for the board before the upload starts, so the entry doesn't wait for
  // the server's answer.
  if (QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Instance()) {
    offline->SetLocalResourcePath(board_id, local_path);
  }
  return SendResourceUpload(request, response, board_id, cover_name, local_path, "cover", "UPLOAD_BOARD_COVER");
}

// Unlike the cover upload, this takes the board id from the data, never passes the request to a
// loaded object and doesn't test whether the file exists. All three values are required; no file
// name is derived from the path.
long QVObjectMgr::HandleCommonUploadFileToBoard(const JsonRequestParameters& params, JsonValuePtr& request,
                                                JsonValuePtr& response) {
  QV_LOG_INFO("HandleCommonUploadFileToBoard start");
  const std::string board_id = QVJsonUtility::GetString(params.data, "board_id");
  const std::string file_name = QVJsonUtility::GetString(params.data, "file_name");
  const std::string file_path = QVJsonUtility::GetString(params.data, "file_path");
  if (board_id.empty() || file_name.empty() || file_path.empty()) {
    return Refuse(request, response, QVDetailCode::kBadRequest, "request parameters error");
  }
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  const std::string local_path = resources ? resources->GetLocalFilePath(file_path) : file_path;
  return SendResourceUpload(request, response, board_id, file_name, local_path, "COMMON_UPLOAD",
                            "COMMON_UPLOAD_FILE_TO_BOARD");
}

void QVObjectMgr::OnCommonuploadFileToBoardCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                                    CQVResponseTagPtr& tag) {
  QV_LOG_INFO("test common upload file to board callback request id is %s", tag->request_id.c_str());
  OnUploadAnswered(response, tag);
}

// Ends what StartOwnUpload began: finds the request by the tag's id, unregisters it and posts
// exactly one answer. The local shared pointer keeps the request alive after its removal, since
// the answer is still built from it.
void QVObjectMgr::OnUploadAnswered(const ClientResponsePtr& response, const CQVResponseTagPtr& tag) {
  JsonValuePtr sdk_request = FindSdkRequestById(tag->request_id);
  // Nobody waits under this id any more, for instance because an earlier answer already removed
  // the request, so nothing is posted.
  if (!sdk_request) return;
  auto answer = std::make_shared<Json::Value>();
  RemoveSdkRequest(tag->request_id);
  // A null response counts as a failure too: it is reported as kInternal with an empty message,
  // while a real one passes on its own code and text.
  if (response && response->code() == RESPONSE_SUCCESS) {
    QVJsonUtility::SetSuccessResponse(sdk_request, answer);
  } else {
    // The code, not a detail code: what the resource manager fills in.
    QVJsonUtility::SetFailedResponse(sdk_request, answer,
                                     response ? static_cast<int>(response->code()) : QVDetailCode::kInternal,
                                     response ? response->message() : std::string());
  }
  PostSdkResponse(answer);
}

// Tests the board id before the text and reads it through DataText, so a numeric to_board_id is
// accepted. Its refusals all use kBadRequest, whereas HandleCreateCommentToBoardRequest reports a
// missing board as kInvalidProperty.
long QVObjectMgr::HandleCreateInstantCommentRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                    JsonValuePtr& response) {
  if (!params.data || params.data->isNull()) {
    return Refuse(request, response, QVDetailCode::kBadRequest, "can't find data");
  }
  const std::string board_id = DataText(params.data, "to_board_id");
  if (board_id.empty()) return Refuse(request, response, QVDetailCode::kBadRequest, "to_board_id field");
  // One of the two is enough: a comment may carry plain text, rich text or both.
  if (DataText(params.data, "text").empty() && DataText(params.data, "rich_text").empty()) {
    return Refuse(request, response, QVDetailCode::kBadRequest, "text field");
  }
  return SendBoardComment(params, board_id, request, response);
}

// Tests the text before the board id, so a request lacking both is refused for its text with
// kBadRequest and not for its board.
long QVObjectMgr::HandleCreateCommentToBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                    JsonValuePtr& response) {
  if (!params.data || params.data->isNull()) {
    return Refuse(request, response, QVDetailCode::kBadRequest, "can't find data");
  }
  if (DataText(params.data, "text").empty() && DataText(params.data, "rich_text").empty()) {
    return Refuse(request, response, QVDetailCode::kBadRequest, "text field data");
  }
  const std::string board_id = QVJsonUtility::GetString(params.data, "to_board_id");
  if (board_id.empty()) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "no destination board id found in parameter");
  }
  return SendBoardComment(params, board_id, request, response);
}

// Expects a board id and at least one kind of text, which both handlers check first. The comment
// travels inside a board that has only its id, so no loaded binder is needed.
long QVObjectMgr::SendBoardComment(const JsonRequestParameters& params, const std::string& board_id,
                                   JsonValuePtr& request, JsonValuePtr& response) {
  const std::string text = DataText(params.data, "text");
  const std::string rich_text = DataText(params.data, "rich_text");
  Board board;
  board.set_id(board_id);
  BoardComment* comment = board.add_comments();
  // An empty text stays unset instead of being sent as an empty string, and the rich text format
  // is set only together with rich text.
  if (!text.empty()) comment->set_text(text);
  if (!rich_text.empty()) {
    comment->set_rich_text(rich_text);
    comment->set_rich_text_format(TEXT_FORMAT_BBCODE);
  }
  // The request id doubles as the comment's client uuid, which lets the requester recognise its
  // own comment. A fresh uuid is made only when the request has no id.
  comment->set_client_uuid(params.request_id.empty() ? CCacheUtil::NewUUIDString() : params.request_id);
  comment->set_created_time(CCacheUtil::GetCurrentTimeMillis());
  std::vector<ClientParam> client_params;
  // The parameter has a name and no value: its presence alone asks for no push notification.
  if (QVJsonUtility::GetBool(params.options, "silent")) {
    client_params.emplace_back().set_name(BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  }
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoardAndParams(client_request, request, BOARD_REQUEST_CREATE_COMMENT, board,
                                                       client_params);
  // The tag takes the request's own type, so the two commands that share this method remain
  // distinguishable when their answers arrive.
  CQVResponseTagPtr tag = NewResponseTag(params.type.c_str(), params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

// Names the source entry by sequence, client uuid or both, and looks it up in the access board.
// The request then carries two boards: the target by its id, and the source, inside a user, with
// just enough structure to point at the entry.
long QVObjectMgr::HandleCopyFileAndPagesToBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                       JsonValuePtr& response) {
  const JsonValuePtr& data = params.data;
  const std::string access_board_id = QVJsonUtility::GetString(data, "access_board_id");
  const std::string new_board_id = QVJsonUtility::GetString(data, "new_board_id");
  const std::string token = QVJsonUtility::GetString(data, "access_token");
  const uint64_t sequence = QVJsonUtility::GetUInt64(data, "sequence");
  const std::string client_uuid = QVJsonUtility::GetString(data, "client_uuid");
  // Sequence 0 means that none was given. Sequence 0 with client_uuid "abc" passes, as does
  // sequence 7 without a uuid; only the lack of both is refused.
  if (sequence == 0 && client_uuid.empty()) {
    return Refuse(request, response, QVDetailCode::kBadRequest, "sequence & clientuuid expected");
  }
  if (access_board_id.empty() || new_board_id.empty() || token.empty()) {
    return Refuse(request, response, QVDetailCode::kBadRequest,
                  "board id || access token || sequence & clientuuid expected");
  }
  CQVInnerBoardPtr access;
  // A nonzero result means that the request has already been refused, so it is returned as it is.
  // Past this line access is used without a further check.
  if (const long refused = FindAccessBoard(access_board_id, request, response, access)) return refused;
  const Board& content = access->GetContent();
  if (!content.has_id() || content.view_tokens_size() == 0) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "no access board id or view token exists");
  }
  // Pages are looked up by sequence alone, so a request with only a client uuid can find a file
  // but no page. The file is looked up in either case, and both may be found.
  CQVPagePtr page = sequence != 0 ? access->GetPage(sequence, "") : nullptr;
  CQVFilePtr file = access->GetFile(sequence, client_uuid);
  if (!page && !file) return Refuse(request, response, QVDetailCode::kInvalidProperty, "no file or page exists");
  User user;
  Board* source = user.add_boards()->mutable_board();
  source->set_id(content.id());
  // A generic lambda, because pages, page groups and folder files are different message types with
  // the same two setters. It copies only the identifiers the request gave, leaving the other one
  // unset.
  auto identify = [&](auto* entry) {
    if (sequence != 0) entry->set_sequence(sequence);
    if (!client_uuid.empty()) entry->set_client_uuid(client_uuid);
  };
  // Entries are named only under a view token of the access board that is not deleted and equals
  // the token in the request.
  for (const BoardViewToken& view_token : content.view_tokens()) {
    if (view_token.is_deleted() || view_token.token() != token) continue;
    if (page) identify(source->add_pages());
    if (!file) continue;
    // A file without a parent folder lies at the top of the board and is named as a page group;
    // one inside a folder has to be named within its folder path.
    if (!file->GetParent()) {
      identify(source->add_page_groups());
      continue;
    }
    // The folders from the outermost down to the file's own.
    BoardFolder* innermost = nullptr;
    // The folders are built into source, which owns them; innermost only points at the last one.
    // If it stays null there is no folder to put the file in, and none is named.
    CQVBoardMessage::BuildFolderPath(file->GetParent(), &innermost, source);
    if (innermost) identify(innermost->add_files());
  }
  Board target;
  target.set_id(new_board_id);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoardAndUser(client_request, request, BOARD_REQUEST_COPY_PAGE_GROUP, target,
                                                     user);
  // The token goes along as a request parameter as well, since the source board built above
  // contains identifiers only.
  ClientParam* param = client_request->add_params();
  param->set_name(BOARD_REQUEST_VIEW_TOKEN);
  param->set_string_value(token);
  CQVResponseTagPtr tag = NewResponseTag("COPY_FILE_FROM_BOARD", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

void QVObjectMgr::OnCopyFileFromBoardCallback(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                              CQVResponseTagPtr& /*tag*/, JsonValuePtr& sdk_request,
                                              JsonValuePtr& sdk_response) {
  if (!sdk_request) return;
  // Taking the reference before the has_board test works because a protobuf getter returns a
  // default instance for an unset field. The values are read only once the test has passed.
  const Board& board = response->object().board();
  if (!response->object().has_board()) {
    PostServerFailure(*response, sdk_request, sdk_response);
    return;
  }
  Json::Value& data = (*sdk_response)["data"];
  // Only the first page group is reported. An answer with a board but no page groups is still a
  // success, with sequence 0 and an empty uuid.
  const bool has_file = board.page_groups_size() > 0;
  data["file_sequence"] = Json::UInt64(has_file ? board.page_groups(0).sequence() : 0);
  data["file_clientUuid"] = has_file ? board.page_groups(0).client_uuid() : std::string();
  QVJsonUtility::SetSuccessResponse(sdk_request, sdk_response);
  PostSdkResponse(sdk_response);
}
