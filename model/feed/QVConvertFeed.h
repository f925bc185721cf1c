// The local placeholder of a feed for a file being uploaded into a binder:
// until it is marked converted it answers its times, actor, file, comment and
// reply reference from the values it was made with; once converted every
// overridden getter answers from the core like a plain feed. Item id: the
// upload feed id the core gave the upload; object id: the binder id. Main
// thread only; make it with create.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "model/feed/QVFeed.h"

class QVConvertFile;
class QVConvertReference;
class QVFlow;
class QVFolder;
class QVISDKResponseData;

class QVConvertFeed : public QVFeed {
 public:
  // The placeholder given to cancelDownloadAction.
  using CancelAction = std::function<void(QVConvertFeed& feed)>;
  // The placeholders of running transfers, by file name.
  using Placeholders = std::map<std::string, std::shared_ptr<QVConvertFeed>>;

  // The ids the core gives a new upload into the binder of binderEntry's
  // object ("GET_UPLOAD_FEED_ID"); unchanged unless it succeeds at once.
  static void fetchUploadIds(QVEntryBase& binderEntry, std::string& fileId, std::string& feedId);
  // A placeholder of a file name being prepared in the binder of
  // binderEntry's object (for flow, as one of its activities), itself and its
  // file marked preparing, under the ids the core gives; none without them.
  static std::shared_ptr<QVConvertFeed> startPreparing(QVEntryBase& binderEntry, const std::string& name,
                                                       uint64_t fileLength, const std::shared_ptr<QVFolder>& folder,
                                                       std::shared_ptr<QVBaseMember> actor,
                                                       const std::shared_ptr<QVFlow>& flow);
  // An upload event ("FILE_UPLOAD") of a listed feed: a finished upload also
  // drops the placeholder of the feed's file name.
  static void applyUploadEvent(QVFeed& feed, const QVISDKResponseData& event, Placeholders& placeholders);
  // A placeholder of that name whose preparation is not done.
  static bool isPreparing(const Placeholders& placeholders, const std::string& name);

  // initWithUuid:file:actor:objectId:: the mock times are now, in
  // milliseconds; the reply reference is the file's.
  static std::shared_ptr<QVConvertFeed> create(const std::string& uuid, std::shared_ptr<QVConvertFile> file,
                                               std::shared_ptr<QVBaseMember> actor, const std::string& objectId);
  QVConvertFeed(std::string uuid, std::shared_ptr<QVConvertFile> file, std::shared_ptr<QVBaseMember> actor,
                std::string objectId);

  bool isConverted() const { return isConverted_; }
  // Whatever the flag, the local file goes.
  void setIsConverted(bool converted);
  const std::shared_ptr<QVFlow>& originalFlow() const { return originalFlow_; }
  // Also keeps the flow's base object as the mock comment, meeting or to-do,
  // by the flow's kind.
  void setOriginalFlow(std::shared_ptr<QVFlow> flow);
  // Sends the action to the target while the target lives.
  void cancelDownload();
  // The preparation's progress: done from 1.0 on, else preparing.
  void setPreparedProgress(float progress);
  // The preparation given up: the placeholder and its file cancelled.
  void cancelPreparation();
  const std::weak_ptr<void>& cancelDownloadTarget() const { return cancelDownloadTarget_; }
  void setCancelDownloadTarget(std::weak_ptr<void> target) { cancelDownloadTarget_ = std::move(target); }
  const CancelAction& cancelDownloadAction() const { return cancelDownloadAction_; }
  void setCancelDownloadAction(CancelAction action) { cancelDownloadAction_ = std::move(action); }
  const std::weak_ptr<void>& userdata() const { return userdata_; }
  void setUserdata(std::weak_ptr<void> userdata) { userdata_ = std::move(userdata); }

  // ---- Answered locally until converted ----
  // 200 (a file added) for a binder upload; for a flow's attachment, the
  // attachment type of the flow's kind (0 for a kind without one).
  unsigned type() override;
  uint64_t createdTime() override { return isConverted_ ? QVFeed::createdTime() : mockCreateTime_; }
  uint64_t updatedTime() override { return isConverted_ ? QVFeed::updatedTime() : mockUpdatedTime_; }
  uint64_t timestamp() override { return isConverted_ ? QVFeed::timestamp() : mockTimestamp_; }
  std::shared_ptr<QVBaseMember> actor() override { return isConverted_ ? QVFeed::actor() : mockActor_; }
  // A placeholder has no server flow: its upload's flow, or none once converted.
  std::shared_ptr<QVFlow> flow() override { return isConverted_ ? nullptr : originalFlow_; }
  // The local file of a binder upload; of a flow's upload, the flow's file
  // or its page's file.
  std::shared_ptr<QVFile> file() override;
  std::shared_ptr<QVMeetBinder> meet() override { return isConverted_ ? QVFeed::meet() : mockMeet_; }
  std::shared_ptr<QVComment> binderComment() override {
    return isConverted_ ? QVFeed::binderComment() : mockComment_;
  }
  std::shared_ptr<QVReference> replyReference() override;
  // The local file, converted or not (none once converted).
  std::shared_ptr<QVEntryBase> downLoadingFile() override;

  // The values answered until converted.
  uint64_t mockCreateTime() const { return mockCreateTime_; }
  void setMockCreateTime(uint64_t time) { mockCreateTime_ = time; }
  uint64_t mockUpdatedTime() const { return mockUpdatedTime_; }
  void setMockUpdatedTime(uint64_t time) { mockUpdatedTime_ = time; }
  uint64_t mockTimestamp() const { return mockTimestamp_; }
  void setMockTimestamp(uint64_t time) { mockTimestamp_ = time; }
  const std::shared_ptr<QVConvertFile>& mockFile() const { return mockFile_; }
  void setMockFile(std::shared_ptr<QVConvertFile> file) { mockFile_ = std::move(file); }
  const std::shared_ptr<QVConvertReference>& mockReference() const { return mockReference_; }
  void setMockReference(std::shared_ptr<QVConvertReference> reference) { mockReference_ = std::move(reference); }
  const std::shared_ptr<QVBaseMember>& mockActor() const { return mockActor_; }
  void setMockActor(std::shared_ptr<QVBaseMember> actor) { mockActor_ = std::move(actor); }
  void setMockComment(std::shared_ptr<QVComment> comment) { mockComment_ = std::move(comment); }
  void setMockMeet(std::shared_ptr<QVMeetBinder> meet) { mockMeet_ = std::move(meet); }
  const std::shared_ptr<QVComment>& mockComment() const { return mockComment_; }
  const std::shared_ptr<QVMeetBinder>& mockMeet() const { return mockMeet_; }
  const std::shared_ptr<QVFlow>& mockTodo() const { return mockTodo_; }
  void setMockTodo(std::shared_ptr<QVFlow> todo) { mockTodo_ = std::move(todo); }

 private:
  bool isConverted_ = false;
  std::shared_ptr<QVFlow> originalFlow_;
  std::weak_ptr<void> userdata_;
  std::weak_ptr<void> cancelDownloadTarget_;
  CancelAction cancelDownloadAction_;
  uint64_t mockCreateTime_;
  uint64_t mockUpdatedTime_;
  uint64_t mockTimestamp_;
  std::shared_ptr<QVConvertFile> mockFile_;
  std::shared_ptr<QVConvertReference> mockReference_;
  std::shared_ptr<QVBaseMember> mockActor_;
  std::shared_ptr<QVComment> mockComment_;
  std::shared_ptr<QVMeetBinder> mockMeet_;
  std::shared_ptr<QVFlow> mockTodo_;
};
