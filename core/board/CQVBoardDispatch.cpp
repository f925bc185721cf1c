// The board's request dispatch and its own small request handlers: the feed
// page, the signature documents made from a file and deleted again.
#include <limits>
#include <string>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardMessage.h"
#include "core/board/CQVNamedRecord.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVTodo.h"

namespace {

// Routes a board request to whatever serves it, and handles a few requests itself.
// HandleSdkRequest first lets HandleBeforeItem take the types that must not go through the plain
// item lookup, then hands a request with an item id to that item, and otherwise goes by its own
// type table. The feed page is answered at once from the item manager. The signature handlers
// instead check their input, build a Board message that names things by sequence, and send it
// through SendDirect together with m_PendingRequests.
const char kUnsupported[] = "Unsupported request type [%s] in Board object";
void LogItemNotFound(const JsonRequestParameters& params) {
  QV_SLOG_ERROR("Item object with id [%s] not found or has been deleted, object id = [%s]", params.item_id.c_str(),
                params.object_id.c_str());
}

// A count of the feed request: 0 when absent, -1 when not an integer.
int CountOf(const JsonValuePtr& data, const char* name) {
  // isMember is asked before the lookup because operator[] on a missing name would add a null
  // member to the request's data; isObject comes before it because isMember does not accept a text
  // or number.
  if (!data || !data->isObject() || !data->isMember(name) || (*data)[name].isNull()) return 0;
  const Json::Value& value = (*data)[name];
  // The text "2", the fraction 2.5 and a number beyond int all give -1, while 2.0 still counts as
  // 2. A negative integer passes unchanged; no range is checked here.
  return value.isInt() ? value.asInt() : -1;
}

// The start feed: all bits set when absent, 0 when not a number that fits.
uint64_t StartOf(const JsonValuePtr& data) {
  if (!data || !data->isObject() || !data->isMember("start_feed") || (*data)["start_feed"].isNull()) {
    return std::numeric_limits<uint64_t>::max();
  }
  const Json::Value& value = (*data)["start_feed"];
  // A negative number or a text becomes 0, the same as a given start of 0, from which next_count
  // reads the oldest feeds.
  return value.isUInt64() ? value.asUInt64() : 0;
}

// The three readings of a true text.
bool IsTrueText(const std::string& text) { return text == "true" || text == "yes" || text == "1"; }

// Gives the text that IsTrueText compares. The number 1 becomes "1" and so counts as true. An
// object or array becomes empty text, because asString would throw on it, and so counts as not
// true.
std::string TextOf(const Json::Value& value) {
  if (value.isBool()) return value.asBool() ? "true" : "false";
  return value.isConvertibleTo(Json::stringValue) ? value.asString() : std::string();
}

}  // namespace

// The order decides who answers. HandleBeforeItem goes first, because for some types the item id
// names something other than the object that serves them. After that a non-empty item id is final:
// the item gets the request or the request fails, and own_types is not tried. So RETRIEVE_LIST
// with an unknown id fails with "item object not found" although the table has a row for it.
long CQVBoard::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // The rows of request types whose handlers live elsewhere join these tables
  // as they land; until then they are answered as unsupported.
  static const QVRequestTable<CQVBoard> own_types(kUnsupported, {
      {"RETRIEVE_LIST", &CQVBoard::HandleListRequest},
      {"RETRIEVE_BOARD_FEEDS_V1", &CQVBoard::HandleListRequest},
      {"RETRIEVE_PROPERTY", &CQVBoard::HandlePropertyRequest},
      {"CREATE_COMMENT", &CQVBoard::HandleCommentCreateRequest, qvkit::kChange},
      {"UPLOAD_COMMENT", &CQVBoard::HandleCommentUploadRequest, qvkit::kChange},
      {"UPDATE_COMMENT", &CQVBoard::HandleCommentUpdateRequest, qvkit::kChange},
      {"DELETE_COMMENT", &CQVBoard::HandleCommentDeleteRequest, qvkit::kChange},
      {"CREATE_TODO", &CQVBoard::HandleTodoCreateRequest, qvkit::kChange},
      {"UPDATE_TODO", &CQVBoard::HandleTodoUpdateRequest},
      {"DELETE_TODO", &CQVBoard::HandleTodoDeleteRequest, qvkit::kChange},
      {"BOARD_REORDER_TODO", &CQVBoard::HandleReorderTodoRequest, qvkit::kChange},
      {"BOARD_REORDER_TODOS", &CQVBoard::HandleReorderTodosRequest, qvkit::kChange},
      {"BOARD_COPY_TODO", &CQVBoard::HandleCopyTodoRequest},
      {"GET_PUBLIC_URL", &CQVBoard::HandleShareLinkRequest},
      {"GET_RESOURCE_PUBLIC_URL", &CQVBoard::HandleShareLinkRequest},
      {"GET_MEET_RECORDING_PUBLIC_URL", &CQVBoard::HandleShareLinkRequest},
      {"EMAIL_PUBLIC_URL", &CQVBoard::HandleShareLinkRequest},
      {"EMAIL_RESOURCE_PUBLIC_URL", &CQVBoard::HandleShareLinkRequest},
      {"BOARD_CREATE_WEBHOOK_URL", &CQVBoard::HandleCreateWebhookUrlRequest},
      {"SEARCH_BOARD_CONTENT", &CQVBoard::HandleSearchBoardRequest},
      {"UPDATE_BOARD", &CQVBoard::HandleUpdateBoardRequest, qvkit::kChange},
      {"SET_LOCAL_MODE", &CQVBoard::HandleSetLocalModeRequest},
      {"BOARD_CREATE_TAG", &CQVBoard::HandleTagRequest},
      {"BOARD_CREATE_OR_UPDATE_TAG", &CQVBoard::HandleTagRequest},
      {"BOARD_SET_OWNER_DELEGATE_OPTION", &CQVBoard::HandleSetOwnerDelegateOptionRequest},
      {"BOARD_SEND_TYPING_INDICATION", &CQVBoard::HandleTypingIndicationRequest},
      {"BOARD_SET_FEED_STATUS", &CQVBoard::HandleSetFeedStatusRequest},
      {"GET_UPLOAD_FEED_ID", &CQVBoard::HandleGetUploadFeedIdRequest},
      {"BOARD_GET_BOTS", &CQVBoard::HandleGetBotsRequest},
      {"UPLOAD_BOARD_COVER", &CQVBoard::HandleUploadBoardCoverRequest, qvkit::kChange},
      {"GET_FAVORITE_OR_MENTIONME_FEED", &CQVBoard::HandleGetFavoriteOrMentionMeFeedRequest},
      {"BOARD_EXPEL_USER", &CQVBoard::HandleExpelUserRequest},
      {"BOARD_SET_OWNER_DELEGATE", &CQVBoard::HandleSetOwnerDelegateRequest},
      {"BOARD_SET_OWNER", &CQVBoard::HandleSetOwnerRequest},
      {"DELETE_FILE", &CQVBoard::HandleFileDeleteRequest, qvkit::kChange},
      {"BOARD_DELETE_PAEG", &CQVBoard::HandleDeletePageRequest, qvkit::kChange},
      {"BOARD_COPY_FILE", &CQVBoard::HandleCopyFileRequest},
      {"BOARD_MOVE_FILE", &CQVBoard::HandleMoveFileRequest},
      {"BOARD_COPY_RESOURCE", &CQVBoard::HandleCopyResourceRequest},
      {"BOARD_DELETE_RESOURCE", &CQVBoard::HandleDeleteResourceRequest},
      {"GET_PAGES_FILES_FOLDERS_PUBLIC_URL", &CQVBoard::HandlePublicUrlRequest},
      {"EMAIL_PAGES_FILES_FOLDERS_PUBLIC_URL", &CQVBoard::HandlePublicUrlRequest},
  });
  // Read only when HandleBeforeItem returns true, and each of those paths sets it first.
  long result = QV_RESULT_FAILED;
  if (HandleBeforeItem(params, request, response, result)) return result;
  if (!params.item_id.empty()) {
    if (QVItemObjectPtr item = FindItemByName(params.item_id)) return item->HandleSdkRequest(params, request, response);
    LogItemNotFound(params);
    QVReply reply(request, response, QVCoreServices::Poster());
    return reply.Fail(QVDetailCode::kBadRequest, "item object not found");
  }
  return own_types.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// Returns true when the request has been dealt with, even by a failure, and result then holds what
// the caller must return. False means that nothing was answered and result is untouched, so the
// caller goes on. A new path must keep to this, or a request is answered twice or not at all.
bool CQVBoard::HandleBeforeItem(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response,
                                long& result) {
  static const QVRequestTable<CQVBoard> first_types(kUnsupported, {
      {"GET_FEEDS_BY_PAGINATION", &CQVBoard::HandleGetFeedsByPagination},
      {"CREATE_BOARD_SIGNATURE", &CQVBoard::HandleBoardCreateSignature},
      {"DELETE_BOARD_SIGNATURE", &CQVBoard::HandleBoardDeleteSignature},
      {"BOARD_IMPORT_AGENT_RESOURCE", &CQVBoard::HandleBoardImportAgentResource},
      // Files and folders: the item id names the parent folder or the folder.
      {"CREATE_FILE", &CQVBoard::HandleFileCreateRequest, qvkit::kChange},
      {"CRAETE_EMPTY_FILE", &CQVBoard::HandleCreateEmptyFileRequest, qvkit::kChange},
      {"IS_FILE_EXIST", &CQVBoard::HandleIsFileExistRequest},
      {"CREATE_FOLDER", &CQVBoard::HandleFolderCreateRequest},
      {"UPDATE_FOLDER", &CQVBoard::HandleFolderUpdateRequest},
      {"DELETE_FOLDER", &CQVBoard::HandleFolderDeleteRequest},
      {"BOARD_REORDER_FILE", &CQVBoard::HandleReorderFileRequest, qvkit::kChange},
      {"BOARD_REORDER_PAGE", &CQVBoard::HandleReorderPageRequest, qvkit::kChange},
      {"GET_FILE_COUNT_WITH_NAME", &CQVBoard::HandleGetFileCountWithNameRequest},
      {"UPLOAD_ORIGINAL_FILE", &CQVBoard::HandleFileUploadRequest, qvkit::kChange},
      {"CANCEL_UPLOAD_FILE", &CQVBoard::HandleCancelUploadFileRequest},
  });
  // Serves is asked first because Dispatch answers an unknown type as unsupported, which would end
  // requests meant for the steps below.
  if (first_types.Serves(params.type)) {
    result = first_types.Dispatch(*this, params, request, response, QVCoreServices::Poster());
    return true;
  }
  if (params.type == "GET_FLOW_FROM_ITEMOBJECT" || params.type == "CREATE_CHECKLIST_TEMPLATE" ||
      params.type == "DELETE_CHECKLIST_TEMPLATE") {
    result = GetFlowHandler()->HandleSdkRequest(params, request, response);
    return true;
  }
  QVItemObjectPtr item = FindItemByName(params.item_id);
  // A comment's edit goes to the to-do or page that owns it while that lives.
  if (params.type == "UPDATE_TODO_COMMENT" || params.type == "UPDATE_PAGE_COMMENT") {
    auto comment = std::dynamic_pointer_cast<CQVComment>(item);
    QVItemObjectPtr owner;
    if (comment) {
      owner = params.type == "UPDATE_TODO_COMMENT" ? QVItemObjectPtr(comment->GetTodo())
                                                   : QVItemObjectPtr(comment->GetPage());
    }
    // Without an owner the caller goes on as usual: a known comment gets the request itself, an
    // unknown id fails as not found, and an empty id ends as unsupported.
    if (!owner) return false;
    result = owner->HandleSdkRequest(params, request, response);
    return true;
  }
  auto flow = std::dynamic_pointer_cast<CQVFlow>(item);
  if (params.type == "SUBSCRIBE_BOARD_FLOW") {
    // A flow not among the items yet is known to the flow handler by its
    // client uuid.
    if (!flow) flow = GetFlowHandler()->GetFlowByClientUuid(params.item_id);
    if (!flow) {
      LogItemNotFound(params);
      QVReply reply(request, response, QVCoreServices::Poster());
      result = reply.Fail(QVDetailCode::kNotFound, "flow not found");
      return true;
    }
    // The map is keyed by the base object's id, so a later subscription for the same object
    // replaces the entry. A flow without a base object is not entered, yet still gets the request.
    if (!flow->GetBaseObjectId().empty()) m_flows[flow->GetBaseObjectId()] = flow;
    result = flow->HandleSdkRequest(params, request, response);
    return true;
  }
  if (params.type == "UNSUBSCRIBE_BOARD_FLOW" && flow) {
    // Erasing an id that is not there does nothing. The local pointer keeps the flow alive for the
    // next call after the map has let go of it.
    m_flows.erase(flow->GetBaseObjectId());
    result = flow->HandleSdkRequest(params, request, response);
    return true;
  }
  return false;
}

// Tries the board's item objects first, then lets pages, files and to-dos in turn build one for
// the id, and last scans the content's comments that are not deleted. The first hit wins.
QVItemObjectPtr CQVBoard::FindItemByName(const std::string& id) {
  if (id.empty()) return nullptr;
  if (QVItemObjectPtr item = GetItemObject(id)) return item;
  const CQVBoardPtr self = shared_from_this();
  QVItemObjectPtr item = CQVPage::BuildItemById(self, id);
  if (!item) item = CQVFile::BuildItemById(self, id);
  if (!item) item = CQVTodo::BuildItemById(self, id);
  if (item) return item;
  for (const BoardComment& record : GetContent().comments()) {
    if (!record.is_deleted() && IsRecordNamed(record, id)) return GetComment(record.sequence(), record.client_uuid());
  }
  return nullptr;
}

long CQVBoard::HandleGetFeedsByPagination(const JsonRequestParameters& params, QVReply& reply) {
  const std::list<CQVFeedPtr> feeds = GetItemObjMgr()->GetFeedsByPagination(
      StartOf(params.data), CountOf(params.data, "prev_count"), CountOf(params.data, "next_count"));
  std::list<std::string> ids;
  for (const CQVFeedPtr& feed : feeds) ids.push_back(feed->GetId());
  // ids is captured by reference, so the callback must run before this method returns.
  reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "feeds", "RESPONSE_SUCCESS", ids);
  });
  return QV_RESULT_ANSWERED;
}

long CQVBoard::HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  // A read waits only for the cover's download, which the signed-in user
  // runs and answers from its own table.
  return qvkit::AnswerPropertyRequest(*this, params, reply, CQVBoardUser::PictureReplies(m_PendingRequests));
}

// Names the file by sequence in one of three shapes: a single-page file by its page, a file in a
// folder by the folders leading to it, and any other file as a page group of the board. File 40 in
// folder 31 inside folder 30 becomes folders 30, folders 31, files 40. Once the checks pass, the
// return value is that of the sending, and the response comes to the board later.
long CQVBoard::HandleBoardCreateSignature(const JsonRequestParameters& params, QVReply& reply) {
  if (params.request_id.empty() || !params.data) {
    return reply.Fail(QVDetailCode::kBadRequest, "no request id or no necessary data");
  }
  const std::string original = QVJsonUtility::GetString(params.data, "original_file");
  if (original.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no original file");
  // This uses GetItemObject, not FindItemByName, so the builders there are not tried. An id of
  // another kind of item fails the cast and is answered like an unknown id.
  auto file = std::dynamic_pointer_cast<CQVFile>(GetItemObject(original));
  if (!file) return reply.Fail(QVDetailCode::kBadRequest, "cannot find original file");
  Board message;
  message.set_id(m_boardId);
  if (file->IsSinglePageFile()) {
    CQVPagePtr page = file->GetSinglePage();
    // The page is sent by its sequence alone, so a page with sequence 0 could not be named.
    if (!page || page->GetSequence() == 0) return reply.Fail(QVDetailCode::kBadRequest, "page not found");
    message.add_pages()->set_sequence(page->GetSequence());
  } else if (file->GetParent()) {
    BoardFolder* innermost = nullptr;
    // Fills message with the nested folders and points innermost at the deepest one inside it, so
    // the file added there is sent too.
    CQVBoardMessage::BuildFolderPath(file->GetParent(), &innermost, &message);
    if (innermost) innermost->add_files()->set_sequence(file->GetSequence());
  } else {
    message.add_page_groups()->set_sequence(file->GetSequence());
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), BOARD_REQUEST_CREATE_SIGNATURE, message);
  const bool has_copy_option = params.data->isObject() && params.data->isMember("copy_annotations") &&
                               !(*params.data)["copy_annotations"].isNull();
  // The parameter goes out only for a given value that does not read as true: "0", false and
  // "True" add it, while "yes", true, null and an absent option do not.
  if (has_copy_option && !IsTrueText(TextOf((*params.data)["copy_annotations"]))) {
    request->add_params()->set_name(BOARD_REQUEST_COPY_PAGES_WITHOUT_ANNOTATIONS);
  }
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "CREATE_BOARD_SIGNATURE";
  // The board is passed as a weak pointer, so an open request does not keep it alive. When the
  // connection is down, the failure is answered at once.
  return qvkit::SendDirect(QVCoreServices::Sender(), std::weak_ptr<IClientResponseDelegate>(shared_from_this()),
                           request, tag, reply, m_PendingRequests);
}

// Follows the same steps as the creation: check the input, resolve the id, build a small message,
// send it. The method itself removes nothing from the board.
long CQVBoard::HandleBoardDeleteSignature(const JsonRequestParameters& params, QVReply& reply) {
  if (params.request_id.empty() || !params.data) {
    return reply.Fail(QVDetailCode::kBadRequest, "no request id or no necessary data");
  }
  const std::string signature_id = QVJsonUtility::GetString(params.data, "signature_id");
  if (signature_id.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no signature id");
  auto signature = std::dynamic_pointer_cast<CQVBoardSignature>(GetItemObject(signature_id));
  if (!signature) return reply.Fail(QVDetailCode::kBadRequest, "cannot find signature");
  QV_SLOG_INFO("HandleBoardDeleteSignature signatureSequence is %lld GetClientUuid uuid is %s",
               static_cast<long long>(signature->GetSequence()), signature->GetClientUuid().c_str());
  Board message;
  message.set_id(m_boardId);
  BoardSignature* deleted = message.add_signatures();
  deleted->set_sequence(signature->GetSequence());
  deleted->set_is_deleted(true);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), BOARD_REQUEST_DELETE_SIGNATURE, message);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "DELETE_BOARD_SIGNATURE";
  return qvkit::SendDirect(QVCoreServices::Sender(), std::weak_ptr<IClientResponseDelegate>(shared_from_this()),
                           request, tag, reply, m_PendingRequests);
}

