// Uploads of local files as new board files built from their originals: the
// file and its feed show at once under the ids the model layer asked for
// beforehand, the upload waits in the board's queue, and its transfer reports
// progress, its end or its failure on the file and the feed. An upload can be
// cancelled while it waits or runs; every cancel is answered once.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardFileCreation.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/cache/CCacheDiskUtil.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/IQVResourceUploader.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVFlow.h"

namespace {

// The text goes into the reply when IsUploadPair refuses the two ids; the log entry written beside
// it also tells the caller which request hands out a valid pair.
const char kBadPair[] = "incorrect feed id format";
const char kCancelFailed[] = "Cancel upload file failed";
// The detail code of a cancel that came too late, and of the answer of an
// upload that was cancelled.
constexpr int kCancelDetail = 0;

// The pair "GET_UPLOAD_FEED_ID" hands out: the feed id is the file id with
// the type group "0001", which the file id itself never has.
bool IsUploadPair(const std::string& feed_id, const std::string& file_id) {
  // Empty ids are refused first, so the type change below works on a real file id.
  if (feed_id.empty() || file_id.empty()) return false;
  const std::string typed = CCacheUtil::ChangeObjectIdType(file_id, 1);
  // The first test refuses a file id that the type change leaves as it was. Without it, a caller
  // who sent one such id as both file and feed id would pass, and file and feed would then share
  // an id.
  return typed != file_id && typed == feed_id;
}

// Puts the event into the first entry of the list in each response's data.
void MarkFirstEntries(std::vector<JsonValuePtr>& responses, const char* list, const Json::Value& event) {
  for (const JsonValuePtr& response : responses) {
    // A response whose data lacks the list is passed over, so the same vector may hold null or
    // unrelated responses.
    if (!response || !(*response)["data"].isMember(list)) continue;
    Json::Value& entries = (*response)["data"][list];
    if (entries.isArray() && !entries.empty()) entries[0u]["event"] = event;
  }
}

}  // namespace

long CQVBoard::HandleFileUploadRequest(const JsonRequestParameters& params, QVReply& reply) {
  // Every refusal in this method comes before ApplyLocalChange, so a refused request leaves no
  // file, feed or queued change behind.
  const JsonValuePtr& data = params.data;
  if (!data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  const std::string id = reply.request_id();
  const bool silent = params.options && QVJsonUtility::GetBool(params.options, "silent");
  const bool no_feed = params.options && QVJsonUtility::GetBool(params.options, "supress_feed");
  const std::string feed_key = QVJsonUtility::GetString(data, "upload_id");
  const std::string file_id = QVJsonUtility::GetString(data, "upload_file_id");
  std::string name = QVJsonUtility::GetString(data, "name");
  const std::string path = QVJsonUtility::GetString(data, "path");
  // The feed id sent by the caller serves this check alone. The feed id used further down is the
  // one ShowNewFile returns.
  if (!IsUploadPair(feed_key, file_id)) {
    QV_SLOG_ERROR("incorrect feed id format: use GET_UPLOAD_FEED_ID to get upload_id and upload_file_id");
    return reply.Fail(QVDetailCode::kBadRequest, kBadPair);
  }
  // The file has to exist when the request arrives, because the upload is queued with its path and
  // not with its bytes.
  if (path.empty() || !CCacheDiskUtil::SafeFileExists(path)) {
    QV_SLOG_ERROR("file not found: %s", path.c_str());
    return reply.Fail(QVDetailCode::kBadRequest, "file not found");
  }
  if (name.empty()) name = CCacheUtil::GetFileName(path);
  // An empty item id, an id that finds nothing and an item that is not a folder all end as a null
  // folder here, so IsFolderOnServer judges the three alike.
  auto folder = std::dynamic_pointer_cast<CQVFolder>(params.item_id.empty() ? nullptr : GetItemObject(params.item_id));
  if (!IsFolderOnServer(folder)) return reply.Fail(QVDetailCode::kBadRequest, kParentNotOnServer);

  // One time is read for both records, so the resource and its page group carry equal created and
  // updated times.
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  // This change is what the queue sends: the board id, the resource with its local path, and the
  // page group placed under the folder. The resource and the group share file_id as client uuid.
  Board full;
  full.set_id(m_boardId);
  BoardResource* resource = full.add_resources();
  resource->set_name(name);
  resource->set_path(path);
  resource->set_client_uuid(file_id);
  resource->set_created_time(now);
  resource->set_updated_time(now);
  // The returned group lies inside full, so its fields must be set before full is copied below; a
  // later change would be absent from the local copy.
  BoardPageGroup* group = CQVFolder::AddFileRecord(folder, &full, true);
  group->set_name(name);
  group->set_order_number(ReorderNumberText(GetNextFileOrderNumber(folder)));
  group->set_client_uuid(file_id);
  group->set_created_time(now);
  group->set_updated_time(now);
  // The local change is the same record without the resource, so the board shows the new file
  // while the resource with its path goes only into the queued change.
  Board file_change = full;
  file_change.clear_resources();

  // Sequence 0 stands for a file the server has not numbered; until then the file is known by
  // file_id.
  auto file = std::make_shared<CQVFile>(shared_from_this(), 0, file_id, folder, m_boardId);
  ApplyLocalChange(file_change, file, id);
  const std::string feed_id = qvboard::ShowNewFile(*this, file, file_id, folder, full, file_id, no_feed, {});
  // The tag ties later events to this upload. Its type is one of those GetPendingUploadFileRequest
  // accepts, so a cancel can find the request in the queue, and the callbacks read the file and
  // feed ids from the tag.
  CQVResponseTagPtr tag = qvboard::NewFileTag("UPLOAD_ORIGINAL_FILE", file_id, feed_id);
  QVClientParams client_params;
  client_params.emplace_back(BOARD_REQUEST_CREATE_NEW_FILE, file_id);
  // The two switches carry an empty value: the parameter is added when the option is on and left
  // out when it is off.
  if (silent) client_params.emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, std::string());
  if (no_feed) client_params.emplace_back(BOARD_REQUEST_SUPPRESS_FEED, std::string());
  // The lambda holds file_id and feed_id by reference, so it must run before this method returns
  // and must not be stored for the final answer.
  return QueueBoardChange(reply, BOARD_REQUEST_UPLOAD_RESOURCE, full, client_params, tag,
                          [&](const JsonValuePtr& request, const JsonValuePtr& response) {
                            QVJsonUtility::SetFileIdResponse(request, response, "RESPONSE_PENDING", file_id, feed_id);
                          });
}

// Each id takes the first route that fits: the uploader stops it, the queue holds nothing for it,
// the queue's head is already being sent, or the queued request is dropped. One PendingCancel is
// shared by all ids of the request and is answered when the last of them is settled.
long CQVBoard::HandleCancelUploadFileRequest(const JsonRequestParameters& params, QVReply& reply) {
  const JsonValuePtr& data = params.data;
  if (!data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  const Json::Value* listed = QVJsonUtility::FindMember(*data, "files");
  if (!listed || !listed->isArray() || listed->empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "files required");
  }
  std::vector<std::string> ids;
  for (const Json::Value& value : *listed) {
    // Values that are not strings are dropped before counting. A list made up of nothing else
    // therefore has no id to wait for and succeeds below.
    if (value.isString()) ids.push_back(value.asString());
  }
  auto cancel = std::make_shared<PendingCancel>();
  // The reply moves into the shared object because an id may be settled after this method has
  // returned. From here on cancel->reply must be used, not reply.
  cancel->reply = std::move(reply);
  // Every id counts from the start, so an id settled at once cannot end
  // the request while later ids still wait.
  cancel->waiting = ids.size();
  if (ids.empty()) return cancel->reply.Succeed();
  IQVResourceUploader* uploader = QVCoreServices::Uploader();
  for (const std::string& file_id : ids) {
    // The id is entered before the uploader is called, since the uploader may settle it during
    // that very call. An id listed twice enters the cancel twice and is also counted twice, so the
    // count still reaches zero.
    m_cancelUploads[file_id].push_back(cancel);
    // A waiting upload of the manager is failed at once, which settles the id
    // through the upload-error callback.
    if (uploader && uploader->CancelUpload(file_id) == QV_RESULT_PENDING) continue;
    // A missing entry means that the call above has settled the id already; going on would settle
    // or drop it a second time.
    if (!m_cancelUploads.count(file_id)) continue;
    RequestQueueItem queued;
    if (!GetPendingUploadFileRequest(file_id, queued)) {
      SettleCancelUpload(file_id, true);  // nothing of that id to stop
      continue;
    }
    const RequestQueueItem* head = m_RequestQueue.Head();
    // Only the head of the queue can be in flight, so comparing its request with the one found
    // tells whether this upload has left.
    if (m_RequestQueue.InFlight() && head && head->request == queued.request) {
      // The server has it already and will make the file: it completes.
      SettleCancelUpload(file_id, false);
      continue;
    }
    DropCancelledUpload(queued, false);
    SettleCancelUpload(file_id, true);
  }
  // If every id was settled inside the loop, the reply is closed and its stored result is
  // returned. Otherwise the caller gets a pending result and SettleCancelUpload answers later.
  return cancel->reply.IsOpen() ? cancel->reply.Pending() : cancel->result;
}

// Searches in queue order and hands out the first match. The item is copied, so the caller can
// remove the original from the queue and still use its tag and request. Without a match, out keeps
// its value.
bool CQVBoard::GetPendingUploadFileRequest(const std::string& file_id, RequestQueueItem& out) const {
  QV_SLOG_INFO("GetPendingUploadFileRequest:%s", file_id.c_str());
  for (const RequestQueueItem& item : m_RequestQueue.Items()) {
    if (!item.tag || item.tag->GetVariant("item_id").StringValue() != file_id) continue;
    const std::string& type = item.tag->request_type;
    // Requests of other types can carry the same item id in their tags; these three are the ones a
    // cancel may drop.
    if (type != "UPLOAD_FILE" && type != "UPLOAD_ORIGINAL_FILE" && type != "CREATE_FILE") continue;
    out = item;
    return true;
  }
  return false;
}

void CQVBoard::DropCancelledUpload(const RequestQueueItem& upload, bool send_next) {
  // Without a tag there is no request id and no file or feed id to clean up by, so nothing is
  // touched, not even the queue.
  if (!upload.tag) return;
  const CQVResponseTag& tag = *upload.tag;
  const std::string& request_id = tag.request_id;
  RemoveOfflineRequest(request_id);
  DeleteAnyOfflineRequest(request_id);
  if (upload.request) RemoveAnyRequestFromQueue(upload.request->sequence());
  // Take removes the waiting upload request from the pending ones, so a late callback for it finds
  // no reply and cannot answer it again.
  if (std::optional<QVReply> cancelled = m_PendingRequests.Take(request_id)) {
    cancelled->Fail(kCancelDetail, "upload cancelled");
  }
  // The queue moves on only after the dropped upload has left it. HandleCancelUploadFileRequest
  // passes false and leaves the queue's pace alone.
  if (send_next) SendNextRequestFromQueue();
  RemoveCreatedFile(tag);
  RemoveLocalFeed(tag);
}

void CQVBoard::SettleCancelUpload(const std::string& file_id, bool cancelled) {
  auto found = m_cancelUploads.find(file_id);
  if (found == m_cancelUploads.end()) return;
  // The waiting cancels are taken out and the entry erased before any is answered, so a new cancel
  // of the same id that arrives during an answer starts an entry of its own.
  const std::vector<std::shared_ptr<PendingCancel>> waiting = std::move(found->second);
  m_cancelUploads.erase(found);
  for (const std::shared_ptr<PendingCancel>& cancel : waiting) {
    // One id that came too late fails the whole request, even if others were stopped. With three
    // ids and the second in flight, the count goes 3, 2, 1, 0 and the answer at 0 is a failure.
    if (!cancelled) cancel->failed = true;
    if (cancel->waiting == 0 || --cancel->waiting != 0) continue;
    // The result is kept because HandleCancelUploadFileRequest may still be in its loop and
    // returns it once the reply is closed.
    cancel->result = cancel->failed ? cancel->reply.Fail(kCancelDetail, kCancelFailed) : cancel->reply.Succeed();
  }
}

// Clears the offline record and the queue entry, then hands the pending reply to the caller, who
// must answer it. The clean-up happens even when no reply is left, and a second call for the same
// tag gets an empty result.
std::optional<QVReply> CQVBoard::EndDirectUpload(const ClientRequestPtr& request, const CQVResponseTag& tag) {
  RemoveOfflineRequest(tag.request_id);
  if (request) RemoveRequestFromQueue(request->sequence());
  std::optional<QVReply> reply = m_PendingRequests.Take(tag.request_id);
  if (!reply) QV_SLOG_WARN("SdkRequest not found, id=%s", tag.request_id.c_str());
  return reply;
}

int CQVBoard::OnFileUploadSuccessCallback(ClientResponsePtr&, ClientRequestPtr& request, CQVResponseTagPtr& tag) {
  if (!tag) return QV_RESULT_FAILED;
  std::optional<QVReply> reply = EndDirectUpload(request, *tag);
  // No reply is left if, for example, DropCancelledUpload has already taken and failed it; the end
  // of the transfer is then not reported to the caller.
  if (!reply) return QV_RESULT_FAILED;
  const std::string file_id = tag->GetVariant("item_id").StringValue();
  const std::string feed_id = tag->GetVariant("feed_item_id").StringValue();
  return static_cast<int>(reply->Answer([&](const JsonValuePtr& sdk_request, const JsonValuePtr& response) {
    QVJsonUtility::SetFileIdResponse(sdk_request, response, "RESPONSE_SUCCESS", file_id, feed_id);
  }));
}

int CQVBoard::OnFileUploadFailedCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                         CQVResponseTagPtr& tag, int detail_code) {
  // A lost connection does not end the upload: the request is rolled back in the queue, and its
  // pending reply stays open. This must come before EndDirectUpload, which would take the reply.
  if (response && response->code() == RESPONSE_ERROR_DISCONNECTED) {
    RollbackRequestFromQueue(response->sequence());
    return 0;
  }
  if (!tag) return QV_RESULT_FAILED;
  if (std::optional<QVReply> reply = EndDirectUpload(request, *tag)) reply->Fail(detail_code, "upload file failed.");
  return QV_RESULT_FAILED;
}

int CQVBoard::OnFileUploadProgressCallback(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr& tag, long total,
                                           long bytes) {
  if (!tag) return QV_RESULT_PENDING;
  // Find leaves the reply among the pending ones, unlike Take, because the final answer still
  // needs it.
  QVReply* reply = m_PendingRequests.Find(tag->request_id);
  if (!reply) {
    QV_SLOG_WARN("SdkRequest not found, id=%s", tag->request_id.c_str());
    return QV_RESULT_PENDING;
  }
  const JsonValuePtr& sdk_request = reply->request();
  const Json::Value* options = sdk_request ? QVJsonUtility::FindMember(*sdk_request, "options") : nullptr;
  const Json::Value* wanted = options ? QVJsonUtility::FindMember(*options, "report_progress") : nullptr;
  // Progress goes out only if the request's own options ask for it. Negative counts are refused
  // because the casts below would turn -1 into 18446744073709551615.
  if (!wanted || !QVJsonUtility::ParseBool(*wanted) || total < 0 || bytes < 0) return QV_RESULT_PENDING;
  const std::string file_id = tag->GetVariant("item_id").StringValue();
  const std::string feed_id = tag->GetVariant("feed_item_id").StringValue();
  reply->Progress([&](const JsonValuePtr& answered, const JsonValuePtr& response) {
    QVJsonUtility::SetObjectIdProgressResponse(answered, response, "file_id", "RESPONSE_PENDING", file_id, feed_id,
                                               static_cast<uint64_t>(total), static_cast<uint64_t>(bytes));
  });
  return QV_RESULT_PENDING;
}

float CQVBoard::UploadProgress(uint64_t sent, uint64_t total) {
  // An unknown or empty total reads as no progress and avoids a division by zero. Otherwise 30 of
  // 40 gives 0.75, and 50 of 40 is capped at 1.
  if (total == 0) return 0.0f;
  return static_cast<float>(std::min(1.0, static_cast<double>(sent) / static_cast<double>(total)));
}

// Builds one event and attaches it to the updates of the file, of the feeds and flows that refer
// to it, and of the upload's own feed. The keep flag matters only for the status ERROR, where
// false removes the file and the feed.
void CQVBoard::NotifyFileUploadEvent(const CQVResponseTag& tag, const std::string& status, int error, bool keep,
                                     float progress) {
  Json::Value event;
  event["name"] = "FILE_UPLOAD";
  event["upload_status"] = status;
  if (status == "UPLOADING") event["progress"] = static_cast<double>(progress);
  if (status == "ERROR") event["error"] = error;
  const bool gone = status == "ERROR" && !keep;
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  if (auto file = std::dynamic_pointer_cast<CQVFile>(GetItemObject(tag.GetVariant("item_id").StringValue()))) {
    CQVObjectUpdateItem<CQVFilePtr> files;
    (gone ? files.deletedItems : files.updatedItems).push_back(file);
    std::vector<JsonValuePtr> responses;
    // The responses are built while the file still has its parent, whose subscribers are asked
    // for. They are posted after the removal, so a receiver that reads the board again no longer
    // finds the file there.
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "files", files, GetFileSubscribers(file->GetParent()), responses);
    MarkFirstEntries(responses, "files", event);
    if (gone) {
      // The folder's local entry goes before the board's object. The shared pointer held here
      // keeps the file usable for the feeds below.
      if (file->GetParent()) file->GetParent()->RemoveLocalFile(file->GetRecordClientUuid());
      items->RemoveFile(file);
    }
    PostEvents(responses);
    // The feeds that refer to the file, and their flows, show the event too.
    std::vector<JsonValuePtr> feed_responses;
    std::vector<JsonValuePtr> activity_responses;
    for (const CQVFeedPtr& feed : file->GetReferringFeeds()) {
      NotifyFeedUpdate(feed, false, feed_responses);
      if (CQVFlowPtr flow = feed->GetFlow()) flow->NotifyActivityChanged(feed, false, activity_responses);
    }
    MarkFirstEntries(feed_responses, "feeds", event);
    PostEvents(feed_responses);
    MarkFirstEntries(activity_responses, "activities", event);
    PostEvents(activity_responses);
  }
  // This part does not depend on the file: the feed is looked up by its own id, and is skipped if
  // the id leads to no feed.
  if (auto feed = std::dynamic_pointer_cast<CQVFeed>(GetItemObject(tag.GetVariant("feed_item_id").StringValue()))) {
    CQVObjectUpdateItem<CQVFeedPtr> feeds;
    (gone ? feeds.deletedItems : feeds.updatedItems).push_back(feed);
    std::vector<JsonValuePtr> responses;
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, GetListSubscribers("feeds"), responses);
    MarkFirstEntries(responses, "feeds", event);
    // As with the file, the update is built first, then the feed is removed, then the responses go
    // out.
    if (gone) items->RemoveFeed(feed);
    PostEvents(responses);
  }
}
