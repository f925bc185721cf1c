// The binder's activity feed: its subscription turned into one QVFeed per id
// and told to every handle, paging, the favourite, mention and page lists,
// single feeds, a feed's read and pending status, a web-application token,
// and the deletion of whatever a feed stands for. Each completion is called
// once, with the command's final answer.
#include <algorithm>
#include <set>
#include <utility>

#include "model/binder/QVBinderFiles.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVFlowModel.h"
#include "model/common/QVLog.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVConvertFeed.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/feed/QVReference.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/member/QVBinderMemberForFeed.h"
#include "model/page/QVPageModel.h"
#include "model/records/QVString.h"

namespace {

// Keeps feedsMap_, which holds one QVFeed per id, in step with the core.
// subscribeFeedsWithCompletion opens the subscription, and its answers go to
// handelRetreveFeedsUpdate, which changes the map first and then tells the handles through fanOut.
// Paged reads add to the same map through trackedFeed, while the favourite, mention and page lists
// only look into it through knownOrNewFeed, so a feed they return may be one that later updates do
// not reach. deleteFeed works from the feed itself: its resource or its type decides which file,
// comment or to-do deletion receives the completion.
constexpr char kFeedsKey[] = "feeds";
constexpr char kTooManyFeeds[] = "BOARD_TOO_MANY_FEEDS";
constexpr char kFeedNotDeletable[] = "not support delete this feed type";
constexpr char kFeedWithoutFile[] = "not found file in the feed";

// How a feed's type deletes what the feed stands for.
enum class FeedDeletion { kFiles, kPageComment, kPositionComment, kBinderComment, kTodo, kReplyFile, kFlowComment };

// Maps a feed type to the way its subject is deleted; a type that is not in the map cannot be
// deleted through deleteFeed. The types do not form ranges: 604 and 607 are to-dos, but 605 is a
// flow comment and 606 a reply file, so a new type has to be listed one by one. The map is built
// on the first call and the same object is returned afterwards, which is why iterators from two
// calls may be compared.
const std::map<unsigned, FeedDeletion>& FeedDeletions() {
  static const std::map<unsigned, FeedDeletion> kDeletions = [] {
    std::map<unsigned, FeedDeletion> byType;
    for (unsigned type : {200, 201, 230, 240, 300, 1200}) byType[type] = FeedDeletion::kFiles;
    byType[260] = FeedDeletion::kPageComment;
    byType[261] = FeedDeletion::kPositionComment;
    byType[102] = FeedDeletion::kBinderComment;
    for (unsigned type : {600, 601, 602, 603, 604, 607, 608, 609, 610, 622, 623, 624, 625, 626, 637, 740, 742, 780, 781}) {
      byType[type] = FeedDeletion::kTodo;
    }
    for (unsigned type : {606, 640, 641, 642, 645, 646, 647}) byType[type] = FeedDeletion::kReplyFile;
    for (unsigned type : {605, 630, 632, 633, 635, 636}) byType[type] = FeedDeletion::kFlowComment;
    return byType;
  }();
  return kDeletions;
}

}  // namespace

uint64_t QVBinderModelImp::feedCount() const { return propertyUInt64ValueWithName("board_total_feeds"); }

// Returns the feed held for the id, or creates it and keeps it in feedsMap_. Callers asking twice
// for one id get the same object, which is what lets a later update or deletion from the
// subscription reach the feed they hold.
std::shared_ptr<QVFeed> QVBinderModelImp::trackedFeed(const std::string& feedId) {
  // The index operator inserts an empty pointer for an unknown id, and the reference lets the new
  // feed be stored without a second lookup.
  auto& held = feedsMap_[feedId];
  if (!held) {
    held = std::make_shared<QVFeed>(feedId, objectId());
    held->setEnableCatch(true);
  }
  return held;
}

// Unlike trackedFeed this leaves the map alone: an unknown id yields a new object that is not
// kept, so reading a list does not make the subscription treat its feeds as known.
std::shared_ptr<QVFeed> QVBinderModelImp::knownOrNewFeed(const std::string& feedId) const {
  const auto known = feedsMap_.find(feedId);
  return known != feedsMap_.end() ? known->second : std::make_shared<QVFeed>(feedId, objectId());
}

// Sends a paging request and turns the items of the answer into tracked feeds, in the order of the
// answer. It works on the response that sendCommandRequest returns, so no completion is given. No
// answer or no data gives an empty list, and items without an id are skipped.
QVEntityList<QVFeed> QVBinderModelImp::pagedFeeds(QVISDKRequest request) {
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), nullptr);
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  QVEntityList<QVFeed> feeds;
  for (const QVISDKResponseData& item :
       data ? data->datasWithKey(kFeedsKey).value_or(std::vector<QVISDKResponseData>())
            : std::vector<QVISDKResponseData>()) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    // Since the feed becomes tracked here, a later add event for the same id no longer counts as
    // created.
    if (!id.empty()) feeds.push_back(trackedFeed(id));
  }
  return feeds;
}

// Asks for one feed counted from start_feed 0 and returns it, or null when the page comes back
// empty.
std::shared_ptr<QVFeed> QVBinderModelImp::firstFeed() {
  QVISDKRequest request = binderRequest("GET_FEEDS_BY_PAGINATION");
  request.addDataWithKey("start_feed", 0);
  request.addDataWithKey("next_count", 1);
  const QVEntityList<QVFeed> feeds = pagedFeeds(std::move(request));
  return feeds.empty() ? nullptr : feeds.front();
}

QVEntityList<QVFeed> QVBinderModelImp::getFeedsWithStartFeed(const std::shared_ptr<QVFeed>& startFeed,
                                                             uint64_t preFeedCount, uint64_t nextFeedCount) {
  QVMODEL_LOG_INFO("page the feeds of binder %s", objectId().c_str());
  QVISDKRequest request = binderRequest("GET_FEEDS_BY_PAGINATION");
  // Each key is sent only when it has something to say. A start feed with sequence 40,
  // preFeedCount 0 and nextFeedCount 20 gives start_feed 40 and next_count 20, with no prev_count.
  if (startFeed) request.addDataWithKey("start_feed", Json::UInt64(startFeed->sequence()));
  if (preFeedCount) request.addDataWithKey("prev_count", Json::UInt64(preFeedCount));
  if (nextFeedCount) request.addDataWithKey("next_count", Json::UInt64(nextFeedCount));
  return pagedFeeds(std::move(request));
}

// Reads one list property, either of the binder or of another entry given as reader, and turns its
// items into feeds. The two empty results differ: nullopt means that the binder has no id and
// nothing was asked, while an empty list means that the core refused, did not answer or had no
// items.
std::optional<QVEntityList<QVFeed>> QVBinderModelImp::listedFeeds(QVEntryBase& reader, const std::string& property,
                                                                  bool subscribed) {
  if (objectId().empty()) return std::nullopt;
  QVISDKRequest request = binderRequest("RETRIEVE_LIST");
  // When the reader is the binder itself, the request carries no separate item id; any other
  // reader has to be named by its uuid.
  if (&reader != this) request.setItemId(reader.uuid());
  if (subscribed) request.setSubscribe(true);
  request.addDataWithKey("property", property);
  // A read at once: a subscription the core records for it ends with it.
  const QVISDKResponsePtr answer = reader.sendListReadRequest(std::move(request));
  QVEntityList<QVFeed> feeds;
  if (!answer || answer->code() != QVISDKResponse::kCodeSuccess) return feeds;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  for (const QVISDKResponseData& item :
       data ? data->datasWithKey(property).value_or(std::vector<QVISDKResponseData>())
            : std::vector<QVISDKResponseData>()) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (!id.empty()) feeds.push_back(knownOrNewFeed(id));
  }
  return feeds;
}

std::optional<QVEntityList<QVFeed>> QVBinderModelImp::feedsOfPage(const std::shared_ptr<QVPage>& page) {
  if (!page) return std::nullopt;
  // Read through the page, so that the end of the read names the page.
  const auto reader = std::make_shared<QVPage>(page->uuid(), objectId());
  return listedFeeds(*reader, kFeedsKey, true);
}

std::optional<QVEntityList<QVFeed>> QVBinderModelImp::favoriteFeeds() { return listedFeeds(*this, "favorites", false); }

std::optional<QVEntityList<QVFeed>> QVBinderModelImp::mentionMeFeeds() {
  return listedFeeds(*this, "mentionmes", false);
}

// Translates a sequence number into an item id first, and returns null when there is none. The
// feed is a new object and is not entered in feedsMap_, even if that id is tracked there.
std::shared_ptr<QVFeed> QVBinderModelImp::feedWithSequence(uint64_t sequence) {
  const std::string itemId = itemIdWithSequence("feed", sequence);
  return itemId.empty() ? nullptr : std::make_shared<QVFeed>(itemId, objectId());
}

// Builds one member per item of the read status, with the time of reading and whether that time is
// exact. A refused command gives an empty list, the same as an answer without members.
QVEntityList<QVBinderMemberForFeed> QVBinderModelImp::binderMembersForFeed(const std::shared_ptr<QVFeed>& feed) {
  QVISDKRequest request = binderRequest("FEED_GET_READ_STATUS");
  request.setItemId(feed ? feed->uuid() : std::string());
  const QVISDKResponsePtr answer = sendCommandRequest(std::move(request), nullptr);
  const std::shared_ptr<QVISDKResponseData> data =
      answer && answer->code() == QVISDKResponse::kCodeSuccess ? answer->data() : nullptr;
  QVEntityList<QVBinderMemberForFeed> members;
  for (const QVISDKResponseData& item :
       data ? data->datasWithKey("members").value_or(std::vector<QVISDKResponseData>())
            : std::vector<QVISDKResponseData>()) {
    const std::string id = item.stringValueWithKey("boarduser_id").value_or(std::string());
    if (id.empty()) continue;
    auto member = std::make_shared<QVBinderMemberForFeed>(id, objectId());
    // Each member gets the very feed object the caller passed in, not a copy found by id.
    member->setFeed(feed);
    member->setReadTime(item.unit64ValueWithKey("timestamp"));
    member->setIsExactTime(item.boolValueWithKey("is_exact_time"));
    members.push_back(std::move(member));
  }
  return members;
}

void QVBinderModelImp::updateStatusOfFeed(const std::shared_ptr<QVFeed>& feed, unsigned status, Completion completion) {
  QVMODEL_LOG_INFO("set the status of a feed of binder %s", objectId().c_str());
  QVISDKRequest request = binderRequest("FEED_SET_STATUS");
  request.setItemId(feed ? feed->uuid() : std::string());
  request.addDataWithKey("status", status);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVBinderModelImp::createWebAppTokenWithFeed(const std::shared_ptr<QVFeed>& feed, TokenCompletion completion) {
  // The token is a credential: it is handed on, never logged.
  QVMODEL_LOG_INFO("web-application token of a feed of binder %s", objectId().c_str());
  QVISDKRequest request = binderRequest("BOARD_CREATE_WEBAPP_TOKEN");
  request.setItemId(feed ? feed->uuid() : std::string());
  sendCommandRequestWithData(std::move(request), [completion = std::move(completion)](
                                                     const QVErrorOpt& error, const QVISDKResponsePtr& answer) {
    if (!completion) return;
    // With an error the data is not read, so the caller gets the error and no token.
    const std::shared_ptr<QVISDKResponseData> data = answer && !error ? answer->data() : nullptr;
    completion(error, data ? data->stringValueWithKey("account_link_token") : std::nullopt);
  });
}

// Goes from the comment to its flow and from there to the feed that created the flow; a missing
// comment or flow gives null.
std::shared_ptr<QVFeed> QVBinderModelImp::originalFeedForComment(const std::shared_ptr<QVComment>& comment) {
  const std::shared_ptr<QVFlow> flow = comment ? comment->flow() : nullptr;
  return flow ? flow->createdFeed() : nullptr;
}

void QVBinderModelImp::favoriteFeed(const std::shared_ptr<QVFeed>& feed, bool favorite, Completion completion) {
  if (!feed) return refuse(completion);
  feed->favoriteWithFlag(favorite, std::move(completion));
}

bool QVBinderModelImp::isTodoFeed(const std::shared_ptr<QVFeed>& feed) const { return feed && feed->isTodoFeed(); }

// ---- The subscription ----

void QVBinderModelImp::subscribeFeedsWithCompletion(Completion completion) {
  QVMODEL_LOG_INFO("subscribe the feeds of binder %s", objectId().c_str());
  // A stored request id means that the feeds are already subscribed, so a repeated call reports
  // success at once and opens no second subscription.
  if (!subscribeFeedsRequest_.empty()) {
    if (completion) completion(std::nullopt);
    return;
  }
  QVISDKRequest request = binderRequest("RETRIEVE_BOARD_FEEDS_V1");
  request.setSubscribe(true);
  // The id is copied out before the request is moved away; the callback needs it to recognise its
  // own subscription.
  const std::string requestId = request.requestId();
  // Stored before sending, because the callback may run during the send itself. It would otherwise
  // find a different id and drop its first answer.
  subscribeFeedsRequest_ = requestId;
  // The callback holds the binder model weakly, so that a stored subscription callback does not
  // keep the model alive.
  const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
  const QVISDKResponsePtr immediate = sendRetrieveUpdateRequest(
      std::move(request), [weak, requestId](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        const std::shared_ptr<QVBinderModelImp> self = weak.lock();
        // An answer to a subscription that is no longer the current one is dropped here, so it
        // cannot change the feeds of a newer one.
        if (!self || self->subscribeFeedsRequest_ != requestId) return;
        // Refused: a later call subscribes again. The feeds already known
        // (upload placeholders among them) stay.
        if (error) return self->subscribeFeedsRequest_.clear();
        if (response) self->handelRetreveFeedsUpdate(*response);
      });
  // The callback clears the id on an error, so an empty id right after sending means that the
  // subscription was refused at once. The completion gets the code and text of the immediate
  // response, or code 500 when there was none.
  if (subscribeFeedsRequest_.empty()) {
    if (completion) completion(QVError::errorWithCode(immediate ? immediate->errorCode() : 500,
                                                      immediate ? immediate->errorDescription() : std::nullopt));
    return;
  }
  if (completion) completion(std::nullopt);
}

// Applies one subscription answer to feedsMap_ and then reports it. Changes are gathered in three
// lists while the map is updated, so that the delegates are called only after the whole answer has
// been applied and find the map in its final state.
void QVBinderModelImp::handelRetreveFeedsUpdate(QVISDKResponse& answer) {
  if (answer.code() != QVISDKResponse::kCodeSuccess) return;
  const std::shared_ptr<QVISDKResponseData> data = answer.data();
  if (!data) return;
  bool reload = false;
  // These are events of the answer as a whole; the event read further down belongs to a single
  // item.
  for (const QVISDKResponseData& event : data->datasWithKey("event").value_or(std::vector<QVISDKResponseData>())) {
    reload = reload || event.stringValueWithKey("name") == kTooManyFeeds;
  }
  auto& placeholders = binderFiles().downloadingItemsMap();
  // Too many changes to follow: the list starts anew, before this answer's
  // items, so that what they create is tracked; every handle then reloads.
  // The placeholders of uploads stay: their upload's later events find them.
  if (reload) {
    // Entries are compared by feed object, not by id. With A, B and the placeholder P tracked, a
    // reload leaves P; if the same answer then adds A and updates B, A counts as created and the
    // update of B is ignored. Feeds dropped here are not reported as deleted, since the reload
    // covers them.
    std::erase_if(feedsMap_, [&placeholders](const auto& entry) {
      return std::none_of(placeholders.begin(), placeholders.end(),
                          [&entry](const auto& placeholder) { return placeholder.second == entry.second; });
    });
  }
  QVEntityList<QVFeed> created;
  QVEntityList<QVFeed> updated;
  QVEntityList<QVFeed> deleted;
  for (const QVISDKResponseData& item : data->datasWithKey(kFeedsKey).value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (id.empty()) continue;
    // Looked up anew for each item, since earlier items of the same answer may have added or
    // removed entries. An id that is added and then updated in one answer ends up in both lists.
    const auto known = feedsMap_.find(id);
    switch (item.operationType()) {
      case QVISDKResponseData::kOperationAdd:
        // An add for a feed that is already tracked is ignored, so a feed that paging has brought
        // in is not announced a second time.
        if (known == feedsMap_.end()) created.push_back(trackedFeed(id));
        break;
      case QVISDKResponseData::kOperationUpdate: {
        if (known == feedsMap_.end()) break;
        const std::shared_ptr<QVFeed> feed = known->second;
        // The feed object stays the same and only its cached values go, so a handle that already
        // holds it can go on using it. This happens before the delegates are told.
        feed->cleanLocalCache();
        updated.push_back(feed);
        const std::optional<QVISDKResponseData> event = item.dataWithKey("event");
        if (event) QVConvertFeed::applyUploadEvent(*feed, *event, placeholders);
        break;
      }
      case QVISDKResponseData::kOperationDelete:
        // Only a deletion removes: an item without an operation changes nothing.
        if (known == feedsMap_.end()) break;
        // The feed is put in the list before its entry is erased: the list then keeps it alive for
        // the delegates, and the iterator is not used after the erase.
        deleted.push_back(known->second);
        feedsMap_.erase(known);
        break;
      default:
        break;
    }
  }
  // Each handle hears of the reload first, then of created, updated and deleted feeds. Empty lists
  // are left out, so an answer that changed nothing makes no delegate call.
  fanOut([&](QVBinderModel& handle, QVBinderModelDelegate& delegate) {
    if (reload) delegate.binderModelNeedsReloadFeeds(handle);
    if (!created.empty()) delegate.binderModelDidCreateFeeds(handle, created);
    if (!updated.empty()) delegate.binderModelDidUpdateFeeds(handle, updated);
    if (!deleted.empty()) delegate.binderModelDidDeleteFeeds(handle, deleted);
  });
}

// Takes an answer whose data is a plain array of ids, not of items with operations, and enters a
// feed with caching enabled for each. Entries that are not strings or are empty are skipped, and
// the handles are not told from here.
void QVBinderModelImp::handelRetreveFeedsResponse(QVISDKResponse& answer) {
  if (answer.code() != QVISDKResponse::kCodeSuccess) return;
  for (const Json::Value& id : answer.stringArrayValueWithKey("data").value_or(Json::Value(Json::arrayValue))) {
    if (!id.isString() || id.asString().empty()) continue;
    auto feed = std::make_shared<QVFeed>(id.asString(), objectId());
    feed->setEnableCatch(true);
    feedsMap_[id.asString()] = std::move(feed);
  }
}

// ---- Deleting what a feed stands for ----

bool QVBinderModelImp::deleteFeed(const std::shared_ptr<QVFeed>& feed, Completion completion) {
  QVMODEL_LOG_INFO("delete a feed of binder %s", objectId().c_str());
  if (!feed) {
    refuse(completion, std::string(kFeedNotDeletable));
    return true;
  }
  // Tested before the type, so a feed that carries a resource has that resource deleted even when
  // its type is also in the table.
  if (feed->resource()) {
    deleteBinderResourceOfFeed(feed, std::move(completion));
    return true;
  }
  // The type is only looked up when there is no resource; a type without an entry is refused with
  // the same text as a missing feed.
  const auto deletion = FeedDeletions().find(feed->type());
  if (deletion == FeedDeletions().end()) {
    refuse(completion, std::string(kFeedNotDeletable));
    return true;
  }
  switch (deletion->second) {
    case FeedDeletion::kFiles: {
      QVEntityList<QVFile> files;
      std::set<std::string> seen;
      for (const std::shared_ptr<QVPage>& page : feed->pages()) {
        const std::shared_ptr<QVFile> file = page ? page->file() : nullptr;
        // Several pages may belong to one file, and the set of ids keeps that file from being
        // listed twice. Pages from files A, A and B give the list A, B, in the order of first
        // appearance.
        if (file && seen.insert(file->uuid()).second) files.push_back(file);
      }
      // The feed's own file is used only when its pages led to none. If that is missing too, the
      // completion is refused with the text for a feed without a file.
      if (files.empty() && feed->file()) files.push_back(feed->file());
      if (files.empty()) {
        refuse(completion, std::string(kFeedWithoutFile));
      } else {
        binderFiles().deleteFiles(files, std::move(completion));
      }
      break;
    }
    case FeedDeletion::kPageComment:
    case FeedDeletion::kPositionComment: {
      // Both kinds of page comment are deleted in the same way once found; only the accessor
      // differs. The cast brings the two results to one type.
      const std::shared_ptr<QVComment> comment = deletion->second == FeedDeletion::kPageComment
                                                     ? feed->pageComment()
                                                     : std::static_pointer_cast<QVComment>(feed->pagePositionComment());
      const std::shared_ptr<QVPage> page = comment ? comment->page() : nullptr;
      // The deletion goes through a model of the comment's page, so a comment that is missing or
      // has no page is refused.
      if (!page) {
        refuse(completion, std::string(kFeedNotDeletable));
        break;
      }
      // The command holds the page model until it has answered.
      QVPageModel::initWithPage(page, nullptr)->deleteCommentWithID(comment->uuid(), std::move(completion));
      break;
    }
    case FeedDeletion::kBinderComment: {
      // A reply in a comment flow keeps its comment in a different place from a plain binder
      // comment, so the feed is asked which of the two it is.
      const std::shared_ptr<QVComment> comment = feed->isCommentFlowReplyFeed() ? feed->replyComment()
                                                                                : feed->binderComment();
      deleteComment(comment ? comment->uuid() : std::string(), std::move(completion));
      break;
    }
    case FeedDeletion::kTodo:
      deleteTodo(feed->flow(), std::move(completion));
      break;
    case FeedDeletion::kReplyFile: {
      const std::shared_ptr<QVReference> reference = feed->replyReference();
      const QVEntityList<QVEntryBase> targets = reference ? reference->fileOrPages() : QVEntityList<QVEntryBase>();
      // Only the first target counts, and it has to be a file: the list may hold pages as well,
      // and the cast gives null for those.
      const auto file = targets.empty() ? nullptr : std::dynamic_pointer_cast<QVFile>(targets.front());
      // A page (or nothing) here: answered, not dropped.
      if (!file) {
        refuse(completion, std::string(kFeedNotDeletable));
      } else {
        binderFiles().deleteFiles(QVEntityList<QVFile>{file}, std::move(completion));
      }
      break;
    }
    case FeedDeletion::kFlowComment: {
      const std::shared_ptr<QVFlow> flow = feed->flow();
      const std::shared_ptr<QVComment> reply = feed->replyComment();
      if (!flow) {
        refuse(completion, std::string(kFeedNotDeletable));
        break;
      }
      // The flow model is made only for this deletion, and this scope holds it by a local pointer.
      // It is therefore handed to keptUntilCalled together with the completion, so that it lasts
      // until the answer arrives.
      const std::shared_ptr<QVFlowModel> flowModel = QVFlowModel::initWithFlow(flow);
      flowModel->deleteCommentWithCommentID(reply ? reply->uuid() : std::string(),
                                            QVFlowModel::keptUntilCalled(flowModel, std::move(completion)));
      break;
    }
  }
  return true;
}
