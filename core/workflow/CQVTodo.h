// A to-do of a board: one BoardTodo of the board's content with its comments,
// references (attachments), resources, reminders and activities. While the
// user's changes wait for the server, the to-do answers from its own copy: the
// server's message with those changes merged over it, oldest first.
//
// Every change the user makes shows at once (an offline change of the object
// it touches) and is queued on the board; the to-do hears the server's answer
// and ends the request. Pushes reach it through SetTodo and OnTodoUpdate.
//
// Held by CQVTodoPtr; the board keeps it in its item map and it holds its
// board weakly. The board sets its item id when it stores it. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/feed/IActivityContainer.h"
#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/interfaces/ITodoAssignee.h"
#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"

class Board;
class BoardTodo;
class CQVBoardResource;
class CQVBoardUser;
class CQVComment;
class CQVReference;
class IQVBoardHost;
using CQVBoardResourcePtr = std::shared_ptr<CQVBoardResource>;
using CQVBoardUserPtr = std::shared_ptr<CQVBoardUser>;
using CQVCommentPtr = std::shared_ptr<CQVComment>;
using CQVReferencePtr = std::shared_ptr<CQVReference>;

class CQVTodo : public CQVBoardRecordItem,
                public CQVResourcesMgrDelegateBase,
                public IActivityContainer,
                public std::enable_shared_from_this<CQVTodo> {
 public:
  // The to-do of that sequence, or while it has none of that client uuid, in
  // the board's content (a to-do made on this client has its content only
  // from its offline changes until the server has it).
  CQVTodo(std::weak_ptr<IQVBoardHost> board, uint64_t sequence, std::string client_uuid, std::string board_id);
  // The to-do as an activity left it: answers from "snapshot", which it
  // shares with the activity, and builds no comments or references.
  CQVTodo(std::weak_ptr<IQVBoardHost> board, std::shared_ptr<const BoardTodo> snapshot, std::string board_id);
  ~CQVTodo() override;
  // Its activities, comments, references and resources.
  void ReleaseLinks() override;

  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request,
                        CQVResponseTagPtr& tag) override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // Its changes wait in the board's queue and store: the board admits them.
  bool AdmitsChange(QVReply& reply) const override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // The reserved names from the to-do's derivations, every other name from
  // the current content by field name.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id,
                         const std::string& item_id, const std::string& name, long& result) override;
  void UpdateCurrentObject() override;
  const char* GetClassName() override { return "CQVTodo"; }
  size_t SubscriptionCount() const override {
    return qvkit::CountSubscribers(*this, &CQVTodo::m_listSubscribers, &CQVTodo::m_subscribers);
  }
  void HandOverSubscriptions(QVItemObject& successor) override {
    qvkit::HandOverSubscribers(*this, successor, &CQVTodo::m_listSubscribers, &CQVTodo::m_subscribers);
  }
  const google::protobuf::Message* GetRecord() override;
  // Links the to-do as a referrer of every file and page its live references
  // resolve to, so their changes reach OnReferencedObjectUpdated.
  void UpdateReferences() override;
  void ClearReferences() override;
  // "todos" UPDATE for this to-do when the flag is set.
  void OnReferencedObjectUpdated(QVItemObjectPtr item, bool flag) override;

  // The end of a voice comment's upload: its queued request ends as a server
  // answer would end it.
  void OnResourceUploadReady(const std::string& uuid, const std::string& file_path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string& body,
                             ClientRequestPtr request, ClientResponsePtr response,
                             CQVResponseTagPtr tag) override;

  const std::string& GetContainerId() override;
  void InitializeActivities() override;
  bool IsActivitiesInitialized() override;
  void OnActivityCreate(CQVFeedPtr feed) override;
  // A new activity the server pushed, once its list is built: only the
  // to-do's own list hears of it, as the board tells "feeds" itself.
  void OnPushedActivity(const CQVFeedPtr& feed);
  void OnActivityUpdate(CQVFeedPtr feed) override;
  void OnActivityDelete(CQVFeedPtr feed) override;
  // Nothing: only flows act on a batch.
  void OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>& update) override;
  // The activities by creation time, earliest first.
  std::list<CQVFeedPtr> GetActivityList() override;

  // The activities in key order, or by `created_time` when sorted.
  void GetActivities(std::vector<CQVFeedPtr>& feeds, bool sort);
  // The activity that created the to-do (600 or 601), once found or set.
  CQVFeedPtr GetBaseObjectFeed();
  void SetBaseObjectFeed(CQVFeedPtr feed) { m_baseObjectFeed = std::move(feed); }

  // What the to-do answers from: the snapshot, the own copy while changes
  // wait, else the board content's message; null when there is none. Valid
  // until the content or the offline changes change next.
  const BoardTodo* GetCurrentTodo();
  // Points the to-do at the record of that key (the server numbered it, or a
  // push changed it) and caches the record's order text.
  void SetTodo(const BoardTodo& record);
  // The order text as the to-do last saw it: a push compares the new text
  // with it before re-pointing the to-do.
  const std::string& GetCachedOrderNumber() const { return m_cachedOrderNumber; }
  // The order text as a 32-bit number, read as the board's orders read it.
  float GetOrderNumber();
  bool IsCompleted();
  bool IsOpen() { return !IsCompleted(); }

  // The to-do, or the comment or reference of a to-do, that the item id
  // names among the board's live records, built (and registered) on first
  // need; null when none. A request stored before a restart names items
  // that nothing has built yet when it is replayed.
  static QVItemObjectPtr BuildItemById(const std::shared_ptr<IQVBoardHost>& board, const std::string& id);
  // Built on first use; null when absent.
  CQVCommentPtr GetComment(uint64_t sequence, const std::string& client_uuid);
  CQVReferencePtr GetReference(uint64_t sequence, const std::string& client_uuid);
  // Null for sequence 0 or one the content does not hold.
  CQVBoardResourcePtr GetResource(uint64_t sequence);
  // Null without board, content or creator.
  CQVBoardUserPtr GetCreator();
  // A board member, a team's member entry or an organisation member; null
  // when unassigned.
  ITodoAssigneePtr GetAssignee();
  bool HasReferences();
  // Live comments not made together with the to-do.
  int64_t GetCommentCount();

  // A server change of this to-do, after SetTodo gave it the merged record.
  void OnTodoUpdate(const BoardTodo& change);
  // The board deleted the to-do on the user's request.
  void OnTodoDeleted();

  bool AddSubscriber(const std::string& request_id, const JsonValuePtr& request,
                     const JsonValuePtr& response);
  bool RemoveSubscriber(const std::string& request_id);
  static bool IsReservedProperty(const std::string& name);
  // The request types that change something and wait in the board's queue;
  // their answers end the queued request.
  static bool IsChangeType(const std::string& type);

  // The completion of a queued request of the to-do: 0 after a lost
  // connection (the request stays queued), QV_RESULT_FAILED without board,
  // else QV_RESULT_ANSWERED.
  long OnOfflineRequestCallback(const ClientResponsePtr& response, const ClientRequestPtr& request,
                                const CQVResponseTagPtr& tag);

 private:
  using Events = std::vector<JsonValuePtr>;
  // One change the user made: the change message, the object that shows it,
  // the wire request, the answers.
  struct TodoChange;

  // The server's message in the board's content; null for none.
  const BoardTodo* GetServerTodo();
  std::shared_ptr<IQVBoardHost> LockBoard() const { return m_board.lock(); }
  void InitComments();
  void InitReferences();
  static std::string ActivityKey(const CQVFeedPtr& feed);
  // Ids of the listed children that are not deleted, in key order.
  std::list<std::string> LiveCommentIds();
  std::list<std::string> LiveReferenceIds();
  // Ids of the activities by creation time, without those whose object is
  // deleted; without the base object feed when asked.
  std::list<std::string> ActivityIds(bool without_base_feed);
  uint64_t GetMyReminderTime();
  std::string SignedInUserId() const;
  void PostEvents(const Events& events) const;
  // Lists the activity and tells "todo_activities".
  void AddActivity(const CQVFeedPtr& feed, Events& events);
  const QVJsonRequestMap& BoardListSubscribers(const std::shared_ptr<IQVBoardHost>& board,
                                               const char* list) const;
  // The events of the to-do's own subscribers.
  void AddTodoEvent(const char* name, Events& events) const;
  void MergeComments(const BoardTodo& change, Events& events);
  void MergeReferences(const BoardTodo& change, Events& events);
  void MergeReminder(const BoardTodo& change, Events& events);
  // After a refusal: the objects the request made leave again, the objects
  // whose change was dropped show their server data again, each told to
  // its subscribers.
  void UndoRefusedChange(const std::shared_ptr<IQVBoardHost>& board, const CQVResponseTag& tag,
                         const std::vector<QVItemObjectPtr>& made, const QVItemObjectPtr& changed,
                         Events& events);

  static const QVPropertyTable<CQVTodo>& Properties();
  // "DELETE_TODO" goes to the board's own handler, named by "todo_id".
  long ForwardDeleteRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response);
  // The request handlers (the dispatch table's rows).
  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSubscribeRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnsubscribeRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoUpdateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoAssignRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoSetReminderRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoCommentCreateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoCommentUpdateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoCommentDeleteRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoCommentUploadRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoReferenceCreateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoReferenceDeleteRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleReferencesList(const JsonRequestParameters& params, QVReply& reply);
  long HandleActivitiesList(const JsonRequestParameters& params, QVReply& reply);
  long HandleCommentsList(const JsonRequestParameters& params, QVReply& reply);

  // The change message: the board's id and one BoardTodo naming this to-do,
  // by sequence else client uuid (exclusive), or by both that are set (full).
  BoardTodo* NewTodoChange(Board& change, bool full_naming);
  // Shows the change, tells the subscribers, answers pending and queues the
  // request on the board.
  long QueueTodoChange(const std::shared_ptr<IQVBoardHost>& board, TodoChange& change, QVReply& reply);
  // The activity of a comment of this to-do: among the to-do's activities
  // for a numbered comment, the local one for a comment made here.
  CQVFeedPtr FindCommentActivity(const std::shared_ptr<IQVBoardHost>& board, const CQVCommentPtr& comment);
  // Takes the activity out of the to-do's and lists its deletion in events.
  void RemoveActivity(const std::shared_ptr<IQVBoardHost>& board, const CQVFeedPtr& feed, Events& events);
  // A new comment of this to-do, kept under `key` (its client uuid), with
  // its local activity; the change shows it and answers with its id under
  // `property`.
  void AddLocalComment(const std::shared_ptr<IQVBoardHost>& board, TodoChange& change, const std::string& key,
                       const char* property);

  std::string m_boardId;
  std::unique_ptr<BoardTodo> m_ownCopy;  // set while offline changes wait
  std::shared_ptr<const BoardTodo> m_snapshot;
  CQVFeedPtr m_baseObjectFeed;  // the activity that created the to-do
  std::string m_cachedOrderNumber;
  std::weak_ptr<IQVBoardHost> m_board;
  uint64_t m_myReminderTime = 0;      // 0: no reminder of the signed-in user
  uint64_t m_myReminderSequence = 0;  // 0: not known
  bool m_commentsBuilt = false;
  bool m_referencesBuilt = false;
  bool m_activitiesBuilt = false;
  bool m_myReminderTimeKnown = false;
  bool m_referencesLinked = false;
  // Children by the decimal text of their sequence, or their client uuid
  // before they have one; text order.
  std::map<std::string, CQVCommentPtr> m_comments;
  std::map<std::string, CQVReferencePtr> m_references;  // deleted ones included
  std::map<std::string, CQVBoardResourcePtr> m_resources;
  std::map<std::string, CQVFeedPtr> m_activities;
  // "todo_references", "todo_activities" and "todo_comments".
  QVListSubscribers m_listSubscribers;
  QVJsonRequestMap m_subscribers;  // of "SUBSCRIBE_BOARD_TODO"
};

using CQVTodoPtr = std::shared_ptr<CQVTodo>;
