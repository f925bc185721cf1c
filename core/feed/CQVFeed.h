// One activity of a board: one ObjectFeed (a page added, a to-do completed, a
// meeting scheduled ...) with the objects it concerns resolved through the
// board. The board makes it from its content, or over an own copy of the
// message for an activity made on this client before the server has it.
//
// Held by CQVFeedPtr; the board keeps it in its item map and feed lists, and
// it holds its board weakly. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/object/CQVBoardRecordItem.h"

class Board;
class BoardComment;
class BoardCallLog;
class BoardPage;
class BoardSignee;
class BoardUser;
class CQVBoardResource;
class CQVBoardSignature;
class CQVBoardSignee;
class CQVBoardUser;
class CQVComment;
class CQVFile;
class CQVFolder;
class CQVPage;
class CQVReference;
class CQVTodo;
class CQVTransaction;
class ITodoAssignee;
class CQVFlow;
class CQVUserBoard;
class IQVBoardHost;
class ObjectFeed;
class UserFavorite;
class UserMentionMe;
using CQVBoardResourcePtr = std::shared_ptr<CQVBoardResource>;
using CQVBoardSignaturePtr = std::shared_ptr<CQVBoardSignature>;
using CQVBoardSigneePtr = std::shared_ptr<CQVBoardSignee>;
using CQVBoardUserPtr = std::shared_ptr<CQVBoardUser>;
using CQVCommentPtr = std::shared_ptr<CQVComment>;
using CQVFilePtr = std::shared_ptr<CQVFile>;
using CQVFolderPtr = std::shared_ptr<CQVFolder>;
using CQVPagePtr = std::shared_ptr<CQVPage>;
using CQVReferencePtr = std::shared_ptr<CQVReference>;
using CQVTransactionPtr = std::shared_ptr<CQVTransaction>;
using CQVTodoPtr = std::shared_ptr<CQVTodo>;
using CQVFlowPtr = std::shared_ptr<CQVFlow>;
using CQVUserBoardPtr = std::shared_ptr<CQVUserBoard>;

class CQVFeed : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVFeed> {
 public:
  // The first comment of the snapshot's first page; null without one.
  static const BoardComment* FirstPageComment(const Board& snapshot);

  // The activity of that sequence, or while it has none of that client uuid,
  // in the board's content.
  CQVFeed(std::weak_ptr<IQVBoardHost> board, uint64_t sequence, std::string client_uuid);
  // An activity over its own message (null: no message).
  CQVFeed(std::weak_ptr<IQVBoardHost> board, std::shared_ptr<ObjectFeed> own_copy);
  ~CQVFeed() override;
  // Its flow, which holds it among its activities.
  void ReleaseLinks() override;

  const char* GetClassName() override { return "CQVFeed"; }
  // The activity's requests: lists, properties, favourite, approval status,
  // web-app token and the members' read times.
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  // A reserved property, else the activity message's field of that name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  // One property, the one "data"."property" names, answered into the
  // response; the result of its read (10000 when it reports none).
  long RetrieveProperty(const JsonValuePtr& request, const JsonValuePtr& response);
  const google::protobuf::Message* GetRecord() override;
  // A to-do attachment activity refers to the attached files and pages, so
  // that their changes reach the to-do's activity list.
  void UpdateReferences() override;
  void ClearReferences() override;
  void OnReferencedObjectUpdated(QVItemObjectPtr item, bool removed) override;

  // The activity's message: the own copy, else the board content's; null
  // when neither is there. Valid until the content changes next.
  const ObjectFeed* GetObjectFeed();
  // A server update replaced the activity's message: it is read from the
  // board's content under the message's key from then on (a copy is kept
  // when the content does not hold it). Null changes nothing.
  void SetObjectFeed(const ObjectFeed* feed);
  // The activity's board snapshot; an empty board when it has none.
  const Board& GetSnapshot();
  uint64_t GetFeedType();

  // Whether lists show the activity: view-token activities only for tokens
  // filed as a service or bot user, meeting activities by whether the meeting
  // is deleted, to-do attachments while the attachment stands, and none of
  // the activities that only record a detail of another one.
  bool IsDisplayable();
  // The view-token test of IsDisplayable alone (true for other types).
  static bool IsViewTokenFeedAllowed(const IQVBoardHost& board, const ObjectFeed& feed);
  // A meeting activity whose meeting the board (else the snapshot) says is
  // deleted.
  bool IsMeetDeleted();
  // A to-do attachment activity whose snapshot reference is deleted.
  bool IsTodoAttachmentDeleted();

  // ---- Ids of the object an activity concerns ----
  // The client uuid the id of the concerned object is made from; empty when
  // the type names no such object or the board lacks it.
  static std::string GetObjectClientUuid(const IQVBoardHost* board, const ObjectFeed& feed);
  // The id that activity lists key the activity's object by: type group 1
  // for kind 10 (to-dos, the board), 12 for kind 20 (flows).
  static std::string MakeObjectSequenceId(const IQVBoardHost* board, const ObjectFeed& feed, int kind);
  std::string GetObjectSequenceId(int kind);

  // ---- Whether the concerned object is gone ----
  // By the type's rules over the board's content; deleted without a board.
  static bool IsFeedObjectDeleted(IQVBoardHost* board, const ObjectFeed& feed);
  static bool IsTodoFeedObjectDeleted(IQVBoardHost* board, const ObjectFeed& feed);
  // The live objects first (comments, to-dos, the signature as left), then
  // the type's rules, which never judge a local activity deleted. Deleted
  // without board or message.
  bool IsObjectDeleted();
  // A to-do attachment whose files and pages are all deleted.
  bool IsTodoAttachmentContentDeleted();
  // The board's resource for the snapshot's first resource, made on demand.
  static CQVBoardResourcePtr FindSnapshotResource(IQVBoardHost* board, const ObjectFeed& feed);

  // ---- Live objects the activity concerns ----
  // Each gives none when the board is gone, the snapshot lacks the element or
  // the type does not apply. Objects made here stay registered with the board.
  // The organisation member or board member who did it.
  std::shared_ptr<ITodoAssignee> GetActor();
  void GetPages(std::vector<CQVPagePtr>& pages);
  // Comments are linked back to the first activity that resolves them.
  CQVCommentPtr GetBoardComment();
  CQVCommentPtr GetPageComment();
  // The board's signature, else a merged copy registered under the
  // activity's signature id.
  CQVBoardSignaturePtr GetSignature();
  CQVBoardResourcePtr GetResource();
  // The signed-in user's entry of the meeting; cached once found.
  CQVUserBoardPtr GetMeetUserBoard();
  // The signed-in user's entry of the activity's board.
  CQVUserBoardPtr GetUserBoard();
  CQVTodoPtr GetTodo();
  CQVCommentPtr GetTodoComment();
  CQVReferencePtr GetTodoReference();
  CQVFilePtr GetFile();
  void GetFiles(std::vector<CQVFilePtr>& files);
  // Whether the snapshot names a file (the board is not asked).
  bool HasFile();
  CQVFolderPtr GetFolder();
  // The live attachments of an e-mail activity, the e-mail itself excluded.
  void GetEmailAttachmentFiles(std::vector<CQVBoardResourcePtr>& resources);
  CQVCommentPtr GetOriginalComment();
  CQVCommentPtr GetFlowComment();
  CQVTransactionPtr GetTransaction();
  // Valid until the board content changes next.
  const BoardCallLog* GetCallLog();
  // Board users for the snapshot's users, each made once per person and
  // activity (key "<user id or e-mail or group id>_<activity sequence>").
  void GetEffectedUsers(std::vector<CQVBoardUserPtr>& users);
  CQVBoardUserPtr CreateFeedUser(const std::string& key, const BoardUser& record);
  // kActorKind: the actor; kDelegateKind: the owner delegate.
  CQVBoardUserPtr GetFeedUser(int kind);
  static constexpr int kActorKind = 2;
  static constexpr int kDelegateKind = 7;
  bool HasFlow();
  // Looked up once, then cached until ResetFlow; to-do activities have none.
  CQVFlowPtr GetFlow();
  // The same flow when it was already made, never making one: what only
  // tells a flow of a change asks this.
  CQVFlowPtr GetExistingFlow();

  // ---- Kinds of activity, by type ----
  static bool IsTodoFeedType(int type);
  // The to-do kinds a to-do reports to the board's "feeds": all but the
  // change and due-date details.
  static bool IsTodoActivityFeedType(int type);
  // Activities about a file's pages (comments, e-mail and renames included).
  static bool IsFileFeedType(int type);
  static bool IsRelationshipPendingFeedType(int type);
  bool IsTodoFeed();
  bool IsTodoActivityFeed();
  bool IsTodoAttachmentFeed();
  bool IsEmailFeed();
  bool IsFolderFeed();
  // False without a message.
  bool IsFileFeed();
  bool IsTransactionFeed();
  bool IsRelationshipPendingFeed();

  // ---- Names and meetings ----
  // A service's first name, else the actor's name, else the display name of
  // the board user that stands for the actor; empty when there is none.
  std::string GetActorName();
  // The board id of the activity's meeting; empty for other activities.
  std::string GetMeetBoardId();
  // The activity's meeting has an entry only through this activity (none in
  // the signed-in user's binder list).
  bool HasMeetWithoutUserBoard();

  // ---- Comment kinds, on the snapshot ----
  bool IsBoardCommentReply();
  // A board comment's activity about a file, a signature document or a
  // meeting the comment was made on.
  bool IsPageGroupComment();
  bool IsSignatureComment();
  bool IsSessionComment();
  bool IsPageCommentReply();
  bool IsDeletedPageCommentReply();
  // The sequence of a page-comment activity's comment; 0 for any other.
  uint64_t GetPageCommentSequence();
  bool IsPositionComment();
  bool IsTransactionReply();

  // ---- Objects as the activity left them ----
  // Each is built once, registered with the board under its own id and shares
  // its message with this activity; none when the board no longer holds the
  // object's current counterpart.
  CQVTodoPtr GetActivityTodo();
  CQVBoardSignaturePtr GetFeedSignatureFile();
  CQVBoardSigneePtr GetFeedSignatureSignee();
  void GetSnapshotSignees(std::vector<const BoardSignee*>& signees);
  void GetSnapshotSignaturePages(std::vector<const BoardPage*>& pages);
  // The ids under which the snapshot objects are registered.
  std::string GetActivityTodoId();
  std::string GetFeedSignatureId();
  std::string GetFeedSigneeId();
  void SetRelatedObject(const std::string& key, std::shared_ptr<const google::protobuf::Message> message);
  // The signed-in user's favourite and mention of this activity; null clears
  // the mark.
  void SetUserFavorite(const UserFavorite* favorite);
  void SetUserMentionMe(const UserMentionMe* mention);
  bool IsUserFavorite() const;
  bool IsUserMentionMe() const { return m_mention != nullptr; }
  // Forgets the cached flow: the next look-up finds it anew.
  void ResetFlow() { m_flow.reset(); }

 private:
  // The flow of the activity's base object, made when missing with create.
  CQVFlowPtr ResolveFlow(bool create);
  // ---- Requests ----
  long HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetFavorite(const JsonRequestParameters& params, QVReply& reply);
  long HandleRemoveFavorite(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetStatus(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateWebappToken(const JsonRequestParameters& params, QVReply& reply);
  long HandleGetReadStatus(const JsonRequestParameters& params, QVReply& reply);
  // The request with a board naming this activity (and its new status).
  long SendWithBoard(QVReply& reply, int request_type, const char* tag_type, const ObjectFeed* status);
  long Send(QVReply& reply, ClientRequestPtr request, const char* tag_type);

  // ---- Reserved properties ----
  CQVVariant GetTypeProperty();
  CQVVariant GetStatusProperty();
  CQVVariant GetIsServerFeedProperty();
  CQVVariant GetFeedSequenceProperty();
  CQVVariant GetBoardIdProperty();
  CQVVariant GetBoardNameProperty();
  CQVVariant GetCurrentUserIdProperty();
  CQVVariant GetCurrentUserTokenProperty();
  CQVVariant GetIsFavoriteProperty();
  CQVVariant GetFavoriteTimestampProperty();
  // Whether the type lies in [From, To].
  template <int From, int To>
  CQVVariant GetTypeInProperty();
  // What a kind test of the activity says.
  template <bool (CQVFeed::*Kind)()>
  CQVVariant GetKindProperty();
  CQVVariant GetTodoAttachmentIsDeletedProperty();
  CQVVariant GetTodoDueDateProperty();
  CQVVariant GetPagesCountProperty();
  CQVVariant GetFilesCountProperty();
  // A field of the activity's meeting; the field's default for other types.
  template <auto Field>
  CQVVariant GetMeetProperty();
  CQVVariant GetMeetTopicProperty();
  CQVVariant GetMeetStatusProperty();
  CQVVariant GetMeetLastStatusProperty();
  CQVVariant GetMeetTimezoneProperty();
  CQVVariant GetSessionRecordingUrlProperty();
  CQVVariant GetSessionRecordingNameProperty();
  CQVVariant GetSessionRecordingSequenceProperty();
  CQVVariant GetFeedIsSelfSignProperty();
  // A board comment that answers what the field names.
  template <auto Field>
  CQVVariant GetCommentReplyProperty();
  CQVVariant GetIsActiveProperty();
  CQVVariant GetDisplayStatusProperty();
  CQVVariant GetViewTokenSequenceProperty();
  CQVVariant GetWebappCallbackUrlProperty();
  CQVVariant GetViewTokensTokenProperty();
  CQVVariant GetViewTokenActorFileAsProperty();
  CQVVariant GetActivityTodoProperty();
  CQVVariant GetFeedSignatureFileProperty();
  CQVVariant GetFeedSignatureSigneeProperty();
  CQVVariant GetActorProperty();
  CQVVariant GetOwnerDelegateProperty();
  CQVVariant GetFirstPageProperty();
  CQVVariant GetMeetUserBoardProperty();
  CQVVariant GetUserBoardProperty();
  CQVVariant GetEmailAttachmentFilesCountProperty();
  CQVVariant GetPageCommentsCountProperty();
  CQVVariant GetFileNameProperty();
  CQVVariant GetSignatureNameProperty();
  // A field of the e-mail resource of an e-mail activity.
  template <auto Field>
  CQVVariant GetEmailProperty();
  // A field of the call log of a call activity.
  template <auto Field>
  CQVVariant GetCallLogProperty();
  CQVVariant GetIsFlowReplyProperty();
  CQVVariant GetTitleProperty();
  CQVVariant GetTransactionStepsProperty();
  CQVVariant GetTransactionStepLogsProperty();
  // The item id of what a resolver gives.
  template <auto Resolver>
  CQVVariant GetResolvedIdProperty();
  // The item ids of what a list resolver gives.
  template <auto Lister>
  CQVVariant GetIdsProperty();

  // ---- Lists ----
  long HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply);
  // "pages", "effected_users", "email_attachment_files"; none for others.
  std::list<std::string> GetListIds(const std::string& name);

  std::weak_ptr<IQVBoardHost> m_board;
  std::shared_ptr<ObjectFeed> m_ownCopy;
  // The signed-in user's entries for this activity; a favourite exactly when
  // the favourite's sequence is not 0.
  std::unique_ptr<UserFavorite> m_favorite;
  std::unique_ptr<UserMentionMe> m_mention;
  CQVFlowPtr m_flow;  // cached flow of the activity's base object
  CQVUserBoardPtr m_meetUserBoard;
  // Board users made for people the activity names who are not members.
  std::map<std::string, CQVBoardUserPtr> m_feedUsers;
  // The messages behind objects built from the activity's snapshot and
  // registered with the board under these ids; shared with those objects.
  std::map<std::string, std::shared_ptr<const google::protobuf::Message>> m_relatedObjects;
  bool m_referencesBuilt = false;
};

using CQVFeedPtr = std::shared_ptr<CQVFeed>;
