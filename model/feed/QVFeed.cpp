/*
 * Turns the ids and flags reported for one feed into typed entities such as its actor, binder,
 * file, pages, comments and flow. A getter typically reads an id property, builds the entity on it
 * with the feed's object id and keeps it in a member slot, either while the id stays or until
 * cleanLocalCache empties the slot. type() steers which properties several getters read, and
 * flow() is the fallback when a feed names no file, first page, comment or meeting of its own.
 * Upload events drive the convert status and the percentage that progress() blends.
 */
#include "model/feed/QVFeed.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/entry/QVEntityMakers.h"
#include "model/entry/QVMemo.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/feed/QVReference.h"
#include "model/feed/QVTodo.h"
#include "model/feed/QVTransaction.h"
#include "model/feed/QVTransactionStep.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/file/QVResource.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVEntityIds.h"
#include "model/records/QVString.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSigneeMember.h"

namespace {

// The slot's entity made on the id the property names, kept while that id stays.
template <typename Entity>
std::shared_ptr<Entity> FeedEntityOfProperty(QVFeed& feed, std::shared_ptr<Entity>& slot, const std::string& key) {
  return QVMemoised(slot, feed.propertyStringValueWithName(key),
                    [&](const std::string& id) { return std::make_shared<Entity>(id, feed.objectId()); });
}

// A new entity on the id the property names; none for an empty id.
template <typename Entity>
std::shared_ptr<Entity> FeedFreshEntity(const QVFeed& feed, const std::string& key) {
  // Nothing is kept here; a caller that wants the same object at each call must store the result
  // itself.
  const std::string id = feed.propertyStringValueWithName(key);
  return id.empty() ? nullptr : std::make_shared<Entity>(id, feed.objectId());
}

std::string CurrentUserIdOfWrapper() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // Without a wrapper the user id is empty, and the binder or meeting is still made with it.
  return wrapper ? wrapper->currentUserId() : std::string();
}

}  // namespace

QVFeed::QVFeed(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

// Refines the two broad comment types by what the comment belongs to, and passes any other raw
// type through. The first matching test wins: a board comment in a meeting's flow reports
// kTypeMeetReply without the sign file and file tests being run.
unsigned QVFeed::getRealFeedType(unsigned rawType) {
  if (rawType == kTypeBoardComment) {
    if (isMeetReplyFeed()) return kTypeMeetReply;
    if (isSignFileReplyFeed()) return kTypeSignFileReply;
    if (isFileReplyFeed()) return kTypeFileReply;
  } else if (rawType == kTypePagesComment) {
    if (isPagePositionCommentFeed()) return kTypePagesPositionComment;
    if (isPagePositionCommentReplyFeed()) return kTypePositionCommentReply;
  }
  return rawType;
}

// What is cached is the refined type, so getRealFeedType and its tests are skipped on later calls
// while caching is enabled.
unsigned QVFeed::type() {
  static const std::string kKey = "type";
  if (enableCatch()) {
    const auto cached = localCache().find(kKey);
    if (cached != localCache().end() && cached->second.isUInt()) return cached->second.asUInt();
  }
  const unsigned reported = getRealFeedType(static_cast<unsigned>(propertyIntValueWithName(kKey)));
  // A type of 0 is not stored, so a feed whose type is not known yet is asked again next time.
  if (enableCatch() && reported != 0) localCache()[kKey] = reported;
  return reported;
}

bool QVFeed::cachedFlag(const std::string& key) { return QVCachedFlag(*this, key); }

template <typename Entity>
std::shared_ptr<Entity> QVFeed::flowBaseObjectAs() {
  // Going through flow() respects a subclass's override. The result is null without a flow and
  // also when the base object is of another class, which lets callers try one class after another.
  const std::shared_ptr<QVFlow> owner = flow();
  return owner ? std::dynamic_pointer_cast<Entity>(owner->baseObject()) : nullptr;
}

std::string QVFeed::fileName() {
  const std::shared_ptr<QVFile> named = file();
  // A feed without a file falls to "file_name" too, since only a sign file has its name under the
  // other key.
  return propertyStringValueWithName(named && named->isSignFile() ? "signature_name" : "file_name");
}

int QVFeed::baseObjectType() const {
  static constexpr int kTodoBase = 40;
  // Without a flow id the feed counts as resting on a to-do, and "base_object_type" is not read.
  return propertyStringValueWithName("flow").empty() ? kTodoBase : propertyIntValueWithName("base_object_type");
}

bool QVFeed::isFlowReplyReferenceDeleted() {
  return propertyBoolValueWithName(type() == kTypeTodoAttachment ? "todo_attachment_is_deleted"
                                                                 : "flow_attachment_is_deleted");
}

uint64_t QVFeed::flowDueDate() {
  const uint64_t due = propertyUInt64ValueWithName("flow_due_date");
  // Zero means no date on the flow. The to-do's own date is then tried, but only for a plain
  // to-do; other flows answer 0.
  if (due != 0) return due;
  const std::shared_ptr<QVFlow> owner = flow();
  return owner && owner->todoType() == QVFlow::kTodoTypePlainTodo ? propertyUInt64ValueWithName("todo_due_date") : 0;
}

// The first actor found is kept and the property is not compared again. For a signature status
// update on a completed sign file the actor is the one who created the signature; if the file is
// no sign file, is not completed or has no creator, the "actor" property decides as usual.
std::shared_ptr<QVBaseMember> QVFeed::actor() {
  if (actor_) return actor_;
  if (type() == kTypeSignatureStatusUpdate) {
    const auto signFile = std::dynamic_pointer_cast<QVSignFile>(file());
    if (signFile && signFile->state() == kSignFileCompleted) actor_ = signFile->signatureCreator();
  }
  if (!actor_) actor_ = FeedFreshEntity<QVBinderMember>(*this, "actor");
  return actor_;
}

std::shared_ptr<QVBinder> QVFeed::binder() {
  // Memoised as QVMemoised does, by the id it was made of.
  const std::string id = propertyStringValueWithName("userboard");
  // An empty id returns whatever binder is held. The test of binder_ beside the id matters because
  // cleanLocalCache clears the binder but leaves binderId_: with the id test alone, an unchanged
  // id would answer null from then on.
  if (id.empty() || (binder_ && binderId_ == id)) return binder_;
  binder_ = QVMakeBinder(id, CurrentUserIdOfWrapper());
  binderId_ = id;
  return binder_;
}

void QVFeed::setBinder(std::shared_ptr<QVBinder> binder) {
  // The id must be read before the move, which leaves the argument empty.
  binderId_ = QVBinderItemIdOf(binder);
  binder_ = std::move(binder);
}

std::shared_ptr<QVBinderMember> QVFeed::ownerDelegate() {
  return FeedEntityOfProperty(*this, ownerDelegateCatch_, "owner_delegate");
}

std::shared_ptr<QVResource> QVFeed::resource() { return FeedEntityOfProperty(*this, resource_, "resource"); }

std::shared_ptr<QVFolder> QVFeed::folder() { return FeedEntityOfProperty(*this, folderCatch_, "folder"); }

std::shared_ptr<QVSignFile> QVFeed::originalSignFile() {
  return FeedEntityOfProperty(*this, originalSignFileCatch_, "feed_original_signature_file");
}

std::shared_ptr<QVComment> QVFeed::binderComment() {
  // A reply in a comment's flow answers with the flow's comment, unkept.
  if (type() == kTypeBoardComment && isCommentFlowReplyFeed()) {
    if (auto base = flowBaseObjectAs<QVComment>()) return base;
  }
  // Called for its effect on the slot; the result is read from the member below, after the flow
  // has had its turn as a fallback.
  FeedEntityOfProperty(*this, binderCommentCatch_, "board_comment");
  if (!binderCommentCatch_) binderCommentCatch_ = flowBaseObjectAs<QVComment>();
  return binderCommentCatch_;
}

std::shared_ptr<QVComment> QVFeed::pageComment() {
  const std::shared_ptr<QVComment> before = pageCommentCatch_;
  FeedEntityOfProperty(*this, pageCommentCatch_, "page_comment");
  // A changed pointer means the comment was just made, so the position test runs once per new
  // comment and not at every call. A position comment is then replaced in the slot by the more
  // specific class on the same id, so callers can cast the result to it.
  if (pageCommentCatch_ != before && pageCommentCatch_->isPagePositionComment()) {
    pageCommentCatch_ = std::make_shared<QVPagePositionComment>(pageCommentCatch_->uuid(), objectId());
  }
  return pageCommentCatch_;
}

std::shared_ptr<QVPagePositionComment> QVFeed::pagePositionComment() {
  return FeedEntityOfProperty(*this, pagePositionCommentCatch_, "page_position_comment");
}

// A page that pages() has already listed is reused, so both getters hand out the same object for
// one id. With no page id, the flow's base object serves: the page itself, or the page of a
// position comment.
std::shared_ptr<QVPage> QVFeed::firstPage() {
  QVMemoised(firstPageCatch_, propertyStringValueWithName("first_page"), [&](const std::string& id) {
    const auto listed = pagesMap_.find(id);
    return listed != pagesMap_.end() ? listed->second : std::make_shared<QVPage>(id, objectId());
  });
  if (firstPageCatch_) return firstPageCatch_;
  if (auto page = flowBaseObjectAs<QVPage>()) {
    firstPageCatch_ = std::move(page);
  } else if (const auto comment = flowBaseObjectAs<QVPagePositionComment>()) {
    firstPageCatch_ = comment->page();
  }
  return firstPageCatch_;
}

// The order sets the precedence: a plain file, then a sign file, then the file the flow rests on.
// The first one found stays until cleanLocalCache, even if the properties change.
std::shared_ptr<QVFile> QVFeed::file() {
  if (fileCatch_) return fileCatch_;
  fileCatch_ = FeedFreshEntity<QVFile>(*this, "file");
  if (!fileCatch_) fileCatch_ = FeedFreshEntity<QVSignFile>(*this, "feed_signature_file");
  if (!fileCatch_) fileCatch_ = flowBaseObjectAs<QVFile>();
  return fileCatch_;
}

std::shared_ptr<QVEntryBase> QVFeed::downLoadingFile() {
  // A reply with an attachment may have no file of its own; the first file or page of its
  // reference then stands in.
  if (std::shared_ptr<QVFile> own = file()) return own;
  const std::shared_ptr<QVReference> reference = replyReference();
  if (!reference) return nullptr;
  const QVEntityList<QVEntryBase> objects = reference->fileOrPages();
  return objects.empty() ? nullptr : objects.front();
}

std::shared_ptr<QVFlow> QVFeed::flow() {
  // A meeting's flow is resolved again at every call; an empty id keeps it.
  if (flowCatch_ && flowCatch_->type() == QVFlow::kTypeMeet) {
    // flowOf returns a filled slot untouched, so resolving again needs an empty one. The kept flow
    // is replaced only if that yields something.
    std::shared_ptr<QVFlow> fresh;
    if (flowOf(fresh, "flow", "todo")) flowCatch_ = std::move(fresh);
    return flowCatch_;
  }
  return flowOf(flowCatch_, "flow", "todo");
}

std::shared_ptr<QVFlow> QVFeed::activityFlow() {
  return flowOf(activityFlowCatch_, "feed_activity_flow", "activity_todo");
}

// The flow id takes precedence; the to-do id is read only when it is empty. With neither, the slot
// stays null and the next call tries again.
std::shared_ptr<QVFlow> QVFeed::flowOf(std::shared_ptr<QVFlow>& slot, const std::string& flowKey,
                                       const std::string& todoKey) {
  if (slot) return slot;
  if (const std::string flowId = propertyStringValueWithName(flowKey); !flowId.empty()) {
    slot = std::make_shared<QVFlow>(flowId, objectId());
  } else if (const std::string todoId = propertyStringValueWithName(todoKey); !todoId.empty()) {
    // A plain to-do stands in a flow made around it.
    slot = std::make_shared<QVFlow>(std::make_shared<QVTodo>(todoId, objectId()));
  }
  return slot;
}

std::shared_ptr<QVComment> QVFeed::replyComment() {
  // The raw type, not the reported one: a board comment that replies to a
  // file reports 632 but keeps its comment under "board_comment".
  const unsigned raw = static_cast<unsigned>(propertyIntValueWithName("type"));
  const char* key = nullptr;
  switch (raw) {
    case 630: case 632: case 633: case 635: case 636: case 637:
      key = "flow_comment";
      break;
    case kTypeTodoComment:
      key = "todo_comment";
      break;
    case kTypeBoardComment:
      if (isCommentFlowReplyFeed()) key = "board_comment";
      break;
    case kTypePagesComment:
      key = "page_comment";
      break;
    default:
      break;
  }
  // No key means the feed is not a reply, as with a board comment outside a comment's flow.
  if (!key) return nullptr;
  if (!replyCommentCatch_) replyCommentCatch_ = FeedFreshEntity<QVComment>(*this, key);
  return replyCommentCatch_;
}

std::shared_ptr<QVReference> QVFeed::replyReference() {
  switch (type()) {
    case kTypeTodoAttachment:
      return referenceOf("todo_reference");
    case 640: case 641: case 642: case 645: case 646: case 647: case 720: case 721: case 722: case 726:
      return referenceOf("flow_reference");
    default:
      return nullptr;
  }
}

std::shared_ptr<QVReference> QVFeed::referenceOf(const std::string& key) {
  // Both reference keys share this slot, which works because type() picks one key for a feed.
  if (!replyReferenceCatch_) replyReferenceCatch_ = FeedFreshEntity<QVReference>(*this, key);
  return replyReferenceCatch_;
}

std::shared_ptr<QVMeetBinder> QVFeed::meet() {
  const std::string id = propertyStringValueWithName("meet");
  // A feed without a meeting id may still sit in a meeting's flow, so the flow's base object is
  // tried. Neither result is kept.
  if (id.empty()) return QVMeetBinderOf(flowBaseObjectAs<QVEntryBase>());
  return QVMeetBinderOf(QVMakeMeetEntry(id, CurrentUserIdOfWrapper()));
}

std::shared_ptr<QVTransaction> QVFeed::transaction() {
  if (!transactionCatch_) transactionCatch_ = FeedFreshEntity<QVTransaction>(*this, "transaction");
  return transactionCatch_;
}

QVEntityList<QVFile> QVFeed::files() {
  QVEntityList<QVFile> made;
  // A missing array counts as an empty list and empty ids are skipped. These files are made anew
  // at each call, so pointers from two calls must not be compared.
  for (const std::string& id : propertyStringArrayValueWithName("files").value_or(std::vector<std::string>())) {
    if (!id.empty()) made.push_back(std::make_shared<QVFile>(id, objectId()));
  }
  return made;
}

std::shared_ptr<QVSigneeMember> QVFeed::signee() {
  return FeedFreshEntity<QVSigneeMember>(*this, "feed_signature_signee");
}

QVEntityList<QVBinderMember> QVFeed::effectedMembers() {
  // The map keyed by id carries members over between calls; the function makes one for an id that
  // has none. pages(), emailAttachmentFiles() and transactionSteps() work the same way with their
  // own maps.
  return QVEntityIds::reuse<QVBinderMember>(
      propertyStringArrayValueWithName("effected_users"), effectedMembersMap_,
      [&](const std::string& id) { return std::make_shared<QVBinderMember>(id, objectId()); });
}

QVEntityList<QVPage> QVFeed::pages() {
  return QVEntityIds::reuse<QVPage>(
      propertyStringArrayValueWithName("pages"), pagesMap_,
      [&](const std::string& id) { return std::make_shared<QVPage>(id, objectId()); });
}

QVEntityList<QVResource> QVFeed::emailAttachmentFiles() {
  return QVEntityIds::reuse<QVResource>(
      propertyStringArrayValueWithName("email_attachment_files"), emailAttachmentFilesMap_,
      [&](const std::string& id) { return std::make_shared<QVResource>(id, objectId()); });
}

QVEntityList<QVTransactionStep> QVFeed::transactionSteps() {
  return QVEntityIds::reuse<QVTransactionStep>(
      propertyStringArrayValueWithName("transaction_steps"), transactionStepsMap_, [this](const std::string& id) {
        auto step = std::make_shared<QVTransactionStep>(id, objectId());
        // The transaction is handed over when the step is made, so a reused step keeps the one it
        // got then.
        step->setTransaction(transaction());
        return step;
      });
}

float QVFeed::progress() const {
  // An upload that had no download phase shows its own percentage: 0.4 uploaded gives 0.4, where
  // the average would give 0.2. With a download of 1.0 the same upload gives 0.7. The comparison
  // relies on the order of the convert status values.
  if (convertStatus_ >= kConvertUploading && downloadPercent_ == 0) return uploadPercent_;
  return static_cast<float>(static_cast<double>(downloadPercent_) * 0.5 + static_cast<double>(uploadPercent_) * 0.5);
}

void QVFeed::favoriteWithFlag(bool flag, Completion completion) {
  QVMODEL_LOG_INFO("%s favourite of feed %s", flag ? "set" : "remove", uuid().c_str());
  QVISDKRequest request;
  request.setRequestId(QVString::GUID());
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.setRequestType(flag ? "FEED_SET_FAVORITE" : "FEED_REMOVE_FAVORITE");
  updateFeedRequest(std::move(request), std::move(completion));
}

void QVFeed::updateFeedRequest(QVISDKRequest request, Completion completion) {
  // A command ends with its one final answer; a pending one keeps it open.
  sendCommandRequest(std::move(request), std::move(completion));
}

// Emptied slots are filled again by the next call of their getters. The file, first page and
// comment may have been taken from the flow's base object, so they are dropped along with the
// flow.
void QVFeed::cleanLocalCache() {
  // The cached flags and type (the local cache) stay: the base's cleaning is
  // not called.
  flowCatch_.reset();
  todoCatch_.reset();
  meetCatch_.reset();
  resource_.reset();
  firstPageCatch_.reset();
  binder_.reset();
  fileCatch_.reset();
  folderCatch_.reset();
  baseObject_.reset();
  binderCommentCatch_.reset();
  pageCommentCatch_.reset();
  pagePositionCommentCatch_.reset();
  replyCommentCatch_.reset();
  replyReferenceCatch_.reset();
  transactionCatch_.reset();
}

std::string QVFeed::description() {
  // The timestamp is in milliseconds, while time_t counts seconds here.
  const std::time_t seconds = static_cast<std::time_t>(timestamp() / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The format writes 19 characters and a terminator for a four-digit year, so 32 leaves room.
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  const std::shared_ptr<QVBaseMember> who = actor();
  return "<time:" + std::string(date) + "  timestamp:" + std::to_string(timestamp()) +
         "  type:" + std::to_string(type()) + "  actor:" + (who ? who->name() : std::string()) + ">";
}

// Returns true only when the upload is done, which QVConvertFeed takes as the signal to drop a
// placeholder. An event with another name, or none, changes nothing, and neither does an unknown
// status.
bool QVFeed::applyUploadEvent(const QVISDKResponseData& event) {
  if (event.stringValueWithKey("name") != "FILE_UPLOAD") return false;
  const std::string status = event.stringValueWithKey("upload_status").value_or(std::string());
  if (status == "UPLOADING") {
    setConvertStatus(kConvertUploading);
    setUploadPercent(event.floatValueWithKey("progress"));
  } else if (status == "DONE") {
    setConvertStatus(kConvertDone);
    // Set outright, because the last progress event may have reported less than 1.0.
    setUploadPercent(1.0f);
    return true;
  } else if (status == "ERROR") {
    // The upload percentage stays where it stopped.
    setConvertStatus(kConvertCancelled);
  }
  return false;
}
