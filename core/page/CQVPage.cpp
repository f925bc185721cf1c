// The page object: its current record, its request dispatch, its reserved
// properties and the completion of its queued requests.
#include "core/page/CQVPage.h"

#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVContentMerge.h"
#include "core/board/IQVBoardHost.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVRequestTable.h"

namespace {


// Matches by sequence when the item has one and by client uuid otherwise, not by either. An item
// with sequence 7 and uuid "a" does not match a record with sequence 0 and uuid "a", while an item
// with sequence 0 and uuid "a" matches a record of that uuid whatever its sequence. An empty uuid
// matches nothing, or an item without any key would match the first record that has no uuid.
template <class Record>
bool HoldsKey(const google::protobuf::RepeatedPtrField<Record>& records, QVItemObject& item) {
  for (const Record& record : records) {
    if (item.GetSequence() != 0 ? record.sequence() == item.GetSequence()
                                : !item.GetClientUuid().empty() && record.client_uuid() == item.GetClientUuid()) {
      return true;
    }
  }
  return false;
}

// Whether the page holds a comment or element record of the item's key.
bool HoldsRecordOf(const BoardPage* page, QVItemObject& item) {
  // The item's kind is not asked: its key is looked for among comments and elements alike. Without
  // a page record the answer is false.
  return page && (HoldsKey(page->comments(), item) || HoldsKey(page->contents(), item));
}

}  // namespace

const QVPropertyTable<CQVPage>& CQVPage::Properties() {
  using P = CQVPage;
  // Built on first use and shared by all pages, so entries may not hold state of one page. The
  // plus sign turns a captureless lambda into a plain function pointer, which lets lambdas stand
  // beside member functions in one table.
  static const QVPropertyTable<CQVPage> table = {
      {"thumbnail_path", &P::GetThumbnailPathProperty},
      {"elements_count", +[](P& p) { return CQVVariant(static_cast<int64_t>(p.GetElementsCount())); }},
      {"file", &P::GetFileProperty},
      {"is_server_page", +[](P& p) { return CQVVariant(p.IsServerPage()); }},
      {"thumbnail_rotate", +[](P& p) { return CQVVariant(p.GetThumbnailRotate()); }},
      {"has_thumbnail", +[](P& p) { return CQVVariant(p.HasThumbnail()); }},
      {"comments_count", +[](P& p) { return CQVVariant(static_cast<int64_t>(p.GetCommentsCount())); }},
      {"binder_id", +[](P& p) { return CQVVariant(p.GetBoardId()); }},
      {"has_vector", +[](P& p) { return CQVVariant(p.HasVector()); }},
      {"vector_url", +[](P& p) { return CQVVariant(p.GetVectorUrl()); }},
      {"vector_path", &P::GetVectorPathProperty},
      {"vector_duration", +[](P& p) { return CQVVariant(static_cast<int64_t>(p.GetVectorDuration())); }},
      {"vector_size", +[](P& p) { return CQVVariant(p.GetVectorSize()); }},
      {"has_background", +[](P& p) { return CQVVariant(p.HasBackground()); }},
      {"background_path", &P::GetBackgroundPathProperty},
      {"has_original_image", +[](P& p) { return CQVVariant(p.HasOriginalImage()); }},
      {"original_resource", &P::GetOriginalResourceProperty},
      {"page_tags", +[](P& p) { return CQVVariant(p.GetPageTags()); }},
      {"original_image_path", &P::GetOriginalImagePathProperty},
      {"url", +[](P& p) { return CQVVariant(p.GetUrl()); }},
      {"page_number", +[](P& p) { return CQVVariant(p.GetPageNumber()); }},
      {"has_original_resource", +[](P& p) { return CQVVariant(p.HasOriginalResource()); }},
      {"vector_resource_name", +[](P& p) { return CQVVariant(p.GetVectorResourceName()); }},
      {"vector_resource_content_type", +[](P& p) { return CQVVariant(p.GetVectorResourceContentType()); }},
      {"original_image_exist", +[](P& p) { return CQVVariant(p.IsOriginalImageExist()); }},
      {"is_signature", &P::GetSignatureProperty},
      {"PAGE_SEQUENCE", &P::GetSequenceProperty},
      {"creator", &P::GetCreatorProperty},
      {"position_comments_count", +[](P& p) { return CQVVariant(p.GetPositionCommentsCount()); }},
      {"flow", &P::GetFlowProperty},
  };
  return table;
}


// The board and the key are set in the initialiser list, so the body can already look the page up
// in the board's content. A page whose record is not there yet keeps an empty file id and no
// recorded vector.
CQVPage::CQVPage(const std::shared_ptr<IQVBoardHost>& board, std::string board_id, uint64_t sequence,
                 std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)), m_board(board), m_boardId(std::move(board_id)) {
  const BoardPage* page = GetServerPage();
  if (!page) return;
  m_fileId = page->page_group();
  if (page->has_vector()) m_recordedVector = page->vector();
}

CQVPage::~CQVPage() = default;

const char* CQVPage::GetClassName() { return "CQVPage"; }

const google::protobuf::Message* CQVPage::GetRecord() { return GetBoardPage(); }

// The result points into the board's content and is not owned. The board is locked just for the
// look-up, so use the pointer at once and do not keep it across a change of the board. Null means
// that the board is gone or has no record of this key.
const BoardPage* CQVPage::GetServerPage() {
  IQVBoardHostPtr board = m_board.lock();
  return board ? FindRecord(board->GetContent().pages()) : nullptr;
}

// The local copy, with the unconfirmed changes applied, hides the server's record while it exists.
// UpdateCurrentObject replaces that copy, so a pointer taken before such a call must be fetched
// again after it.
const BoardPage* CQVPage::GetBoardPage() { return m_localPage ? m_localPage.get() : GetServerPage(); }

// Recomputes the page from the server's record and the offline changes still held, in their order,
// instead of patching the old copy. Dropping a change and calling this is therefore enough to undo
// it: with changes A and B held and A refused, the new copy is the server's record plus B.
void CQVPage::UpdateCurrentObject() {
  if (m_OfflineChanges.empty()) {
    m_localPage.reset();
  } else {
    auto local = std::make_shared<BoardPage>();
    // A page the server does not know yet starts from an empty record and consists of its changes
    // alone.
    if (const BoardPage* server = GetServerPage()) *local = *server;
    // Each change names the page by its key and carries only what it
    // changes: its comments and elements merge by key, never appended.
    for (const CacheObjectPtr& change : m_OfflineChanges) {
      if (change && change->board().pages_size() > 0) CQVContentMerge::MergeByKey(change->board().pages(0), local.get());
    }
    m_localPage = std::move(local);
  }
  const BoardPage* current = GetBoardPage();
  // A deleted record does not overwrite the file id, so the page still knows which file it
  // belonged to.
  if (current && !current->is_deleted()) m_fileId = current->page_group();
}

// Takes just the key from the record; the content is read from the board, which must therefore
// hold the new record before this is called. The key is set first because the look-up uses it, for
// instance when a page known by its client uuid has received its sequence.
void CQVPage::SetBoardPage(const BoardPage& record) {
  SetRecordKey(record.sequence(), record.client_uuid());
  UpdateCurrentObject();
  const BoardPage* current = GetBoardPage();
  // Also covers the deleted record that UpdateCurrentObject passes over: if it still names a file,
  // that file is taken.
  if (current && !current->page_group().empty()) m_fileId = current->page_group();
  // Comes last, so that referrers reading the page when told of the change find the new state.
  NotifyReferrers(shared_from_this(), current && current->is_deleted());
}

bool CQVPage::IsReservedProperty(const std::string& name) { return Properties().IsReserved(name); }

CQVVariant CQVPage::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                const std::string& name, long& result) {
  if (name.empty()) return CQVVariant();
  QVPropertyRead read{request_id, result};
  return Properties().Get(*this, name, GetBoardPage(), read);
}

// Without a file the result is an empty variant, whereas a missing creator below is given as an
// empty string; callers can tell the two apart.
CQVVariant CQVPage::GetFileProperty() {
  CQVFilePtr file = GetFile();
  return file ? CQVVariant(file->GetId()) : CQVVariant();
}

CQVVariant CQVPage::GetOriginalResourceProperty() {
  CQVBoardResourcePtr resource = GetOriginalResource();
  return resource ? CQVVariant(resource->GetId()) : CQVVariant();
}

CQVVariant CQVPage::GetCreatorProperty() {
  std::shared_ptr<CQVBoardActor> creator = GetCreator();
  return CQVVariant(creator ? creator->GetId() : std::string());
}

// Reads 0 both for a page without a record and for one that has no sequence yet.
CQVVariant CQVPage::GetSequenceProperty() {
  const BoardPage* page = GetBoardPage();
  return CQVVariant(static_cast<int64_t>(page ? page->sequence() : 0));
}

CQVVariant CQVPage::GetSignatureProperty() { return CQVVariant(m_isSignaturePage); }

// The flow based on this page: found, else made by the board's flow handler.
CQVVariant CQVPage::GetFlowProperty() {
  IQVBoardHostPtr board = m_board.lock();
  return CQVVariant(board ? board->GetFlowIdForItemObject(shared_from_this()) : std::string());
}

bool CQVPage::AdmitsChange(QVReply& reply) const { return IQVBoardHost::AdmitsItemChange(m_board, *this, reply); }

long CQVPage::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // One table serves all pages and is built on the first request. Both editor lock types share a
  // handler, which has to tell them apart itself. The entries marked kChange are those that alter
  // the page, its comments or its elements; a new request of that sort needs the mark too.
  static const QVRequestTable<CQVPage> table(qvkit::kUnsupportedRequestLog, {
      {"RETRIEVE_LIST", &CQVPage::HandleListRequest},
      {"RETRIEVE_PROPERTY", &CQVPage::HandlePropertyRequest},
      {"SUBSCRIBE_BOARD_PAGE", &CQVPage::HandleSubscribe},
      {"UNSUBSCRIBE_BOARD_PAGE", &CQVPage::HandleUnsubscribe},
      {"CREATE_PAGE_COMMENT", &CQVPage::HandleCommentCreate, qvkit::kChange},
      {"UPDATE_PAGE_COMMENT", &CQVPage::HandleCommentUpdate, qvkit::kChange},
      {"DELETE_PAGE_COMMENT", &CQVPage::HandleCommentDelete, qvkit::kChange},
      {"UPLOAD_PAGE_COMMENT", &CQVPage::HandleCommentUpload, qvkit::kChange},
      {"UPDATE_PAGE_VECTOR", &CQVPage::HandlePageVectorUpdate, qvkit::kChange},
      {"UPDATE_PAGE", &CQVPage::HandlePageUpdate, qvkit::kChange},
      {"UPDATE_PAGE_TEMP_THUMBNAIL", &CQVPage::HandlePageTempThumbnailUpdate},
      {"REQUEST_PAGE_EDITOR_LOCK", &CQVPage::HandleEditorLock},
      {"REMOVE_PAGE_EDITOR_LOCK", &CQVPage::HandleEditorLock},
      {"CREATE_PAGE_ELEMENT", &CQVPage::HandlePageElementCreateRequest, qvkit::kChange},
      {"DELETE_PAGE_ELEMENT", &CQVPage::HandlePageElementDeleteRequest, qvkit::kChange},
  });
  // Updating and deleting refer to a comment that already exists, so the comments are loaded
  // before the handler runs.
  if (params.type == "UPDATE_PAGE_COMMENT" || params.type == "DELETE_PAGE_COMMENT") LoadComments();
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// A second way to the list handler that RETRIEVE_LIST uses; it skips the table and so makes its
// own reply.
long CQVPage::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                              JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleListRequest(params, reply);
}

long CQVPage::HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

// Sorts answers by the request type in the tag. Lock answers go their own way and leave the
// offline changes and the board's queue alone; a type that is neither a lock nor listed below is
// ignored.
void CQVPage::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) {
  if (!tag) return;
  const std::string& type = tag->request_type;
  if (type == "REQUEST_PAGE_EDITOR_LOCK" || type == "REMOVE_PAGE_EDITOR_LOCK") {
    OnEditorLockAnswer(response, tag);
    return;
  }
  // A queued request type missing from this list would get no reply, keep its change on the page
  // and hold its place in the board's queue, because OnOfflineRequestCallback does all three
  // clean-ups.
  static const char* const kQueued[] = {"CREATE_PAGE_ELEMENT", "DELETE_PAGE_ELEMENT", "CREATE_PAGE_COMMENT",
                                        "UPDATE_PAGE_COMMENT", "DELETE_PAGE_COMMENT", "UPDATE_PAGE_VECTOR",
                                        "UPDATE_PAGE"};
  for (const char* queued : kQueued) {
    if (type == queued) {
      OnOfflineRequestCallback(m_PendingRequests, response, request, tag);
      return;
    }
  }
}

// Finishes one queued request in a fixed order: drop its change from the page and the items, take
// it off the board's lists, repair the subscribers' lists if it was refused, answer the caller,
// then start the next request. Both the direct answers and the upload reports end here. The tag
// carries what is needed to find the objects again, since they may have changed or gone while the
// request was under way.
long CQVPage::OnOfflineRequestCallback(QVPendingReplies& pending, const ClientResponsePtr& response,
                                       const ClientRequestPtr& request, const CQVResponseTagPtr& tag) {
  if (!tag) return QV_RESULT_FAILED;
  const std::string& request_id = tag->request_id;
  IQVBoardHostPtr board = m_board.lock();
  if (!board) {
    // Nothing can be undone or sent any more; the request still gets its answer.
    if (std::optional<QVReply> reply = pending.Take(request_id)) {
      reply->Fail(QVDetailCode::kInvalidProperty, "invalid board object");
    }
    return QV_RESULT_FAILED;
  }
  // Nothing has been touched yet at this point. While the board regards the outcome as open, the
  // change stays visible, the request stays queued and the reply stays pending, so this check has
  // to precede all the steps below.
  if (board->KeepsUndecided(response.get(), request.get())) return 0;
  const std::string item_id = tag->GetVariant("item_id").StringValue();
  const std::string feed_id = tag->GetVariant("feed_item_id").StringValue();
  std::string property = tag->GetVariant("property").StringValue();
  // The default serves the answer about a single item. The answer about a list reads the tag's own
  // value again further down and does not see it.
  if (property.empty()) property = "item_id";
  QVItemObjectPtr item = board->GetItemObject(item_id);
  std::vector<QVItemObjectPtr> listed;
  std::vector<std::string> listed_ids;
  // Ids are kept even when their object is gone, so with "a" found and "b" gone the answer still
  // names both while one object is recomputed.
  for (const CQVVariant& id : tag->GetVariantList("item_id")) {
    listed_ids.push_back(id.StringValue());
    if (QVItemObjectPtr found = board->GetItemObject(listed_ids.back())) listed.push_back(found);
  }

  const bool succeeded = response && qvkit::IsSuccess(*response);
  // Every object whose change is dropped is recomputed, so nothing the server
  // did not take keeps showing; after success the push brings the same data.
  // Item requests (comments) leave no change on the page itself.
  if (!m_OfflineChanges.empty() && m_OfflineChanges.front()->request_id() == request_id) RemoveOfflineChange(request_id);
  // Has to come before the loop over the items, which asks the page's recomputed record whether
  // the server's data for an item has arrived.
  UpdateCurrentObject();
  // The item may be the page itself, which has just been dealt with.
  if (item && item.get() != this) listed.push_back(item);
  for (const QVItemObjectPtr& changed : listed) {
    changed->RemoveOfflineChange(request_id);
    // An accepted item the server's record has not reached yet (a comment
    // made here) keeps showing its change until the push brings the record.
    if (!succeeded || HoldsRecordOf(GetBoardPage(), *changed)) changed->UpdateCurrentObject();
  }
  board->RemoveOfflineRequest(request_id);
  // The offline list goes by request id but the queue by the request's sequence, so without a
  // request there is nothing to look up in the queue.
  if (request) board->RemoveRequestFromQueue(request->sequence());
  if (!succeeded) {
    // Gathers the notices of all lists put right after a refusal, to be posted together once the
    // lists agree again.
    Events events;
    ReconcileComments(board, events);
    ReconcileElements(board, events);
    // The feed made for a refused comment goes; a deleted comment's feed
    // comes back.
    board->RemoveLocalFeed(*tag);
    // The tag's feed sequence is 0 when the request hid no feed, and the block is then skipped.
    // Otherwise the feed is reported to the "feeds" subscribers as new, because their lists had
    // lost it.
    if (const uint64_t feed_sequence = tag->GetVariant("feed_sequence").UInt64Value()) {
      CQVObjectUpdateItem<CQVFeedPtr> feeds;
      if (CQVFeedPtr feed = board->GetFeed(feed_sequence, std::string(), true)) feeds.newItems.push_back(feed);
      CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, board->GetListSubscribers("feeds"), events);
    }
    QVCoreServices::PostAll(events);
  }

  // Take removes the entry, so a request is answered at most once. With no entry left there is no
  // caller to tell, but the clean-up above and the next request below still take place.
  std::optional<QVReply> reply = pending.Take(request_id);
  if (reply) {
    if (!response) {
      // Never 3000: that would keep the request waiting for a resend that
      // no queue holds any more.
      reply->Fail(QVDetailCode::kInternal, "no response");
    } else if (!succeeded) {
      qvkit::FailFromResponse(*reply, *response, QVFailurePolicy::kUploadDetailElseCode);
    } else if (item) {
      reply->Answer([&](const JsonValuePtr& req, const JsonValuePtr& resp) {
        QVJsonUtility::SetObjectIdResponse(req, resp, property, "RESPONSE_SUCCESS", item_id, feed_id);
      });
    } else if (listed.empty()) {
      // Decided by the objects found, not by the ids named: a request without any, or whose
      // objects have all gone, gets a plain success.
      reply->Succeed();
    } else {
      const std::string list_key = tag->GetVariant("property").StringValue();
      reply->Answer([&](const JsonValuePtr& req, const JsonValuePtr& resp) {
        QVJsonUtility::SetItemIdListResponse(req, resp, list_key, "RESPONSE_SUCCESS", listed_ids);
      });
    }
  }
  // Runs after this request has left the queue, so that the one behind it is sent. The early
  // returns above do not get here and so do not move the queue on.
  board->SendNextRequestFromQueue();
  return QV_RESULT_ANSWERED;
}

// A vector change reports twice under one type: the end of its upload goes to OnVectorUploadEnd
// here, while a server answer arriving through OnClientResponse completes the queued request.
void CQVPage::OnResourceUploadReady(const std::string&, const std::string&, ClientRequestPtr request,
                                    ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (tag && tag->request_type == "UPDATE_PAGE_VECTOR") {
    OnVectorUploadEnd(response, tag);
    return;
  }
  OnOfflineRequestCallback(m_PendingRequests, response, request, tag);
}

void CQVPage::OnResourceUploadError(const std::string&, int code, uint32_t, const std::string& message,
                                    ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) {
  // With a response made up here, the code below treats a failed upload like a refusal by the
  // server and passes on its code and message, instead of reporting "no response".
  if (!response) {
    // The upload ended without the server's word: its own code says why.
    response = std::make_shared<ClientResponse>();
    // The number comes from the upload and need not be a value of the enum. One that is not
    // becomes RESPONSE_ERROR_FAILED, so later checks meet known codes.
    response->set_code(ClientResponseCode_IsValid(code) ? static_cast<ClientResponseCode>(code) : RESPONSE_ERROR_FAILED);
    response->set_message(message);
  }
  if (tag && tag->request_type == "UPDATE_PAGE_VECTOR") {
    OnVectorUploadEnd(response, tag);
    return;
  }
  OnOfflineRequestCallback(m_PendingRequests, response, request, tag);
}
