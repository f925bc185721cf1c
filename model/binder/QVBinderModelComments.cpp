// The binder's own comments: creating, copying, editing and deleting them,
// the call-log entry of a call, the typing indication, and the live comment
// list told to every handle's delegate. Each command ends with exactly one
// call of its completion.
#include <algorithm>
#include <tuple>
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVMeetBinder.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/bridge/QVRequestCopies.h"
#include "model/common/QVLog.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVTransaction.h"
#include "model/member/QVBaseMember.h"
#include "model/sign/QVSignFile.h"

namespace {

// The data key and value that name what a comment replies to; the first class
// that matches decides (a signature document is also a file).
void AddCommentOriginalObject(QVISDKRequest& request, const std::shared_ptr<QVEntryBase>& object) {
  // A null object is a plain comment, and no reference key is added. An object of a class not
  // tested below adds none either, so the comment is then sent without a reference.
  if (!object) return;
  if (const auto meet = std::dynamic_pointer_cast<QVMeetBinder>(object)) {
    // A meeting is named by its binder id, where the other classes are named by their uuid.
    request.addDataWithKey("original_session", meet->binderId());
  } else if (std::dynamic_pointer_cast<QVSignFile>(object)) {
    request.addDataWithKey("original_signature", object->uuid());
  } else if (std::dynamic_pointer_cast<QVFile>(object)) {
    request.addDataWithKey("original_file", object->uuid());
  } else if (std::dynamic_pointer_cast<QVTransaction>(object)) {
    request.addDataWithKey("original_transaction", object->uuid());
  } else if (std::dynamic_pointer_cast<QVComment>(object)) {
    request.addDataWithKey("original_comment", object->uuid());
  }
}

// An empty list leaves the key out instead of sending an empty array, so an edit without mentions
// says nothing about them.
void AddMentionedUsers(QVISDKRequest& request, const std::vector<std::string>& userIds) {
  if (userIds.empty()) return;
  Json::Value ids(Json::arrayValue);
  for (const std::string& id : userIds) ids.append(id);
  request.addDataWithKey("mentioned_user_ids", ids);
}

// Tells an absent value from an empty one: std::nullopt leaves the key out, while an empty string
// is sent as it is.
template <typename Value>
void AddCommentValue(QVISDKRequest& request, const char* key, const std::optional<Value>& value) {
  if (value) request.addDataWithKey(key, *value);
}

}  // namespace

// ---- Commands ----

std::shared_ptr<QVComment> QVBinderModelImp::createCommentOffline(const std::optional<std::string>& text,
                                                                  const std::optional<std::string>& bbcodeText,
                                                                  const std::vector<std::string>& mentionedUserIds,
                                                                  const std::shared_ptr<QVEntryBase>& originalBaseObject,
                                                                  Completion completion) {
  QVMODEL_LOG_INFO("create comment in binder %s", objectId().c_str());
  // Either text is enough, and an empty string counts as given. With both absent nothing is sent:
  // the refusal goes to the completion and the caller gets null.
  if (!text && !bbcodeText) {
    refuse(completion);
    return nullptr;
  }
  QVISDKRequest create = binderRequest("CREATE_COMMENT");
  AddCommentValue(create, "text", text);
  AddCommentValue(create, "rich_text", bbcodeText);
  AddMentionedUsers(create, mentionedUserIds);
  AddCommentOriginalObject(create, originalBaseObject);
  return sendCommentRequest(std::move(create), true, std::move(completion));
}

void QVBinderModelImp::createVoiceComment(const std::string& path, uint64_t duration, const std::string& /*description*/,
                                          const std::shared_ptr<QVEntryBase>& originalBaseObject,
                                          Completion completion) {
  QVMODEL_LOG_INFO("create voice comment in binder %s", objectId().c_str());
  // Without a wrapper the request could not be sent, so that case is refused before the file is
  // copied, with the same message as an empty path.
  if (path.empty() || !QVModelWrapper::sharedInstance()) return refuse(completion, "file path can't be nil");
  std::string fileId;
  std::string feedId;
  fetchCovertFileUuid(fileId, feedId);
  QVISDKRequest create = binderRequest("UPLOAD_COMMENT");
  create.addDataWithKey("text", "[Audio]");
  QVRequestCopies copies;
  // The request names the copy, not the caller's file. The copies are handed on to the wrapped
  // completion below, because the upload may still need them after this method has returned.
  create.addDataWithKey("path", copies.copyOf(path));
  create.addDataWithKey("duration", Json::UInt64(duration));
  if (!feedId.empty()) create.addDataWithKey("upload_id", feedId);
  if (!fileId.empty()) create.addDataWithKey("upload_file_id", fileId);
  AddCommentOriginalObject(create, originalBaseObject);
  sendCommentRequest(std::move(create), false, std::move(copies).removingAtEnd(std::move(completion)));
}

void QVBinderModelImp::createInstantComment(const std::optional<std::string>& text, Completion completion) {
  QVMODEL_LOG_INFO("create instant comment in binder %s", objectId().c_str());
  if (!text) return refuse(completion);
  QVISDKRequest create = binderRequest("CREATE_INSTANT_COMMENT", std::string());
  create.addDataWithKey("to_board_id", objectId());
  create.addDataWithKey("text", *text);
  sendCommentRequest(std::move(create), true, std::move(completion));
}

void QVBinderModelImp::copyComment(const std::optional<std::string>& text, const std::optional<std::string>& bbcodeText,
                                   const std::shared_ptr<QVBinder>& toBinder, Completion completion) {
  QVMODEL_LOG_INFO("copy comment of binder %s", objectId().c_str());
  // The plain text is required here, unlike in createCommentOffline: rich text alone is refused
  // and is otherwise only an addition.
  if (!text) return refuse(completion);
  QVISDKRequest copy = binderRequest("CREATE_COMMENT_TO_BOARD", std::string());
  copy.addDataWithKey("text", *text);
  AddCommentValue(copy, "rich_text", bbcodeText);
  if (toBinder) copy.addDataWithKey("to_board_id", toBinder->binderId());
  sendCommentRequest(std::move(copy), true, std::move(completion));
}

std::shared_ptr<QVComment> QVBinderModelImp::createUCCall(const std::shared_ptr<QVBaseMember>& callOut,
                                                          const std::shared_ptr<QVBaseMember>& callIn,
                                                          uint64_t startTime, uint64_t endTime, int status,
                                                          Completion completion) {
  QVMODEL_LOG_INFO("create call log in binder %s", objectId().c_str());
  // The core keeps call logs with the signed-in user and names the binder in
  // the data; sent on the binder it refuses the type.
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  QVISDKRequest create =
      binderRequest("USER_CREATE_BOARD_CALL_LOG", wrapper ? wrapper->currentUserId() : std::string());
  create.addDataWithKey("board_id", objectId());
  if (callOut) create.addDataWithKey("from_user_id", callOut->userId());
  if (callIn) create.addDataWithKey("to_user_id", callIn->userId());
  // Json::UInt64 selects the 64-bit unsigned form of the JSON value; a time above 4294967295 would
  // not fit in 32 bits.
  create.addDataWithKey("start_time", Json::UInt64(startTime));
  create.addDataWithKey("end_time", Json::UInt64(endTime));
  create.addDataWithKey("status", status);
  return sendCommentRequest(std::move(create), false, std::move(completion));
}

void QVBinderModelImp::updateComment(const std::string& commentId, const std::optional<std::string>& text,
                                     const std::optional<std::string>& richText,
                                     const std::vector<std::string>& mentionedUserIds, Completion completion) {
  QVMODEL_LOG_INFO("update comment %s", commentId.c_str());
  if (commentId.empty()) return refuse(completion, "comment id is nil");
  QVISDKRequest update = binderRequest("UPDATE_COMMENT");
  update.addDataWithKey("comment_id", commentId);
  AddCommentValue(update, "text", text);
  AddCommentValue(update, "rich_text", richText);
  update.addDataWithKey("is_modified", true);
  AddMentionedUsers(update, mentionedUserIds);
  sendCommentRequest(std::move(update), false, std::move(completion));
}

void QVBinderModelImp::deleteComment(const std::string& commentId, Completion completion) {
  QVMODEL_LOG_INFO("delete comment %s", commentId.c_str());
  if (commentId.empty()) return refuse(completion, "comment id can't be nil");
  QVISDKRequest remove = binderRequest("DELETE_COMMENT");
  remove.addDataWithKey("comment_id", commentId);
  // There is no comment to hand back, so this goes straight to sendCommandRequest. The list is not
  // touched here: the comment leaves it when the DELETE arrives through the list's own
  // subscription.
  sendCommandRequest(std::move(remove), std::move(completion));
}

// The indication has no completion: without a wrapper it is dropped, and the immediate answer is
// taken only to be ignored.
void QVBinderModelImp::sendTypingIndication() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return;
  const QVISDKRequest typing = binderRequest("BOARD_SEND_TYPING_INDICATION");
  std::string ignored;
  wrapper->sendRequest(typing.serializeAsString().value_or(std::string()), typing.requestId(), &ignored, nullptr);
}

// Sends a comment command and turns its immediate answer into the comment to return: only a
// pending answer that carries a comment_id gives one. Any other answer gives null, and the outcome
// then reaches the caller through the completion alone.
std::shared_ptr<QVComment> QVBinderModelImp::sendCommentRequest(QVISDKRequest request, bool silentWhenMuted,
                                                                Completion completion) {
  // Has to come before the request is moved into sendCommandRequest. Both conditions are needed:
  // the command allows silence, and notifications are off.
  if (silentWhenMuted && sendNotificationOff()) request.setSilient(true);
  const QVISDKResponsePtr immediate = sendCommandRequest(std::move(request), std::move(completion));
  const std::shared_ptr<QVISDKResponseData> data =
      immediate && immediate->code() == QVISDKResponse::kCodePending ? immediate->data() : nullptr;
  const std::string commentId = data ? data->stringValueWithKey("comment_id").value_or(std::string()) : std::string();
  if (commentId.empty()) return nullptr;
  if (commentsMap_) {
    const auto listed = commentsMap_->find(commentId);
    // Returning the listed object keeps the caller and the list on one object for the same
    // comment.
    if (listed != commentsMap_->end()) return listed->second;
  }
  // Not listed: the list learns of it from its own ADD.
  return std::make_shared<QVComment>(commentId, objectId());
}

// ---- The comment list ----

QVEntityList<QVComment> QVBinderModelImp::allComments() {
  // An engaged map marks the list as subscribed, even while it is empty, so a later call returns
  // what is known without subscribing twice.
  if (commentsMap_) return comments_;
  // Engaged before subscribing, since the list callback ignores answers while the map is not; an
  // answer handled inside subscribeList would otherwise be lost.
  commentsMap_.emplace();
  // The callbacks hold the implementation weakly: a strong reference kept in them would hold it
  // alive and put off the unsubscription in its destructor.
  const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
  subscribeList(
      "comments",
      [weak](const QVISDKResponseData& data) {
        const auto self = weak.lock();
        if (!self || !self->commentsMap_) return;
        const std::string binderId = self->objectId();
        QVEntryBase::handleRetrieveResponseWithData<QVComment>(
            data, "comments", &self->comments_, &*self->commentsMap_,
            [&binderId](const std::string& id) { return std::make_shared<QVComment>(id, binderId); });
        const std::shared_ptr<QVBinder> entry = self->binder();
        // Only a meeting's retrieved list is sorted by creation; for another binder it stays as
        // handleRetrieveResponseWithData left it.
        if (entry && entry->isMeet()) self->sortCommentsByCreation();
      },
      [weak](const QVISDKResponseData& data) {
        if (const auto self = weak.lock()) self->handelRetreveCommentsUpdate(data);
      },
      // A refused list is forgotten rather than left empty for good.
      [weak] {
        const auto self = weak.lock();
        if (!self) return;
        QVMODEL_LOG_FAILED("comments of binder %s refused", self->objectId().c_str());
        // With the map reset, the next allComments call subscribes again, and an update that still
        // comes in is ignored.
        self->commentsMap_.reset();
        self->comments_.clear();
      });
  return comments_;
}

void QVBinderModelImp::sortCommentsByCreation() {
  // Oldest first; equal times by sequence, then id, so the order is fixed.
  std::stable_sort(comments_.begin(), comments_.end(), [](const auto& left, const auto& right) {
    // Tuples compare from left to right: created 100 with sequence 5 comes before created 100 with
    // sequence 7, and both come before created 200 with sequence 1.
    return std::make_tuple(left->createdTime(), left->sequence(), left->uuid()) <
           std::make_tuple(right->createdTime(), right->sequence(), right->uuid());
  });
}

void QVBinderModelImp::handelRetreveCommentsUpdate(const QVISDKResponseData& data) {
  if (!commentsMap_) return;
  // Strictly by operation: only a DELETE removes a known comment; later ones
  // are appended, also in a meeting.
  static const QVListCallbacks<QVComment> kStrict;
  const std::string binderId = objectId();
  const QVListChanges<QVComment> changes = updateList<QVComment>(
      data, "comments", comments_, *commentsMap_,
      [&binderId](const std::string& id) { return std::make_shared<QVComment>(id, binderId); }, &kStrict);
  // The selectors are matched by position: created, updated, deleted. Swapping two would still
  // compile, as all three share one signature, but would tell delegates the wrong kind of change.
  static const QVListSelectors<QVBinderModelDelegate, QVBinderModel, QVComment> kSelectors{
      &QVBinderModelDelegate::binderModelDidCreateComments, &QVBinderModelDelegate::binderModelDidUpdateComments,
      &QVBinderModelDelegate::binderModelDidDeleteComments};
  // Told after updateList has worked on comments_ and the map, so a delegate that calls
  // allComments from its callback gets the changed list.
  notifyListChanges(changes, kSelectors, delegateMap_);
}
