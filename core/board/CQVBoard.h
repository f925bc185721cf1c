// The core's object for one board (binder): the board's server content and
// its current content (the offline changes that wait for the server merged
// over it), a few fields cached from that content, the indexes of the objects
// the board owns (members, tags, transactions, signatures, marked feeds), the
// subscribers of its lists, and its item object manager and flow handler.
//
// A board is always owned through a CQVBoardPtr: whatever hands the board to
// another object takes a strong reference from its weak self reference, which
// throws std::bad_weak_ptr without a shared owner. The constructors never do,
// so a board can be constructed before its shared pointer exists.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <google/protobuf/repeated_ptr_field.h>

#include "core/board/IQVBoardHost.h"
#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/json/PageEvent.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/QVContainerObject.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/QVPendingReplies.h"
#include "core/useritems/IQVEntryBoard.h"

class ActionUserRoster;
class Board;
class BoardPageGroup;
class BoardResource;
class BoardTodo;
class CacheObject;
class CQVAnonymousUser;
class User;
class ObjectFeed;
class CQVBoardDeletion;
class CQVBoardFlowHandler;
class CQVBoardItemObjMgr;
class CQVBoardResource;
class CQVBoardSignature;
class CQVBoardTag;
class CQVBoardUser;
class CQVComment;
class CQVFeed;
class CQVFile;
class CQVFlow;
class CQVFolder;
class CQVInnerBoard;
class CQVPage;
class CQVTodo;
class CQVTransaction;
using CQVBoardFlowHandlerPtr = std::shared_ptr<CQVBoardFlowHandler>;
using CQVBoardItemObjMgrPtr = std::shared_ptr<CQVBoardItemObjMgr>;
using CQVBoardResourcePtr = std::shared_ptr<CQVBoardResource>;
using CQVBoardSignaturePtr = std::shared_ptr<CQVBoardSignature>;
using CQVBoardTagPtr = std::shared_ptr<CQVBoardTag>;
using CQVBoardUserPtr = std::shared_ptr<CQVBoardUser>;
using CQVCommentPtr = std::shared_ptr<CQVComment>;
using CQVFeedPtr = std::shared_ptr<CQVFeed>;
using CQVFilePtr = std::shared_ptr<CQVFile>;
using CQVFlowPtr = std::shared_ptr<CQVFlow>;
using CQVFolderPtr = std::shared_ptr<CQVFolder>;
using CQVPagePtr = std::shared_ptr<CQVPage>;
using CQVTodoPtr = std::shared_ptr<CQVTodo>;
using CQVTransactionPtr = std::shared_ptr<CQVTransaction>;

class CQVBoard;
using CQVBoardPtr = std::shared_ptr<CQVBoard>;

class CQVBoard : public IQVBoardHost,
                 public IQVEntryBoard,
                 public CQVResourcesMgrDelegateBase,
                 public std::enable_shared_from_this<CQVBoard> {
 public:
  // A board over a cached holder; a null holder gives a board without content.
  explicit CQVBoard(PBObjectPtr holder);
  // A board without holder and without content: the base of the inner,
  // temporary and meeting boards.
  CQVBoard();
  ~CQVBoard() override;

  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  // The current content: the server content itself while no offline change
  // waits, else a new snapshot of it with every waiting change merged over it
  // by key, oldest first (CQVContentMerge). The snapshot replaces the last
  // one as a whole; item objects hold keys, never records, so none points
  // into the snapshot it replaced.
  void UpdateCurrentObject() override;
  // The same after the holder merged `push`: while changes wait, the
  // snapshot takes anew only what the push named when nothing else changed
  // since it was made (the same changes, the holder's object changed by this
  // push alone); otherwise it is made again whole.
  void UpdateCurrentObjectAfterPush(const CacheObject& push);
  // `revision` of the current content; 0 without content.
  uint64_t GetRevision() override;
  PBObjectPtr& GetPBObject() override;
  // ReloadContent with the signed-in user's lists.
  void Reset() override;
  const std::string& GetObjectId() override;
  bool IsBoard() override { return true; }
  // With the queue and the waiting callers, the lists' subscriptions go to
  // the successor board.
  void HandOver(QVContainerObject& successor) override;
  // Its lists' subscriptions and those of its items.
  size_t SubscriptionCount() const override;

  bool IsInnerBoard() override { return false; }
  // Installs new server content, read from then on in place of the holder's;
  // the caller keeps the record alive as long as the board uses it. The item
  // objects are left as they are.
  void SetContent(const Board* content) override;
  bool IsMeet() override { return false; }
  // The signed-in user's roster id in a meeting; empty for a plain board.
  virtual std::string GetMyRosterId() { return std::string(); }
  // Empties the member indexes, the item object manager and the flow handler.
  virtual void Clear();
  // The signed-in user's BoardAccessType in this board.
  virtual int GetMyAccessType();


  // The last record of the content's feeds when it has a key; null else.
  CQVFeedPtr GetLastFeed();
  // The content's to-dos neither deleted nor completed.
  int GetOpenTodoCount() override;
  // This board as an inner board; null for a loaded board.
  std::shared_ptr<CQVInnerBoard> GetInnerBoardPtr();
  // What a user's entry reads of the board it was made for (IQVEntryBoard).
  void RemoveFlowOf(const std::string& base_object_id) override;
  CQVBoardUserPtr GetHeldMember(uint64_t sequence) override;
  CQVBoardUserPtr MakeMember(uint64_t sequence, const std::string& client_uuid) override;
  std::string GetMemberItemId(const CQVBoardUserPtr& member) override;
  CQVBoardResourcePtr MakeResource(uint64_t sequence, const std::string& board_id) override;
  CQVBoardResourcePtr MakeResource(const BoardResource& record) override;

  const Board& GetContent() const override;
  // The server content: the record last given to SetContent, else the
  // holder's board read anew (the holder may have swapped its object since);
  // null without either.
  const Board* GetServerContent() const;
  // Copies id, name, description, flags and thumbnail of the current content.
  void CacheBoardFields();
  // The board's Clear, the item object manager's reload, the cached fields and
  // the member, transaction and signature indexes; with the user's lists also
  // the favourite and mention feeds.
  void ReloadContent(bool with_user_lists);
  // The indexes, each built once between two Clear calls.
  void BuildMembers() override;
  void GetUserActivityTimestamps(const std::string& user_id, std::vector<uint64_t>& times) const override;
  void BuildTransactions();
  void BuildSignatures();
  void BuildTags();
  // The signed-in user's favourites and mentions of this board's feeds;
  // nobody signed in only sets the flag.
  void BuildFavoritesAndMentions();
  // The pending relationship requests among the content's feeds.
  void BuildPendingRelationFeeds();

  // Made on first use; needs the board's shared owner.
  CQVBoardItemObjMgrPtr GetItemObjMgr();
  std::shared_ptr<IQVBoardItems> GetItems() override;
  // Made on first use, like the item object manager.
  CQVBoardFlowHandlerPtr GetFlowHandler();
  CQVFlowPtr GetFlowByBaseObjectId(const std::string& object_id) override;
  CQVFlowPtr GetOrCreateFlowForItemObject(const QVItemObjectPtr& base) override;
  std::string GetFlowIdForItemObject(const QVItemObjectPtr& base) override;
  CQVFlowPtr GetOrCreateFlowIfNotExist(const std::string& client_uuid, const QVItemObjectPtr& base,
                                       const CQVFeedPtr& feed, uint64_t sequence, bool created) override;
  std::shared_ptr<CQVUserBoard> GetUserBoardForSession(IQVSignedInUser& user, const BoardSession* session) override;
  // The feeds as UPDATE to the "feeds" subscribers, posted at once.
  void NotifyFeedsUpdated(const std::list<CQVFeedPtr>& feeds);
  // The item objects of the content, each made on demand from the content.
  CQVFeedPtr GetFeed(uint64_t sequence, const std::string& client_uuid, bool create) override;
  CQVPagePtr GetPage(uint64_t sequence, const std::string& client_uuid) override;
  CQVFilePtr GetFile(uint64_t sequence, const std::string& client_uuid) override;
  CQVFilePtr GetFileBySequence(uint64_t original_sequence) override;
  // The file an activity's snapshot names: its first file, else the file of
  // its first page, else the file of its first resource; null when none.
  CQVFilePtr GetFileOfFeed(const ObjectFeed& feed);
  // How many activities the file of that client uuid has (0 when none).
  long GetFileFeedCount(const std::string& file_client_uuid);
  // Points the file's page at its first page (none without pages); the page count.
  size_t ResetFileSinglePage(const CQVFilePtr& file);
  // The downloaded file of a resource key when the cache holds a usable one
  // (path left as it is otherwise): 10000, or -1 for an empty key.
  long GetCachedResourcePath(const std::string& key, std::string& path);
  long DownloadResource(const std::string& key, const std::string& url, const std::string& request_id,
                        const std::string& property, std::string& path) override;
  // Answer a request at once and post the answer: one property's value, or
  // a failure with the detail code and no description.
  static void PostPropertyValueResponse(const std::string& name, const std::string& value,
                                        const JsonValuePtr& request, const JsonValuePtr& response);
  static void PostFailedCodeResponse(int detail_code, const JsonValuePtr& request, const JsonValuePtr& response);
  void AddFeedFile(const CQVFilePtr& file) override;
  CQVFolderPtr GetFolder(uint64_t sequence, const std::string& client_uuid) override;
  CQVBoardResourcePtr GetResource(uint64_t sequence, const std::string& client_uuid) override;
  CQVCommentPtr GetComment(uint64_t sequence, const std::string& client_uuid) override;
  // The item a request names: the one registered under that id, else the
  // page, file, to-do or comment (or a to-do's or page's child) whose record
  // the id names, by sequence or by the client uuid it was made under, built
  // from the content. A request stored before a restart keeps naming what
  // this client made by its client uuid after the server numbered it.
  QVItemObjectPtr FindItemByName(const std::string& id) override;
  // The activity that speaks for the board comment of that sequence (the one
  // that created it); null when the board holds no such comment or activity.
  CQVFeedPtr GetCommentFeed(uint64_t comment_sequence);
  CQVBoardSignaturePtr GetSignature(uint64_t sequence) override;
  CQVTransactionPtr GetTransaction(uint64_t sequence) override;
  QVItemObjectPtr GetFlowBaseObject(CQVFlowBaseObjectType type, const Board& base,
                                    std::string* client_uuid = nullptr) override;
  void GetReferenceLinkFiles(const std::vector<uint64_t>& sequences, std::list<CQVFilePtr>& out) override;

  // The orders of the board's lists, each a strict weak order (so a sort
  // never meets an inconsistent pair); those of files and ascending feed
  // times are the host's. To-dos: by order number, then creation time,
  // sequence and client uuid.
  static bool CompareTodoOrder(const CQVTodoPtr& a, const CQVTodoPtr& b);
  // By `created_time`, ties by sequence, descending.
  static bool CompareFeedTimeDescending(const CQVFeedPtr& a, const CQVFeedPtr& b);
  static bool CompareSequence(const QVItemObjectPtr& a, const QVItemObjectPtr& b);
  static bool CompareNone(const QVItemObjectPtr& a, const QVItemObjectPtr& b);
  // Every to-do of the content (objects built on first use), in to-do order;
  // answers their number.
  size_t GetSortedTodos(std::vector<CQVTodoPtr>& todos);

  // A server change of the board, already merged into the holder: the
  // content is recomputed, the item objects and indexes follow, and the list
  // and board events go out in the order the merges made them.
  // `board_subscribers` are the requests that subscribed the board itself.
  void OnObjectUpdate(const CacheObject& change, const QVJsonRequestMap& board_subscribers);
  // A change of the signed-in user: its favourites and mentions of this
  // board's feeds.
  void OnUserObjectUpdate(const CacheObject& change);
  CacheObjectPtr ApplyLocalChange(const Board& change, const QVObjectPtr& owner, const std::string& key) override;
  // Local-only mode on or off; false when it is so already. Switched off,
  // the page elements drawn meanwhile that the server never got leave the
  // board and their pages, every item made meanwhile recomputes its view,
  // and every change and local feed made meanwhile goes.
  bool SetLocalOnly(bool local_only) override;
  // The completion of a queued request of the board or one of its items: a
  // lost connection puts the request back at the head of the queue; any
  // other end takes the changes out, recomputes the owners and the board
  // (also when no change was left to take out, so nothing refused keeps
  // showing), ends the stored and queued request, answers the waiting
  // request (failed when no response came) and sends the next one.
  static int OnOfflineRequestCallback(const CQVBoardPtr& board, const QVObjectPtr& object,
                                      const ClientResponsePtr& response, const ClientRequestPtr& request,
                                      const CQVResponseTagPtr& tag);
  // Upload progress of a queued request, as a pending answer with 64-bit
  // byte counts; the item's local change stays until the completion.
  int OnOfflineRequestProgressCallback(const CQVResponseTagPtr& tag, uint64_t total, uint64_t transferred);
  CQVTodoPtr GetTodo(uint64_t sequence, const std::string& client_uuid) override;
  // False, with the error logged, when a folder of the chain is not on the
  // server yet: a change inside it cannot name it.
  static bool IsFolderOnServer(CQVFolderPtr folder);
  static constexpr const char* kParentNotOnServer = "incorrect parent folder sequence when create a new folder";
  // The kinds of a local change of one item: what its list hears, and
  // whether a local feed may come with it (added and uploaded only).
  static constexpr int kLocalItemAdded = 1;
  static constexpr int kLocalItemUpdated = 2;
  static constexpr int kLocalItemDeleted = 3;
  static constexpr int kLocalItemUploaded = 4;
  // The whole local step of a change of one item: the change shows on the
  // item (keyed by change_key), the item is registered, a local feed keyed
  // by feed_key is made when asked for an added or uploaded item, and the
  // list's subscribers and the "feeds" subscribers hear of both through
  // `events`, which the caller posts. Answers the feed; null without one
  // and for a null item, which changes nothing.
  CQVFeedPtr ApplyLocalItemChange(const std::string& change_key, const std::string& feed_key,
                                  const std::string& list, int kind, const Board& change, const QVItemObjectPtr& item,
                                  const QVJsonRequestMap& subscribers, bool create_feed, int feed_type,
                                  std::vector<JsonValuePtr>& events);
  void NotifyFeedUpdate(const CQVFeedPtr& feed, bool deleted, std::vector<JsonValuePtr>& events) override;
  // The feeds, in order, as added to the "feeds" subscribers, posted at once.
  void NotifyFeedsCreated(const std::list<CQVFeedPtr>& feeds);
  // Drops every key of the feed in the item object manager.
  void UnregisterFeed(const CQVFeedPtr& feed);
  // A flow that has not built its activities builds them from the content
  // when asked; none is made for UpdateFlowActivity.
  void UpdateFlowActivity(const std::string& item_id, const CQVObjectUpdateItem<CQVFeedPtr>& update) override;
  const QVJsonRequestMap& GetListSubscribers(const std::string& list) const override {
    return m_listSubscribers.Of(list);
  }

  // The member of that sequence in the member index; null for 0 or a miss.
  // Not virtual: a meeting answers its own members under the same name.
  CQVBoardUserPtr GetBoardUserBySequence(uint64_t sequence);
  CQVBoardUserPtr GetIndexedMember(uint64_t sequence) override { return CQVBoard::GetBoardUserBySequence(sequence); }
  CQVBoardUserPtr GetBoardUserByTeamId(const std::string& group_id) override;
  CQVBoardUserPtr GetBoardUserByUserId(const std::string& user_id, const std::string& email) override;
  CQVBoardUserPtr GetBoardUserByUserId(const std::string& user_id) override;
  CQVBoardUserPtr GetFeedBoardUser(const std::string& key) override;
  void SetFeedBoardUser(const std::string& key, const CQVBoardUserPtr& member) override;
  void AddFeedBoardUser(const CQVBoardUserPtr& member) override;
  // Sorts the user's read times ascending; an empty id sorts every user's.
  void SortUserActivityTimes(const std::string& user_id);
  // The user's read times, ascending (times of removed and repeated reads
  // stay); empty for a user without any.
  std::list<uint64_t> GetUserActivityTimes(const std::string& user_id) const;
  // Each live member that is a team the signed-in user is not in is
  // subscribed (or unsubscribed) as a group on behalf of this board.
  void SubscribeTeams();
  void UnsubscribeTeams();

  // A change above this many feeds is not merged feed by feed.
  static constexpr int kMaxMergedFeeds = 100;

  const std::string& GetBoardId() const override { return m_boardId; }
  bool HasViewToken() const override { return m_hasViewToken; }
  std::string GetViewToken() const override { return m_viewToken; }
  // Nothing clears the view token again.
  void SetViewToken(const std::string& token);
  std::string WithViewToken(const std::string& url) const override;
  // The member the content's first view token acts for: the member of the
  // token's actor sequence (made from the content's record when the index has
  // none), else a person made for the token's creator, kept among the items
  // as "Anonymous_creator_" + the creator's id (its e-mail without one). Null
  // without content, token, or either of them.
  CQVBoardUserPtr GetAnonymousActor();
  // The viewer of the first view token (its actor_file_as) as the core's one
  // anonymous user: the one the core holds when it has that viewer's id, else
  // a new one that replaces it there. Null when the token names no viewer.
  std::shared_ptr<CQVAnonymousUser> GetAnonymousUser();

 // ---- Changes of the board: comments, to-dos, their order, settings, links,
 // search and members; the answers of the server requests they send ----
 public:
  CQVFeedPtr CreateLocalFeed(const Board& change, int type, const std::string& key) override;
  void RemoveLocalFeed(const CQVResponseTag& tag) override;
  // Takes the local feed of that id away and tells "feeds"; a feed the
  // server numbered stays.
  void RemoveLocalFeedById(const std::string& feed_id);
  // The changes and local feeds recorded while local-only are taken away.
  void DropLocalModeChanges();
  // The final success of a queued request, from its tag: the value list
  // "item_id" under "property"; else "item_id" and "feed_item_id" under
  // "property"; else a plain success.
  static long AnswerQueuedSuccess(QVReply& reply, const CQVResponseTag& tag);
  // The order number texts of a moved to-do (as printf's "%f") and of the
  // to-do at a list position (100, 200, ... as printf's "%g"), whatever the
  // process locale.
  static std::string ReorderNumberText(float value);
  static std::string ListOrderNumberText(size_t position);
  // A new file id for an upload whose feed id is the file id with the type
  // group "0001": never one that has that group already, so both differ.
  static std::string NewUploadFileId();
  // The web address with its first "www" replaced by "api".
  static std::string GetApiAddress(const std::string& web_address);

 // ---- Files, folders and their pages: lists, server changes, order,
 // creation and folder requests ----
 public:
  const QVJsonRequestMap& GetFileSubscribers(const CQVFolderPtr& folder) const override;
  long AnswerFileList(QVReply& reply, const std::vector<CQVFilePtr>& files) override;
  // The folder's files (the board's top-level ones for null), in file order.
  void GetSortedFolderFiles(std::vector<CQVFilePtr>& files, const CQVFolderPtr& folder);
  // The order number a new file of the folder gets: the last one's + 100,
  // else 100.
  float GetNextFileOrderNumber(const CQVFolderPtr& folder);
  // Pages by page number, then creation time, sequence and client uuid: a
  // strict weak order.
  static bool ComparePageOrder(const CQVPagePtr& a, const CQVPagePtr& b);
  long QueueItemChange(QVReply& reply, int type, const Board& change, const QVObjectPtr& item,
                       const CQVResponseTagPtr& tag) override;
  bool MergeFileChanges(const google::protobuf::RepeatedPtrField<BoardPageGroup>& changed,
                        const google::protobuf::RepeatedPtrField<BoardPageGroup>& current,
                        const CQVFolderPtr& parent, CQVObjectUpdateItem<CQVFilePtr>& files,
                        CQVObjectUpdateItem<CQVFeedPtr>& feeds) override;
  // The page events to every "files" subscriber; nothing without events.
  void SendPageEvents(const std::list<PageEvent>& events, std::vector<JsonValuePtr>& responses);

 protected:
  // The merges of a server change into resources, files and folders, and
  // pages, in that order.
  void OnObjectUpdateResources(const Board& change, std::vector<JsonValuePtr>& events);
  void OnObjectUpdateFiles(const Board& change, std::vector<JsonValuePtr>& events);
  void OnObjectUpdatePages(const Board& change, std::vector<JsonValuePtr>& events);
  long HandleReorderFileRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleReorderPageRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleGetFileCountWithNameRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleFileCreateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleIsFileExistRequest(const JsonRequestParameters& params, QVReply& reply);
  // The files of the folder named by data "parent_folder_id" (the top level
  // for none) whose name is `name`, byte for byte.
  std::vector<CQVFilePtr> GetFilesNamed(const JsonRequestParameters& params, const std::string& name);
  // After a refused creation: the local file and page leave, with their
  // list and page events.
  void RemoveCreatedFile(const CQVResponseTag& tag);
  long HandleFolderCreateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleFolderUpdateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleFolderDeleteRequest(const JsonRequestParameters& params, QVReply& reply);
  long SendFolderRequest(QVReply& reply, int type, const Board& message, bool recursively,
                         const CQVFolderPtr& folder);
  // The answer of a folder request: true when the tag named one.
  bool OnFolderRequestAnswer(const ClientResponsePtr& response, const CQVResponseTagPtr& tag);
  // ---- Uploads of originals and their cancelling ----
  long HandleFileUploadRequest(const JsonRequestParameters& params, QVReply& reply);
  // Answered once when every file id it names is settled: success when each
  // upload was cancelled or unknown, "Cancel upload file failed" when one had
  // gone too far to stop.
  long HandleCancelUploadFileRequest(const JsonRequestParameters& params, QVReply& reply);
  // The first queued upload or creation of the file id, from the head.
  bool GetPendingUploadFileRequest(const std::string& file_id, RequestQueueItem& out) const;
  // A cancelled upload leaves: its stored and queued request (its own
  // request is answered failed), its local file with its pages and its local
  // feed, each reported deleted.
  void DropCancelledUpload(const RequestQueueItem& upload, bool send_next);
  // The cancels waiting for the file id hear that its upload was cancelled,
  // or not; each is answered once none of its ids waits.
  void SettleCancelUpload(const std::string& file_id, bool cancelled);
  // Takes a directly answered upload out of the store and the queue; its
  // waiting reply, none (logged) when it is not waiting.
  std::optional<QVReply> EndDirectUpload(const ClientRequestPtr& request, const CQVResponseTag& tag);

 public:
  // The "FILE_UPLOAD" event on the upload's local file (to its list's
  // subscribers) and feed: "UPLOADING", "DONE" or "ERROR". An error that is
  // not kept removes both, reported deleted.
  void NotifyFileUploadEvent(const CQVResponseTag& tag, const std::string& status, int error, bool keep,
                             float progress);
  // Bytes sent over total bytes, within [0, 1]; 0 for a total of 0.
  static float UploadProgress(uint64_t sent, uint64_t total);
  // The answers of a file upload that a server response ends, by the tag's
  // request, file and feed ids (no request of this client is sent that way).
  // Success and failure take the request out of the store and the queue and
  // answer it once: 10000, or 10002 when it is not waiting. A failure for a
  // lost connection leaves the request queued to go again and answers 0.
  // Progress answers a waiting request that asked for it ("report_progress")
  // and leaves it waiting: 10001.
  int OnFileUploadSuccessCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag);
  int OnFileUploadFailedCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                                 int detail_code);
  int OnFileUploadProgressCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                                   long total, long bytes);

 public:
  // The uploads the board queued (voice comments): progress becomes pending
  // answers, the end completes the queued request like a server answer.
  void OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr request,
                                ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadReady(const std::string& uuid, const std::string& file_path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string& body,
                             ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) override;
  // The end of a cover's upload, taken or refused, whoever sent it: the
  // request's binder no longer shows its cover from the file the request
  // sent, so the reads answer the server's; a cover set since, which names
  // another file, stays shown until its own upload ends. Nothing for the
  // other uploads.
  static void EndLocalCover(const CQVResponseTag& tag, const ClientRequestPtr& request);

 protected:
  // Queues the board change with the parameters: the tag gets the reply's
  // type and request id, the reply waits for the server's answer after the
  // pending answer `pending` (RESPONSE_PENDING without one). A local-only
  // board sends and stores nothing: its change is final at once and the
  // reply is answered as the server's success would be.
  long QueueBoardChange(QVReply& reply, int type, const Board& change, const QVClientParams& params,
                        const CQVResponseTagPtr& tag, const QVReply::Builder& pending = {});
  // Sends the board message at once, tagged with the reply's type; while the
  // connection is down the reply ends at once with 3000.
  long SendBoardRequest(QVReply& reply, int type, const Board& message, const QVClientParams& params = {});
  long SendClientRequestOf(QVReply& reply, const ClientRequestPtr& request);
  // "BOARD_NAME_UPDATED" (when the name changed) and "BOARD_UPDATED" to
  // the requests that subscribed the board.
  void NotifyBoardUpdated(bool name_changed);
  // The events to the requests that subscribed the board, one response per
  // subscriber for each event, naming it and every event before it.
  void NotifyBoardEvents(std::initializer_list<const char*> names);
  // Posts the events in order.
  static void PostEvents(const std::vector<JsonValuePtr>& events);
  // The routing of the server's answers, by the tag's request type.
  bool RouteQueuedAnswer(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag);
  // After a refused queued change: a local creation leaves again, a local
  // deletion comes back, each with its list event, and the local feed goes.
  void UndoRefusedChange(const CQVResponseTag& tag);
  void AnswerGenericTail(const ClientResponsePtr& response, const CQVResponseTag& tag);
  int OnShareLinkCallback(const ClientResponse& response, const CQVResponseTag& tag);
  int OnSearchBoardCallback(const ClientResponse& response, const CQVResponseTag& tag);
  int OnCreateWebhookUrlCallback(const ClientResponse& response, QVReply& reply);
  void OnImportAgentResourceCallback(const ClientResponse& response, QVReply& reply);
  void OnCreateSignatureCallback(const ClientResponse& response, QVReply& reply);
  void OnCopyFileCallback(const ClientResponse& response, QVReply& reply);
  // The request handlers.
  long HandleCommentCreateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCommentUploadRequest(const JsonRequestParameters& params, QVReply& reply);
  // A new comment (`uuid` its client uuid) shows with its local feed and is
  // queued; the tag gets the values of its answer.
  long ShowAndQueueNewComment(QVReply& reply, int type, const Board& change, const std::string& uuid,
                              const QVClientParams& params, const CQVResponseTagPtr& tag);
  long HandleCommentUpdateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCommentDeleteRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoCreateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoUpdateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodoDeleteRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleReorderTodoRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleReorderTodosRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCopyTodoRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleShareLinkRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCreateWebhookUrlRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSearchBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetFeedStatusRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTypingIndicationRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleGetUploadFeedIdRequest(const JsonRequestParameters& params, QVReply& reply);
  // The cover: a local file uploaded, or a page named by its URL; queued.
  long HandleUploadBoardCoverRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleGetBotsRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleGetFavoriteOrMentionMeFeedRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleExpelUserRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetLocalModeRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleTagRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetOwnerDelegateOptionRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetOwnerDelegateRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSetOwnerRequest(const JsonRequestParameters& params, QVReply& reply);
  // ---- Deletion of files and pages: one final answer when every server
  // request of the deletion is settled ----
  long HandleFileDeleteRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeletePageRequest(const JsonRequestParameters& params, QVReply& reply);
  // Deletes the files under the reply's request id: the files at their own
  // folder paths in one queued request, the pages of single-page files in
  // one page deletion sent at once.
  long DeleteFiles(QVReply& reply, const std::vector<CQVFilePtr>& files, bool suppress_feed);
  // Shows the files deleted and sends their parts, joining the waiting
  // deletion of the request id.
  void StartFileDeletion(const std::string& request_id, const JsonValuePtr& request,
                         const std::vector<CQVFilePtr>& files, bool suppress_feed);
  // The answer of one part of a deletion; false for every other answer.
  bool RouteDeletionAnswer(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag);
  // One part of the deletion ended (null: without a response); the request
  // is answered once no part waits.
  void SettleDeletionPart(const std::string& request_id, const ClientResponse* response);
  // ---- Copies and moves of files and resources, sent at once ----
  long HandleCopyFileRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleMoveFileRequest(const JsonRequestParameters& params, QVReply& reply);
  // The copy of a move to another board answered: its files are deleted
  // here, and that deletion gives the final answer. False for other answers.
  bool OnMoveCrossBoardAnswer(const ClientResponsePtr& response, const CQVResponseTag& tag);
  // The answers of a page move ("BOARD_MOVE_PAEG") and of the deletion of
  // the moved pages that follows it; false for other answers. A failure of
  // either answers the request; the move's success deletes the pages from
  // this board, the deletion's success deletes their file when it has no
  // page left (which answers the request) or answers it.
  bool OnMovePageAnswer(const ClientResponse& response, const CQVResponseTag& tag);
  void OnMovePageCallback(const CQVResponseTag& tag);
  void OnDeletePageAfterMovedCallback(const CQVResponseTag& tag);
  // The destination of a copy: the board "to_board_id", else a new board
  // "to_new_board_name", with the path of "to_folder_id" when that names a
  // folder of the destination board loaded here. False when that board is
  // loaded and holds no item "to_folder_id".
  bool BuildCopyDestination(const JsonValuePtr& data, Board& destination);
  long HandleCopyResourceRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleDeleteResourceRequest(const JsonRequestParameters& params, QVReply& reply);
 public:
  int DeleteBoardResource(const CQVBoardResourcePtr& resource) override;
  // A new empty file in the folder (the top level for null) that shows at
  // once and waits in the board's queue; `client_uuid` empty: a new one.
  long CreateEmptyFile(QVReply& reply, const std::string& name, const std::string& client_uuid,
                       const CQVFolderPtr& folder, CQVFilePtr& file);
  // Adds the record of a new file to the change, at the folder's path; the
  // page group added is written to `group`.
  static void AddNewPageGroup(const std::string& name, const std::string& client_uuid, const CQVFolderPtr& folder,
                              Board* change, BoardPageGroup** group);

 protected:
  long HandleCreateEmptyFileRequest(const JsonRequestParameters& params, QVReply& reply);
  // ---- Public links of a selection of pages, files and folders ----
  long HandlePublicUrlRequest(const JsonRequestParameters& params, QVReply& reply);
  // The selection of the request's "files", "folders" and "pages"; false
  // when it names nothing.
  bool BuildPublicSelection(const JsonRequestParameters& params, bool for_email, Board& selection);
  // The answer of a public-link request; false for every other answer.
  bool OnPublicUrlAnswer(const ClientResponse& response, const CQVResponseTag& tag);
  // The file and meeting cases of GetFlowBaseObject.
  QVItemObjectPtr GetFlowBaseFile(const Board& base);
  QVItemObjectPtr GetFlowBaseSession(const Board& base, std::string* client_uuid);
  // The item here that is the same as the item of id held by a board this
  // one succeeds, found or made as a request naming it would; null when none.
  QVItemObjectPtr SameItem(const std::string& id, const QVItemObjectPtr& item);

 protected:
  // The request handlers of the board itself.
  long HandleGetFeedsByPagination(const JsonRequestParameters& params, QVReply& reply);
  long HandleBoardCreateSignature(const JsonRequestParameters& params, QVReply& reply);
  long HandleBoardDeleteSignature(const JsonRequestParameters& params, QVReply& reply);
  long HandleBoardImportAgentResource(const JsonRequestParameters& params, QVReply& reply);
  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  // The types the board serves whatever the item id names: true when `result`
  // holds the answer, false to go on to the item.
  bool HandleBeforeItem(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response,
                        long& result);

  // The reserved properties; other names are fields of the content.
  CQVVariant GetLastFeedProperty();
  CQVVariant GetAccessTypeProperty();
  CQVVariant GetOwnerProperty();
  CQVVariant GetMembersCountProperty();
  CQVVariant GetHasCoverProperty();
  CQVVariant GetCoverPathProperty(QVPropertyRead& read);
  CQVVariant GetLocalModeProperty();
  CQVVariant GetCommentCountProperty();
  CQVVariant GetUsersProperty();
  CQVVariant GetPendingDelegateFeedCountProperty();
  CQVVariant GetTotalSignaturesProperty();
  CQVVariant GetAnonymousBoardProperty();
  CQVVariant GetAnonymousTokenProperty();
  CQVVariant GetTotalFeedsProperty();
  CQVVariant GetAutoRecordingProperty();
  CQVVariant GetMeetRecordResourceProperty();
  CQVVariant GetMeetRecordAllResourcesProperty();
  CQVVariant GetEmailAddressProperty();
  CQVVariant GetSelfMemberProperty();
  CQVVariant GetSelfBoardUserProperty();
  CQVVariant GetUserBoardProperty();
  CQVVariant GetAssignedToMeTodosProperty();
  CQVVariant GetCreatedByMeTodosProperty();
  CQVVariant GetAssignedToMeTodoCountProperty();
  // The board's mail address: its own one at the configured mail domain, else
  // one made of the owner's address and the board id; empty without either.
  std::string GetEmailAddress();
  // The signed-in user's direct member entry, else the team entry through
  // which the user belongs; null when neither.
  CQVBoardUserPtr GetSelfMember();
  // The signed-in user's last person entry; null when none.
  CQVBoardUserPtr GetSelfBoardUser();
  // The recording of the board's meeting; a record of its own is made when the
  // content does not hold the recording yet. Null without a recording.
  CQVBoardResourcePtr GetMeetRecordResource();
  // The live to-dos assigned to, or created by, the signed-in user, in to-do
  // object order.
  std::vector<CQVTodoPtr> GetAssignedToMeTodos();
  std::vector<CQVTodoPtr> GetCreatedByMeTodos();
  // The first member, in index order, that owns the board; null when none.
  CQVBoardUserPtr GetOwner();
  // The cover's resource record; null without a cover.
  const BoardResource* GetCoverRecord();

  // The merges of a server change, each appending its events.
  using Events = std::vector<JsonValuePtr>;
  void OnObjectUpdateTags(const Board& change, Events& events);
  void OnObjectUpdateSignatures(const Board& change, Events& events);
  // Members: the "users" list event first, then one response per board
  // subscriber with every typing and entering event of the change.
  void OnObjectUpdateUsers(const CacheObject& change, const QVJsonRequestMap& board_subscribers, Events& events);
  // Read marks; sends no event.
  void OnObjectUpdateUserActivities(const Board& change);
  void OnObjectUpdateComments(const Board& change, Events& events);
  void OnObjectUpdateTodos(const Board& change, Events& events);
  void OnObjectUpdateTransactions(const Board& change, Events& events);
  void OnObjectUpdateBasicInfo(const Board& change, const QVJsonRequestMap& board_subscribers, Events& events);
  void OnObjectUpdateFeed(const Board& change, Events& events);
  // The flows made so far follow the change: their activities and their base
  // object's deletion.
  void OnObjectUpdateFlows(const Board& change);
  // The flows of the changed meeting sessions: a deleted session's flow goes
  // with its activities, a live one's activities are told again.
  void OnObjectUpdateSessions(const Board& change, Events& events);
  // "FLOW_DELETED" from the flow attached to the item, when there is one.
  void DeleteFlowOf(const std::string& item_id);
  void OnObjectUpdateDelegateFeeds(const Board& change, Events& events);
  void OnObjectUpdateFavorites(const User& user, Events& events);

  // The list handlers: each answers the members of one list.
  long HandleFeedsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleDelegateFeedsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleUsersList(const JsonRequestParameters& params, QVReply& reply);
  long HandleFoldersList(const JsonRequestParameters& params, QVReply& reply);
  long HandleFilesList(const JsonRequestParameters& params, QVReply& reply);
  long HandleTodosList(const JsonRequestParameters& params, QVReply& reply);
  long HandleCommentsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleFavoritesList(const JsonRequestParameters& params, QVReply& reply);
  long HandleMentionsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleTagsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleSignaturesList(const JsonRequestParameters& params, QVReply& reply);
  long HandleTransactionsList(const JsonRequestParameters& params, QVReply& reply);

  PBObjectPtr m_pbObject;
  // Not owned: the record last given to SetContent (or a subclass's own).
  const Board* m_serverContent = nullptr;
  // Set while offline changes wait: the server content with them merged over
  // it. A change added since the last recomputation is merged into it alone;
  // a change that left, or another server record, rebuilds it whole.
  std::unique_ptr<Board> m_mergedContent;
  // The offline changes merged into it, in order, and the server record (with
  // its revision) it was built on.
  std::vector<CacheObjectPtr> m_mergedChanges;
  const Board* m_mergedServer = nullptr;
  uint64_t m_mergedRevision = 0;
  // The holder's generation when the snapshot was last made or mended.
  uint64_t m_mergedGeneration = 0;
  std::string m_boardId;
  std::string m_boardName;
  std::string m_boardDescription;
  bool m_isConversation = false;
  bool m_isExternal = false;
  bool m_isCall = false;
  uint64_t m_thumbnail = 0;  // sequence of the cover resource
  bool m_pendingFeedsLoaded = false;
  bool m_tagsLoaded = false;
  bool m_membersLoaded = false;
  bool m_signaturesLoaded = false;
  bool m_transactionsLoaded = false;
  bool m_favoritesLoaded = false;
  // Requests waiting for a resource download, by download key.
  std::map<std::string, QVPendingReplies> m_reqPropMap;
  // The subscribers of the board's lists, by list: "feeds", "delegate_feeds",
  // "users", "comments", "folders", "files" (also of "pages"), "todos",
  // "tags", "signatures", "transactions".
  QVListSubscribers m_listSubscribers;
  // Feeds of pending relationship requests, by feed sequence.
  std::unordered_map<uint64_t, CQVFeedPtr> m_pendingRelationFeeds;
  // Members, tags and transactions by the decimal text of their sequence.
  std::unordered_map<std::string, CQVBoardUserPtr> m_members;
  // Moves on whenever m_members changes or a member's record moves, so that
  // a view of the members kept beside them knows when it is stale.
  uint64_t m_membersGeneration = 0;
  std::unordered_map<std::string, CQVBoardTagPtr> m_tags;
  std::unordered_map<std::string, CQVTransactionPtr> m_transactions;
  std::unordered_map<uint64_t, CQVBoardSignaturePtr> m_signatures;
  // Members made for feed actors that are not members, by user id, e-mail or
  // sequence text.
  std::unordered_map<std::string, CQVBoardUserPtr> m_feedUsers;
  // By the sequence of the user's entry (UserFavorite, UserMentionMe), so a
  // removed entry finds the feed it marked.
  std::unordered_map<uint64_t, CQVFeedPtr> m_favoriteFeeds;
  std::unordered_map<uint64_t, CQVFeedPtr> m_mentionFeeds;
  // Roster records a meeting makes for members, by roster item id.
  std::unordered_map<std::string, std::unique_ptr<ActionUserRoster>> m_meetRosters;
  // A "CANCEL_UPLOAD_FILE" request and the number of its file ids whose
  // uploads are not settled yet.
  struct PendingCancel {
    QVReply reply;
    size_t waiting = 0;
    bool failed = false;
    long result = QV_RESULT_PENDING;
  };
  // The cancels waiting for the end of a file's upload, by file id.
  std::unordered_map<std::string, std::vector<std::shared_ptr<PendingCancel>>> m_cancelUploads;
  CQVBoardFlowHandlerPtr m_flowHandler;
  // What items were changed under which request id, and the local feeds
  // made, while the board was local-only: they leave with the mode.
  std::vector<std::pair<std::weak_ptr<QVObject>, std::string>> m_localModeChanges;
  std::vector<std::string> m_localModeFeeds;
  CQVBoardItemObjMgrPtr m_itemObjMgr;
  // Flows attached to items, by item id.
  std::unordered_map<std::string, CQVFlowPtr> m_flows;
  // The users' read marks: by BoardUserActivity sequence (user id, time), and
  // each user's times in ascending order.
  std::unordered_map<uint64_t, std::pair<std::string, uint64_t>> m_userActivities;
  std::unordered_map<std::string, std::list<uint64_t>> m_userActivityTimes;
  bool m_hasViewToken = false;
  std::string m_viewToken;
  // Deletions of files and pages waiting for their server answers, by
  // request id.
  std::unordered_map<std::string, std::shared_ptr<CQVBoardDeletion>> m_deletions;
};

