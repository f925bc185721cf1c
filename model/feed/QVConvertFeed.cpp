/*
 * Stands in for a feed while its file is prepared and uploaded, answering from mock values until
 * isConverted_ hands getters such as type() and file() over to QVFeed. startPreparing obtains the
 * ids, builds file and feed through create, then attaches the flow, whose kind decides what type()
 * and file() report. Progress and cancellation move the convert status, and a finished upload
 * event removes the placeholder from the caller's map.
 */
#include "model/feed/QVConvertFeed.h"

#include <chrono>
#include <utility>

#include "model/entry/QVEntityMakers.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFlow.h"
#include "model/feed/QVReference.h"
#include "model/file/QVConvertFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/member/QVBaseMember.h"
#include "model/records/QVISDKResponseData.h"

namespace {

// Now, in whole seconds written as milliseconds.
uint64_t PlaceholderNow() {
  // The cast to seconds drops the fraction before the multiplication: 12.7 s after the epoch gives
  // 12000, not 12700.
  return static_cast<uint64_t>(
             std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count()) *
         1000;
}

}  // namespace

std::shared_ptr<QVConvertFeed> QVConvertFeed::create(const std::string& uuid, std::shared_ptr<QVConvertFile> file,
                                                     std::shared_ptr<QVBaseMember> actor, const std::string& objectId) {
  auto feed = std::make_shared<QVConvertFeed>(uuid, file, std::move(actor), objectId);
  // The reference needs a shared pointer to the feed, which does not exist yet inside the
  // constructor. A feed made by the constructor alone therefore has no mock reference.
  feed->mockReference_ = std::make_shared<QVConvertReference>(feed, std::move(file));
  return feed;
}

// The clock is read once and the other two times copy it, so all three start equal. This relies on
// mockCreateTime_ being declared before them.
QVConvertFeed::QVConvertFeed(std::string uuid, std::shared_ptr<QVConvertFile> file,
                             std::shared_ptr<QVBaseMember> actor, std::string objectId)
    : QVFeed(std::move(uuid), std::move(objectId)),
      mockCreateTime_(PlaceholderNow()),
      mockUpdatedTime_(mockCreateTime_),
      mockTimestamp_(mockCreateTime_),
      mockFile_(std::move(file)),
      mockActor_(std::move(actor)) {}

void QVConvertFeed::setIsConverted(bool converted) {
  isConverted_ = converted;
  mockFile_.reset();
}

void QVConvertFeed::cancelDownload() {
  if (cancelDownloadTarget_.lock() && cancelDownloadAction_) cancelDownloadAction_(*this);
}

void QVConvertFeed::fetchUploadIds(QVEntryBase& binderEntry, std::string& fileId, std::string& feedId) {
  const QVISDKResponsePtr answer = binderEntry.sendCommandRequest(binderEntry.entityRequest("GET_UPLOAD_FEED_ID", false),
                                                                  nullptr);
  if (!answer || answer->code() != QVISDKResponse::kCodeSuccess) return;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  if (!data) return;
  // After a success both strings are overwritten; a missing key gives an empty one, which
  // startPreparing treats as no id.
  feedId = data->stringValueWithKey("upload_feed_id").value_or(std::string());
  fileId = data->stringValueWithKey("upload_file_id").value_or(std::string());
}

std::shared_ptr<QVConvertFeed> QVConvertFeed::startPreparing(QVEntryBase& binderEntry, const std::string& name,
                                                             uint64_t fileLength, const std::shared_ptr<QVFolder>& folder,
                                                             std::shared_ptr<QVBaseMember> actor,
                                                             const std::shared_ptr<QVFlow>& flow) {
  std::string fileId;
  std::string feedId;
  fetchUploadIds(binderEntry, fileId, feedId);
  if (fileId.empty() || feedId.empty()) return nullptr;
  const std::string& binderId = binderEntry.objectId();
  auto file = std::make_shared<QVConvertFile>(fileId, name, fileLength, folder, binderId, binderId);
  file->setConvertStatus(kConvertPreparing);
  auto feed = create(feedId, std::move(file), std::move(actor), binderId);
  feed->setOriginalFlow(flow);
  // Feed and file carry separate convert statuses, so both are set here, as both are in
  // cancelPreparation.
  feed->setConvertStatus(kConvertPreparing);
  return feed;
}

void QVConvertFeed::applyUploadEvent(QVFeed& feed, const QVISDKResponseData& event, Placeholders& placeholders) {
  // True comes back only for a finished upload, so running and failed uploads leave the map alone.
  if (!feed.applyUploadEvent(event)) return;
  const std::string fileName = feed.fileName();
  if (!fileName.empty()) placeholders.erase(fileName);
}

bool QVConvertFeed::isPreparing(const Placeholders& placeholders, const std::string& name) {
  const auto found = placeholders.find(name);
  // Looking up with find adds no entry for an unknown name, and a null placeholder counts as not
  // preparing.
  return found != placeholders.end() && found->second && found->second->convertStatus() != kConvertDone;
}

void QVConvertFeed::setPreparedProgress(float progress) {
  // Preparation fills the download half of progress(): prepared to 1.0 with nothing uploaded yet,
  // the feed shows 0.5.
  setDownloadPercent(progress);
  setConvertStatus(progress >= 1.0f ? kConvertDone : kConvertPreparing);
}

void QVConvertFeed::cancelPreparation() {
  setConvertStatus(kConvertCancelled);
  // The file may already be gone, since setIsConverted drops it.
  if (mockFile_) mockFile_->setConvertStatus(kConvertCancelled);
}

void QVConvertFeed::setOriginalFlow(std::shared_ptr<QVFlow> flow) {
  originalFlow_ = std::move(flow);
  if (!originalFlow_) return;
  switch (originalFlow_->type()) {
    case QVFlow::kTypeComment:
      // A base object of another class makes the cast null, and the mock comment with it.
      mockComment_ = std::dynamic_pointer_cast<QVComment>(originalFlow_->baseObject());
      break;
    case QVFlow::kTypeMeet:
      mockMeet_ = QVMeetBinderOf(originalFlow_->baseObject());
      break;
    case QVFlow::kTypeSelf:
      mockTodo_ = std::dynamic_pointer_cast<QVFlow>(originalFlow_->baseObject());
      break;
    default:
      break;
  }
}

unsigned QVConvertFeed::type() {
  if (isConverted_) return QVFeed::type();
  // An upload into the binder adds a file; one into a flow attaches to it.
  if (!originalFlow_) return kTypePagesCreate;
  switch (originalFlow_->type()) {
    case QVFlow::kTypeComment:
      return kTypeCommentFlowAttachment;
    case QVFlow::kTypePage:
      return kTypePageFlowAttachment;
    case QVFlow::kTypeSelf:
      return kTypeTodoAttachment;
    case QVFlow::kTypeSignFile:
      return kTypeSignFileFlowAttachment;
    case QVFlow::kTypeMeet:
      return kTypeMeetFlowAttachment;
    case QVFlow::kTypeFile:
      return kTypeFileFlowAttachment;
    default:
      return 0;
  }
}

std::shared_ptr<QVFile> QVConvertFeed::file() {
  if (isConverted_) return QVFeed::file();
  if (type() == kTypePagesCreate) return mockFile_;
  // A flow's upload (type() is not 200 only with a flow).
  switch (originalFlow_->type()) {
    case QVFlow::kTypeFile:
      return std::dynamic_pointer_cast<QVFile>(originalFlow_->baseObject());
    case QVFlow::kTypePage: {
      const auto page = std::dynamic_pointer_cast<QVPage>(originalFlow_->baseObject());
      return page ? page->file() : nullptr;
    }
    // Flows on a comment, meeting, to-do or sign file have no file to name here.
    default:
      return nullptr;
  }
}

std::shared_ptr<QVReference> QVConvertFeed::replyReference() {
  return isConverted_ ? QVFeed::replyReference() : mockReference_;
}

std::shared_ptr<QVEntryBase> QVConvertFeed::downLoadingFile() { return mockFile_; }
