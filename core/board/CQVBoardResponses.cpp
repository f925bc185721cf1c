// The server's answers to the board's requests: queued changes end through
// the completion of the request queue, links, search, webhook, signatures,
// copies and agent imports through their own answers, everything else through
// one plain answer. Every waiting request gets exactly one final answer.
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardMessage.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/Singleton.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientFailure.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/settings/CoreSettings.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVTodo.h"

namespace {

// The request types whose server requests wait in the board's queue.
bool IsQueuedType(const std::string& type) {
  // Built once, on the first call. A type listed here leaves OnClientResponse through
  // RouteQueuedAnswer and never reaches the direct replies further down, so adding or removing a
  // name changes which path ends its requests.
  static const std::set<std::string> queued = {
      "CREATE_COMMENT",      "UPDATE_COMMENT",     "DELETE_COMMENT",         "UPLOAD_COMMENT",
      "CREATE_TODO",         "UPDATE_TODO",        "DELETE_TODO",            "PURE_FLOW_REQUEST_DELETE",
      "CREATE_FILE",         "UPDATE_FILE",        "DELETE_FILE",            "UPLOAD_FILE",
      "UPLOAD_ORIGINAL_FILE", "BOARD_MERGE_FILE",  "BOARD_REORDER_FILE",     "BOARD_REORDER_PAGE",
      "BOARD_REORDER_TODO",  "BOARD_REORDER_TODOS", "UPLOAD_PAGE_ELEMENT",
      "UPLOAD_COPIED_TEMP_BOARD_PAGE_ELEMENT",     "UPDATE_BOARD",           "UPLOAD_BOARD_COVER",
      "CRAETE_EMPTY_FILE",   "BOARD_UPDATE_PAGE",
      "FILE_PAGE",
  };
  return queued.count(type) != 0;
}

// The uploads whose requests hear of their progress; the others (covers,
// page elements) are told only of their end.
bool ReportsUploadProgress(const std::string& type) {
  // The last type is not in the queued set above: it reports progress like the file uploads, but
  // RouteQueuedAnswer lets its final answer pass on to the later handlers.
  return type == "UPLOAD_COMMENT" || type == "UPLOAD_FILE" || type == "UPLOAD_ORIGINAL_FILE" ||
         type == "COMMON_UPLOAD_FILE_TO_BOARD";
}

bool IsLinkType(const std::string& type) {
  return type == "GET_PUBLIC_URL" || type == "GET_RESOURCE_PUBLIC_URL" || type == "GET_MEET_RECORDING_PUBLIC_URL" ||
         type == "EMAIL_PUBLIC_URL" || type == "EMAIL_RESOURCE_PUBLIC_URL";
}

// The answered board; null when the answer holds none.
const Board* AnsweredBoard(const ClientResponse& response) {
  // The pointer leads into the response and owns nothing, so it must not be kept longer than the
  // response.
  return response.has_object() && response.object().has_board() ? &response.object().board() : nullptr;
}

const std::string* FirstViewToken(const Board* board) {
  // Tells only whether a token entry is there. An entry with empty text still gives a non-null
  // pointer, so a caller that needs text has to test for it as well.
  return board && board->view_tokens_size() > 0 ? &board->view_tokens(0).token() : nullptr;
}

// Appends depth first, a folder's own files before those of its inner folders: a folder with files
// 1 and 2 and an inner folder with file 3 yields 1, 2, 3. The pointers refer into the message
// passed in, which has to outlive the list.
void CollectFiles(const BoardFolder& folder, std::vector<const BoardPageGroup*>& files) {
  for (const BoardPageGroup& file : folder.files()) files.push_back(&file);
  for (const BoardFolder& inner : folder.folders()) CollectFiles(inner, files);
}

}  // namespace

// Called once a cover upload is decided, either way. An upload left undecided keeps its local
// copy, because it stays queued.
void CQVBoard::EndLocalCover(const CQVResponseTag& tag, const ClientRequestPtr& request) {
  QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Instance();
  if (tag.request_type != "UPLOAD_BOARD_COVER" || !offline || !request) return;
  // The model removes the copy the request sent with its final answer.
  const Board& board = request->object().board();
  // The cover is found by board id and the path of the request's first resource. A request without
  // resources leaves nothing to remove.
  if (board.resources_size() > 0) offline->RemoveLocalResourcePath(board.id(), board.resources(0).path());
}

// Offers the answer to one handler after another; the first that claims it ends the search. The
// deletion, queue and folder handlers come before the null check and so must cope with a missing
// response. The handlers after it receive the response by reference and rely on it being there.
void CQVBoard::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) {
  if (!tag) return;
  if (RouteDeletionAnswer(response, request, tag)) return;
  if (RouteQueuedAnswer(response, request, tag)) return;
  if (OnFolderRequestAnswer(response, tag)) return;
  if (!response) {
    // A request that went out must not wait for ever for an answer that
    // cannot come.
    if (std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id)) {
      reply->Fail(QVDetailCode::kInternal, "no response");
    }
    return;
  }
  if (OnPublicUrlAnswer(*response, *tag)) return;
  if (OnMoveCrossBoardAnswer(response, *tag)) return;
  if (OnMovePageAnswer(*response, *tag)) return;
  if (IsLinkType(tag->request_type)) {
    OnShareLinkCallback(*response, *tag);
  } else if (tag->request_type == "SEARCH_BOARD_CONTENT") {
    OnSearchBoardCallback(*response, *tag);
  } else {
    // What arrives here may still be a failure; AnswerGenericTail sorts that out before it looks
    // at the type.
    AnswerGenericTail(response, *tag);
  }
}

void CQVBoard::OnResourceUploadProgress(const std::string&, long current, long total, ClientRequestPtr,
                                        ClientResponsePtr, CQVResponseTagPtr tag) {
  // Negative counts have to stop here, because the casts below would turn them into huge values:
  // -1 would become 18446744073709551615.
  if (!tag || current < 0 || total < 0) return;
  if (ReportsUploadProgress(tag->request_type)) {
    // Mind the order of the arguments: this callback takes the total first and the current count
    // second, while UploadProgress below takes them the other way round.
    OnOfflineRequestProgressCallback(tag, static_cast<uint64_t>(total), static_cast<uint64_t>(current));
  }
  // The upload event goes out for the other upload types too; only the progress call above is
  // limited by type.
  NotifyFileUploadEvent(*tag, "UPLOADING", 0, false,
                        UploadProgress(static_cast<uint64_t>(current), static_cast<uint64_t>(total)));
}

void CQVBoard::OnResourceUploadReady(const std::string&, const std::string&, ClientRequestPtr request,
                                     ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (!tag) return;
  // A cancel that comes too late fails; the upload ends as finished.
  SettleCancelUpload(tag->GetVariant("item_id").StringValue(), false);
  EndLocalCover(*tag, request);
  // The request gets its final answer before the DONE event, the reverse of the order used for a
  // failed upload.
  OnClientResponse(response, request, tag);
  NotifyFileUploadEvent(*tag, "DONE", 0, false, 0.0f);
}

void CQVBoard::OnResourceUploadError(const std::string&, int error, uint32_t, const std::string&,
                                     ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (!tag) return;
  const std::string file_id = tag->GetVariant("item_id").StringValue();
  // This branch returns without OnClientResponse, so neither the ERROR event nor the ordinary
  // failure handling below runs for an upload that was being cancelled.
  if (m_cancelUploads.count(file_id)) {
    // The failure is the cancel taking effect.
    DropCancelledUpload(RequestQueueItem{request, tag, {}, {}}, true);
    // True tells the waiting cancel that it took effect; OnResourceUploadReady passes false for
    // one that came too late.
    SettleCancelUpload(file_id, true);
    return;
  }
  // An upload the server never decided on (a lost connection, a stall) stays
  // queued with its file and feed; any other failure removes them, reported
  // with the event before the answer.
  const bool keep = qvkit::LeftUndecided(response.get());
  if (response && !keep) EndLocalCover(*tag, request);
  // Has to precede OnClientResponse: for a refused upload that call can reach UndoRefusedChange,
  // which removes a file the request had created.
  NotifyFileUploadEvent(*tag, "ERROR", error, keep, 0.0f);
  OnClientResponse(response, request, tag);
}

bool CQVBoard::RouteQueuedAnswer(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) {
  // False hands the answer back to OnClientResponse for the next handler. Past this line the
  // answer counts as handled, even when the response is null.
  if (!IsQueuedType(tag->request_type)) return false;
  const std::string& id = tag->request_id;
  // The change is the board's own or the one item's the request made or changed.
  QVObjectPtr owner = shared_from_this();
  bool board_holds = false;
  // The request id decides who owns the change: if one of the board's pending changes carries it,
  // the board is the owner. Null entries in the list are skipped.
  for (const CacheObjectPtr& change : m_OfflineChanges) board_holds = board_holds || (change && change->request_id() == id);
  if (!board_holds) {
    // When no item is found under the id, the owner remains the board itself.
    if (QVItemObjectPtr item = GetItemObject(tag->GetVariant("item_id").StringValue())) owner = item;
  }
  // Only a definite no counts as refused: a missing response, or one that is neither undecided nor
  // a success. An undecided answer must not undo anything, since its change may still go through.
  const bool refused = !response || (!qvkit::LeftUndecided(response.get()) && !qvkit::IsSuccess(*response));
  OnOfflineRequestCallback(shared_from_this(), owner, response, request, tag);
  // Must follow the callback above, because UndoRefusedChange looks records up again and relies on
  // the pending change no longer covering them.
  if (refused) UndoRefusedChange(*tag);
  return true;
}

// Reads from the tag what the request had changed locally and tells the list subscribers how it
// was reversed. The tag therefore has to carry local_change and, for a deletion, also list,
// sequence and client_uuid. Kinds that touch no list leave the three updates empty.
void CQVBoard::UndoRefusedChange(const CQVResponseTag& tag) {
  const std::string kind = tag.GetVariant("local_change").StringValue();
  const std::string item_id = tag.GetVariant("item_id").StringValue();
  CQVObjectUpdateItem<CQVTodoPtr> todos;
  CQVObjectUpdateItem<CQVCommentPtr> comments;
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  if (kind == "created") {
    // If the item has already gone, both casts give null, so nothing is removed and no deletion is
    // reported.
    QVItemObjectPtr item = GetItemObject(item_id);
    if (auto todo = std::dynamic_pointer_cast<CQVTodo>(item)) {
      GetItemObjMgr()->RemoveTodo(todo);
      todos.deletedItems.push_back(todo);
    } else if (auto comment = std::dynamic_pointer_cast<CQVComment>(item)) {
      RemoveItemObject(comment);
      comments.deletedItems.push_back(comment);
    }
  } else if (kind == "created_file") {
    RemoveCreatedFile(tag);
  } else if (kind == "board") {
    // No record is added or removed here; subscribers are told to read the board's values again,
    // with the flag saying whether the name was among those changed.
    NotifyBoardUpdated(tag.GetVariant("name_changed").BoolValue());
  } else if (kind == "deleted") {
    // The change is gone, so the content holds the record again, and the
    // activities that left with the object come back with it.
    const uint64_t sequence = tag.GetVariant("sequence").UInt64Value();
    const std::string uuid = tag.GetVariant("client_uuid").StringValue();
    if (tag.GetVariant("list").StringValue() == "todos") {
      if (CQVTodoPtr todo = GetTodo(sequence, uuid)) {
        todos.newItems.push_back(todo);
        for (const CQVFeedPtr& feed : GetItemObjMgr()->GetTodoFeeds(todo, true)) {
          // A to-do brings back only its activity feeds, whereas a comment below brings back
          // whatever feeds GetCommentFeeds returns for it.
          if (CQVFeed::IsTodoActivityFeedType(static_cast<int>(feed->GetFeedType()))) feeds.newItems.push_back(feed);
        }
      }
    } else if (CQVCommentPtr comment = GetComment(sequence, uuid)) {
      comments.newItems.push_back(comment);
      feeds.newItems = GetItemObjMgr()->GetCommentFeeds(comment, true);
    }
  }
  // The three lists add to one set of events, which is posted together after the last of them, in
  // the order to-dos, comments, feeds.
  Events events;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todos", todos, m_listSubscribers.Of("todos"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "comments", comments, m_listSubscribers.Of("comments"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
  PostEvents(events);
  RemoveLocalFeed(tag);
}

void CQVBoard::AnswerGenericTail(const ClientResponsePtr& response, const CQVResponseTag& tag) {
  // Taken before the result is examined, so failure and success both end the same reply. Without a
  // waiting reply there is nobody to tell.
  std::optional<QVReply> reply = m_PendingRequests.Take(tag.request_id);
  if (!reply) return;
  // The response must not be null here; OnClientResponse has returned before this point if it was.
  if (!qvkit::IsSuccess(*response)) {
    qvkit::FailFromResponse(*reply, *response, QVFailurePolicy::kDetailElseCode);
    return;
  }
  const std::string& type = tag.request_type;
  if (type == "BOARD_CREATE_WEBHOOK_URL") {
    OnCreateWebhookUrlCallback(*response, *reply);
  } else if (type == "CREATE_BOARD_SIGNATURE") {
    OnCreateSignatureCallback(*response, *reply);
  } else if (type == "BOARD_COPY_FILE") {
    OnCopyFileCallback(*response, *reply);
  } else if (type == "BOARD_IMPORT_AGENT_RESOURCE") {
    OnImportAgentResourceCallback(*response, *reply);
  } else {
    // Also a success of a type without an answer of its own: its request
    // would wait for ever otherwise.
    reply->Succeed();
  }
}

int CQVBoard::OnShareLinkCallback(const ClientResponse& response, const CQVResponseTag& tag) {
  std::optional<QVReply> reply = m_PendingRequests.Take(tag.request_id);
  if (!reply) return QV_RESULT_PENDING;
  const std::string& type = tag.request_type;
  const bool email = type == "EMAIL_PUBLIC_URL" || type == "EMAIL_RESOURCE_PUBLIC_URL";
  const Board* board = AnsweredBoard(response);
  const std::string* token = FirstViewToken(board);
  // An emailed link needs only the success, as its answer carries no URL. The other types also
  // need a token entry to build one from.
  bool usable = qvkit::IsSuccess(response) && (email || token);
  // The token can be dereferenced here because a usable answer that is not an email has passed the
  // token test above.
  if (usable && !email && type != "GET_PUBLIC_URL") usable = !token->empty();
  if (!usable) {
    reply->Fail(response.code(), response.message());
    return QV_RESULT_ANSWERED;
  }
  if (email) {
    reply->Succeed();
    return QV_RESULT_ANSWERED;
  }
  const std::string& web = g_strDomainUrl;
  // With the token abc and the board B1, the view path is /v/abc and the download path below is
  // /board/B1/download?d=&t=abc.
  const std::string url = web + "/v/" + *token;
  std::string picture;
  std::string download;
  // Recordings answer with the view link alone, and picture and download stay empty. The board
  // cannot be null here, since the token was read from it.
  if (type != "GET_MEET_RECORDING_PUBLIC_URL") {
    picture = web + "/t/" + board->thumbnail_view_token();
    download = web + "/board/" + m_boardId + "/download?d=&t=" + *token;
  }
  reply->Answer([&](const JsonValuePtr& request, const JsonValuePtr& answer) {
    QVJsonUtility::SetUrlResponse(request, answer, url, picture, download);
  });
  return QV_RESULT_ANSWERED;
}

int CQVBoard::OnSearchBoardCallback(const ClientResponse& response, const CQVResponseTag& tag) {
  std::optional<QVReply> reply = m_PendingRequests.Take(tag.request_id);
  if (!reply) return QV_RESULT_PENDING;
  if (!qvkit::IsSuccess(response)) {
    qvkit::FailFromResponse(*reply, response, QVFailurePolicy::kDetailElseCode);
    return QV_RESULT_ANSWERED;
  }
  // A success without a board found nothing.
  static const Board kNothing;
  // The shared empty board lets the loops below run without a null check and produce four empty
  // lists, which is still answered as a success.
  const Board* found = AnsweredBoard(response);
  const Board& board = found ? *found : kNothing;
  // The answer carries ids of objects this board can find itself. A match the server reports but
  // the board cannot look up is left out, so the lists may be shorter than the server's.
  std::list<std::string> feeds, pages, todos, files;
  for (const ObjectFeed& record : board.feeds()) {
    // Feeds are skipped when they have no sequence; pages, to-dos and files are skipped when they
    // have no client uuid.
    if (record.sequence() == 0) continue;
    if (CQVFeedPtr feed = GetFeed(record.sequence(), record.client_uuid(), true)) feeds.push_back(feed->GetId());
  }
  for (const BoardPage& record : board.pages()) {
    if (record.client_uuid().empty()) continue;
    if (CQVPagePtr page = GetPage(record.sequence(), record.client_uuid())) pages.push_back(page->GetId());
  }
  for (const BoardTodo& record : board.todos()) {
    if (record.client_uuid().empty()) continue;
    if (CQVTodoPtr todo = GetTodo(record.sequence(), record.client_uuid())) todos.push_back(todo->GetId());
  }
  // Gathers files from the top level first and then from the folders at any depth, so a match
  // inside a nested folder is found as well. The pointers stay valid because the response outlives
  // this call.
  std::vector<const BoardPageGroup*> records;
  for (const BoardPageGroup& file : board.page_groups()) records.push_back(&file);
  for (const BoardFolder& folder : board.folders()) CollectFiles(folder, records);
  for (const BoardPageGroup* record : records) {
    if (record->client_uuid().empty()) continue;
    if (CQVFilePtr file = GetFile(record->sequence(), record->client_uuid())) files.push_back(file->GetId());
  }
  reply->Answer([&](const JsonValuePtr& request, const JsonValuePtr& answer) {
    QVJsonUtility::SetSearchResultResponse(request, answer, feeds, pages, todos, files);
  });
  return QV_RESULT_ANSWERED;
}

int CQVBoard::OnCreateWebhookUrlCallback(const ClientResponse& response, QVReply& reply) {
  const std::string* token = FirstViewToken(AnsweredBoard(response));
  if (!token) {
    // A success without a token gives nothing to link to.
    reply.Fail(response.code(), response.message());
    return QV_RESULT_FAILED;
  }
  // Built on the API address derived from the domain, unlike the share links, which use the domain
  // directly.
  const std::string url = GetApiAddress(g_strDomainUrl) + "/webhooks/" + *token;
  reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& answer) {
    QVJsonUtility::SetUrlResponse(request, answer, url, std::string(), std::string());
  });
  return QV_RESULT_ANSWERED;
}

void CQVBoard::OnCreateSignatureCallback(const ClientResponse& response, QVReply& reply) {
  const Board* board = AnsweredBoard(response);
  CQVBoardSignaturePtr signature;
  // Only the sequence comes from the response; the id is read from the board's own signature
  // object. If that is not found, the request still succeeds, with null data.
  if (board && board->signatures_size() > 0) signature = GetSignature(board->signatures(0).sequence());
  reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& answer) {
    QVJsonUtility::SetSuccessResponse(request, answer);
    if (signature) (*answer)["data"]["signature_id"] = signature->GetId();
    else (*answer)["data"] = Json::Value();
  });
}

void CQVBoard::OnCopyFileCallback(const ClientResponse& response, QVReply& reply) {
  const Board* board = AnsweredBoard(response);
  // Starts as null and becomes an array with the first append, so a copy that yields no files
  // answers null and not an empty array.
  Json::Value files(Json::nullValue);
  if (board) {
    const BoardFolder* innermost = nullptr;
    CQVBoardMessage::GetInnermostFolder(*board, &innermost);
    // Files copied into a folder are listed under the innermost folder of the answer, the others
    // directly under the board. Both choices are the same kind of list, so this binds a reference
    // and copies nothing.
    const auto& copied = innermost ? innermost->files() : board->page_groups();
    for (const BoardPageGroup& file : copied) {
      Json::Value entry;
      // The id is computed from the sequence alone, so the copied file need not be known to the
      // board yet.
      entry["id"] = CCacheUtil::MakeSequenceObjectId(file.sequence(), 0);
      files.append(entry);
    }
  }
  reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& answer) {
    QVJsonUtility::SetSuccessResponse(request, answer);
    (*answer)["data"]["files"] = files;
  });
}

void CQVBoard::OnImportAgentResourceCallback(const ClientResponse& response, QVReply& reply) {
  const Board* board = AnsweredBoard(response);
  CQVFilePtr file;
  if (board && board->page_groups_size() > 0) {
    // Only the first imported file is considered, and it has to be found in the board, unlike the
    // copied files above.
    file = GetFile(board->page_groups(0).sequence(), board->page_groups(0).client_uuid());
  }
  reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& answer) {
    QVJsonUtility::SetSuccessResponse(request, answer);
    // The id goes to the top level of the answer, not under data. If the file was not found the
    // member is absent, so a reader must not count on it after a success.
    if (file) (*answer)["file_id"] = file->GetId();
  });
}
