// An activity of a binder's feed, as its entity: feed item id and binder id.
// Almost every value is read from the core by property name at each call; the
// entities it names (actor, file, pages, comments, flow ...) are made on the
// feed's binder and kept in the feed's slots by one of four rules:
// - kept while the id stays (re-resolved when the core names another id),
// - made once (kept until cleanLocalCache empties the slot),
// - fresh at every call,
// - listed: the entities of an id list, reused by id from the last call.
// The binder's feed list keeps one instance per feed id. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBaseMember;
class QVBinder;
class QVBinderMember;
class QVComment;
class QVFile;
class QVFolder;
class QVMeetBinder;
class QVPage;
class QVPagePositionComment;
class QVReference;
class QVResource;
class QVSignFile;
class QVSigneeMember;
class QVTodo;
class QVTransaction;
class QVTransactionStep;

class QVFeed : public QVEntryBase {
 public:
  // Feed types (the server's ObjectFeedType) that the getters tell apart.
  static constexpr unsigned kTypeBoardComment = 102;
  static constexpr unsigned kTypePagesCreate = 200;
  static constexpr unsigned kTypePagesComment = 260;
  static constexpr unsigned kTypePagesPositionComment = 261;
  static constexpr unsigned kTypeTodoComment = 605;
  static constexpr unsigned kTypeTodoAttachment = 606;
  static constexpr unsigned kTypeFileReply = 632;
  static constexpr unsigned kTypePositionCommentReply = 633;
  static constexpr unsigned kTypeMeetReply = 635;
  static constexpr unsigned kTypeSignFileReply = 636;
  static constexpr unsigned kTypeCommentFlowAttachment = 640;
  static constexpr unsigned kTypePageFlowAttachment = 641;
  static constexpr unsigned kTypeFileFlowAttachment = 642;
  static constexpr unsigned kTypeMeetFlowAttachment = 645;
  static constexpr unsigned kTypeSignFileFlowAttachment = 646;
  static constexpr unsigned kTypeSignatureStatusUpdate = 1200;
  // convertStatus values shared with the files.
  static constexpr int64_t kConvertPreparing = 1;
  static constexpr int64_t kConvertUploading = 3;
  static constexpr int64_t kConvertDone = 4;
  static constexpr int64_t kConvertCancelled = 5;
  // A signature document whose signing is complete.
  static constexpr int kSignFileCompleted = 30;

  QVFeed(std::string itemId, std::string objectId);

  // The type as reported: some comments and page comments are told apart
  // from their flags (a reply to a meeting, a signature document, a file or a
  // position comment).
  unsigned getRealFeedType(unsigned rawType);

  // ---- Read at every call ----
  virtual uint64_t timestamp() { return propertyUInt64ValueWithName("timestamp"); }
  uint64_t createTime() const { return propertyUInt64ValueWithName("created_time"); }
  // The time the placeholder overrides (createTime is never overridden).
  virtual uint64_t createdTime() { return createTime(); }
  virtual uint64_t updatedTime() { return propertyUInt64ValueWithName("updated_time"); }
  uint64_t sequence() const { return propertyUInt64ValueWithName("feed_sequence"); }
  std::string binderName() const { return propertyStringValueWithName("board_name"); }
  std::string binderId() const { return propertyStringValueWithName("board_id"); }
  bool isSyncToServer() const { return propertyBoolValueWithName("is_server_feed"); }
  unsigned inviteStatus() const { return static_cast<unsigned>(propertyIntValueWithName("status")); }
  bool isTodoFeed() const { return propertyBoolValueWithName("is_todo_feed"); }
  bool isEmailFeed() const { return propertyBoolValueWithName("is_email_feed"); }
  bool isFavorite() const { return propertyBoolValueWithName("is_favorite"); }
  uint64_t favoriteTimestamp() const { return propertyUInt64ValueWithName("favorite_timestamp"); }
  unsigned pinnedContentType() const { return static_cast<unsigned>(propertyIntValueWithName("pinned_content_type")); }
  bool isMeetFeed() const { return propertyBoolValueWithName("is_meet_feed"); }
  std::string emailSubject() const { return propertyStringValueWithName("email_subject"); }
  std::string senderEmail() const { return propertyStringValueWithName("sender_email"); }
  uint64_t emailAttachmentFilesCount() const { return propertyUInt64ValueWithName("email_attachment_files_count"); }
  bool isMeetDeleted() const { return propertyBoolValueWithName("is_meet_deleted"); }
  std::string meetTopic() const { return propertyStringValueWithName("meet_topic"); }
  std::string meetId() const { return propertyStringValueWithName("meet_board_id"); }
  std::string meetKey() const { return propertyStringValueWithName("meet_key"); }
  unsigned meetStatus() const { return static_cast<unsigned>(propertyIntValueWithName("meet_status")); }
  unsigned latestMeetStatus() const { return static_cast<unsigned>(propertyIntValueWithName("meet_last_status")); }
  uint64_t meetScheduleStartTime() const { return propertyUInt64ValueWithName("meet_schedule_start_time"); }
  uint64_t meetScheduleEndTime() const { return propertyUInt64ValueWithName("meet_schedule_end_time"); }
  uint64_t meetStartedTime() const { return propertyUInt64ValueWithName("meet_started_time"); }
  uint64_t meetEndedTime() const { return propertyUInt64ValueWithName("meet_ended_time"); }
  uint64_t viewTokenSequence() const { return propertyUInt64ValueWithName("view_token_sequence"); }
  // A credential: never written to a log line.
  std::string viewToken() const { return propertyStringValueWithName("view_tokens_token"); }
  std::string callBackUrl() const { return propertyStringValueWithName("webapp_callback_url"); }
  std::string currentUserId() const { return propertyStringValueWithName("current_user_id"); }
  // A credential: never written to a log line.
  std::string currentUserToken() const { return propertyStringValueWithName("current_user_token"); }
  uint64_t callStartTime() const { return propertyUInt64ValueWithName("call_log_start_time"); }
  uint64_t callEndTime() const { return propertyUInt64ValueWithName("call_log_end_time"); }
  uint64_t callStatus() const { return propertyUInt64ValueWithName("call_log_status"); }
  uint64_t pageCount() const { return propertyUInt64ValueWithName("pages_count"); }
  uint64_t pageCommentCount() const { return propertyUInt64ValueWithName("page_comments_count"); }
  bool isPagePositionCommentFeed() const { return propertyBoolValueWithName("is_position_comment"); }
  bool isPagePositionCommentReplyFeed() const { return propertyBoolValueWithName("is_position_comment_reply"); }
  uint64_t filesCount() const { return propertyUInt64ValueWithName("files_count"); }
  bool isSelfSign() const { return propertyBoolValueWithName("feed_is_self_sign"); }
  std::string transactionTitle() const { return propertyStringValueWithName("title"); }
  std::string transactionDisplayStatus() const { return propertyStringValueWithName("display_status"); }
  bool isTransactionActive() const { return propertyBoolValueWithName("is_active"); }
  // "signature_name" for a signature document's feed, else "file_name".
  std::string fileName();
  // "base_object_type" of a feed of a flow; 40 (a to-do) without a flow.
  int baseObjectType() const;
  // The attachment's deleted flag: of a to-do for type 606, else of a flow.
  bool isFlowReplyReferenceDeleted();
  // "flow_due_date", else the to-do's when the flow wraps a plain to-do.
  uint64_t flowDueDate();

  // ---- Kept in the local cache once read (with enableCatch) ----
  // 0 is read again at the next call.
  virtual unsigned type();
  bool isMeetReplyFeed() { return cachedFlag("is_session_reply"); }
  bool isSignFileReplyFeed() { return cachedFlag("is_signature_reply"); }
  bool isFileReplyFeed() { return cachedFlag("is_file_reply"); }
  bool isCommentFlowReplyFeed() { return cachedFlag("is_flow_reply"); }

  // ---- Entities ----
  // The member who acted; for a completed signature document's status
  // update, the document's creator. Made once.
  virtual std::shared_ptr<QVBaseMember> actor();
  void setActor(std::shared_ptr<QVBaseMember> actor) { actor_ = std::move(actor); }
  std::shared_ptr<QVBinder> binder();
  std::shared_ptr<QVBinderMember> ownerDelegate();
  std::shared_ptr<QVResource> resource();
  std::shared_ptr<QVFolder> folder();
  std::shared_ptr<QVSignFile> originalSignFile();
  // The flow's base comment for a reply in a comment's flow; else by
  // "board_comment", else the flow's base object when that is a comment.
  virtual std::shared_ptr<QVComment> binderComment();
  // A QVPagePositionComment when the comment is one.
  std::shared_ptr<QVComment> pageComment();
  std::shared_ptr<QVPagePositionComment> pagePositionComment();
  // By "first_page", else the page the flow's base object is or is on.
  std::shared_ptr<QVPage> firstPage();
  // A QVFile, or a QVSignFile for a signature document, else the flow's base
  // object when that is a file. Made once.
  virtual std::shared_ptr<QVFile> file();
  // The file being fetched: file, else the first object the reply reference
  // points to (a file or a page).
  virtual std::shared_ptr<QVEntryBase> downLoadingFile();
  // A flow of a meeting is resolved anew at every call; a placeholder has none.
  virtual std::shared_ptr<QVFlow> flow();
  std::shared_ptr<QVFlow> activityFlow();
  // The comment that the feed replies with; the raw type picks its key.
  std::shared_ptr<QVComment> replyComment();
  virtual std::shared_ptr<QVReference> replyReference();
  // Made once.
  std::shared_ptr<QVTransaction> transaction();
  // Fresh at every call; without an id, the flow's base object when that is
  // a meeting.
  virtual std::shared_ptr<QVMeetBinder> meet();
  QVEntityList<QVFile> files();
  std::shared_ptr<QVSigneeMember> signee();
  // Listed, reused by id.
  QVEntityList<QVBinderMember> effectedMembers();
  QVEntityList<QVPage> pages();
  QVEntityList<QVResource> emailAttachmentFiles();
  // Each step made here belongs to the feed's transaction.
  QVEntityList<QVTransactionStep> transactionSteps();

  // ---- Transfer state, set by the model layer ----
  float downloadPercent() const { return downloadPercent_; }
  void setDownloadPercent(float percent) { downloadPercent_ = percent; }
  float uploadPercent() const { return uploadPercent_; }
  void setUploadPercent(float percent) { uploadPercent_ = percent; }
  int64_t convertStatus() const { return convertStatus_; }
  void setConvertStatus(int64_t status) { convertStatus_ = status; }
  // An UPDATE item's "FILE_UPLOAD" event: uploading with its progress, done
  // (fully uploaded) or failed. True when it says done.
  bool applyUploadEvent(const QVISDKResponseData& event);
  // The upload's own fraction once uploading with nothing downloaded, else
  // the mean of the two.
  float progress() const;

  // ---- Favourite mark: the completion is called once ----
  void favoriteWithFlag(bool flag, Completion completion);
  void updateFeedRequest(QVISDKRequest request, Completion completion);

  // Empties the slots of entities that may change; the actor, the owner
  // delegate, the original signature document, the activity flow, the lists
  // and the cached flags stay.
  void cleanLocalCache() override;
  std::string description();

  // ---- Slots without a getter of their own ----
  const std::shared_ptr<QVBinderMember>& effectedUser() const { return effectedUser_; }
  void setEffectedUser(std::shared_ptr<QVBinderMember> member) { effectedUser_ = std::move(member); }
  const std::shared_ptr<QVEntryBase>& baseObject() const { return baseObject_; }
  void setBaseObject(std::shared_ptr<QVEntryBase> object) { baseObject_ = std::move(object); }
  const std::shared_ptr<QVTodo>& todoCatch() const { return todoCatch_; }
  void setTodoCatch(std::shared_ptr<QVTodo> todo) { todoCatch_ = std::move(todo); }
  const std::shared_ptr<QVMeetBinder>& meetCatch() const { return meetCatch_; }
  void setMeetCatch(std::shared_ptr<QVMeetBinder> meet) { meetCatch_ = std::move(meet); }
  // The memos as plain fields: a memo set stands while the core names its id,
  // or names none. resource() and binder() are their slots' getters.
  void setResource(std::shared_ptr<QVResource> resource) { resource_ = std::move(resource); }
  void setBinder(std::shared_ptr<QVBinder> binder);
  const std::shared_ptr<QVBinderMember>& ownerDelegateCatch() const { return ownerDelegateCatch_; }
  void setOwnerDelegateCatch(std::shared_ptr<QVBinderMember> value) { ownerDelegateCatch_ = std::move(value); }
  const std::shared_ptr<QVPage>& firstPageCatch() const { return firstPageCatch_; }
  void setFirstPageCatch(std::shared_ptr<QVPage> value) { firstPageCatch_ = std::move(value); }
  const std::shared_ptr<QVFile>& fileCatch() const { return fileCatch_; }
  void setFileCatch(std::shared_ptr<QVFile> value) { fileCatch_ = std::move(value); }
  const std::shared_ptr<QVSignFile>& originalSignFileCatch() const { return originalSignFileCatch_; }
  void setOriginalSignFileCatch(std::shared_ptr<QVSignFile> value) { originalSignFileCatch_ = std::move(value); }
  const std::shared_ptr<QVFolder>& folderCatch() const { return folderCatch_; }
  void setFolderCatch(std::shared_ptr<QVFolder> value) { folderCatch_ = std::move(value); }
  const std::shared_ptr<QVFlow>& flowCatch() const { return flowCatch_; }
  void setFlowCatch(std::shared_ptr<QVFlow> value) { flowCatch_ = std::move(value); }
  const std::shared_ptr<QVFlow>& activityFlowCatch() const { return activityFlowCatch_; }
  void setActivityFlowCatch(std::shared_ptr<QVFlow> value) { activityFlowCatch_ = std::move(value); }
  const std::shared_ptr<QVComment>& binderCommentCatch() const { return binderCommentCatch_; }
  void setBinderCommentCatch(std::shared_ptr<QVComment> value) { binderCommentCatch_ = std::move(value); }
  const std::shared_ptr<QVComment>& pageCommentCatch() const { return pageCommentCatch_; }
  void setPageCommentCatch(std::shared_ptr<QVComment> value) { pageCommentCatch_ = std::move(value); }
  const std::shared_ptr<QVPagePositionComment>& pagePositionCommentCatch() const { return pagePositionCommentCatch_; }
  void setPagePositionCommentCatch(std::shared_ptr<QVPagePositionComment> value) { pagePositionCommentCatch_ = std::move(value); }
  const std::shared_ptr<QVComment>& replyCommentCatch() const { return replyCommentCatch_; }
  void setReplyCommentCatch(std::shared_ptr<QVComment> value) { replyCommentCatch_ = std::move(value); }
  const std::shared_ptr<QVReference>& replyReferenceCatch() const { return replyReferenceCatch_; }
  void setReplyReferenceCatch(std::shared_ptr<QVReference> value) { replyReferenceCatch_ = std::move(value); }
  const std::shared_ptr<QVTransaction>& transactionCatch() const { return transactionCatch_; }
  void setTransactionCatch(std::shared_ptr<QVTransaction> value) { transactionCatch_ = std::move(value); }

 private:
  bool cachedFlag(const std::string& key);
  // The base object of the feed's flow, when the flow has one of that class.
  template <typename Entity>
  std::shared_ptr<Entity> flowBaseObjectAs();
  std::shared_ptr<QVReference> referenceOf(const std::string& key);
  // The slot's flow, else one on flowKey's id, else one around the to-do of todoKey's id.
  std::shared_ptr<QVFlow> flowOf(std::shared_ptr<QVFlow>& slot, const std::string& flowKey, const std::string& todoKey);

  float downloadPercent_ = 0;
  float uploadPercent_ = 0;
  int64_t convertStatus_ = 0;
  std::shared_ptr<QVBaseMember> actor_;
  std::shared_ptr<QVBinderMember> effectedUser_;
  std::shared_ptr<QVBinderMember> ownerDelegateCatch_;
  std::shared_ptr<QVResource> resource_;
  std::shared_ptr<QVPage> firstPageCatch_;
  std::shared_ptr<QVBinder> binder_;
  // The id binder_ was made of.
  std::string binderId_;
  std::shared_ptr<QVFile> fileCatch_;
  std::shared_ptr<QVSignFile> originalSignFileCatch_;
  std::shared_ptr<QVFolder> folderCatch_;
  std::shared_ptr<QVEntryBase> baseObject_;
  std::shared_ptr<QVTodo> todoCatch_;
  std::shared_ptr<QVMeetBinder> meetCatch_;
  std::shared_ptr<QVFlow> flowCatch_;
  std::shared_ptr<QVFlow> activityFlowCatch_;
  std::shared_ptr<QVComment> binderCommentCatch_;
  std::shared_ptr<QVComment> pageCommentCatch_;
  std::shared_ptr<QVPagePositionComment> pagePositionCommentCatch_;
  std::shared_ptr<QVComment> replyCommentCatch_;
  std::shared_ptr<QVReference> replyReferenceCatch_;
  std::shared_ptr<QVTransaction> transactionCatch_;
  QVEntityMap<QVBinderMember> effectedMembersMap_;
  QVEntityMap<QVPage> pagesMap_;
  QVEntityMap<QVResource> emailAttachmentFilesMap_;
  QVEntityMap<QVTransactionStep> transactionStepsMap_;
};
