// A board as the objects it owns see it: feeds, pages, files, folders,
// comments, to-dos, flows, signatures, members, resources and transactions
// reach their board through this, so that each of them can be read without
// the board's own header. It is the board's container (item table, request
// queue, offline requests) with the look-ups, indexes and local-change steps
// the items call back, and the orders of the board's lists.
//
// The board class implements it; the board makes its items and hands them a
// weak pointer to itself (always a board owned through a shared pointer).
// Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <google/protobuf/repeated_ptr_field.h>

#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/QVContainerObject.h"
#include "core/workflow/CQVFlowBaseObjectType.h"

class Board;
class BoardPageGroup;
class BoardSession;
class CQVBoardResource;
class CQVBoardSignature;
class CQVBoardUser;
class CQVComment;
class CQVFeed;
class CQVFile;
class CQVFlow;
class CQVFolder;
class CQVPage;
class CQVResponseTag;
class CQVTodo;
class CQVTransaction;
class CQVUserBoard;
class IQVBoardItems;
class IQVSignedInUser;
using CQVResponseTagPtr = std::shared_ptr<CQVResponseTag>;

class IQVBoardHost : public QVContainerObject {
 public:
  // ---- The board's content and identity ----
  // The current content, or a static empty Board when there is none. Valid
  // until the content changes next.
  virtual const Board& GetContent() const = 0;
  // `id` of the content (an inner board answers another object id).
  virtual const std::string& GetBoardId() const = 0;
  virtual bool IsInnerBoard() = 0;
  virtual bool IsMeet() = 0;
  virtual bool HasViewToken() const = 0;
  virtual std::string GetViewToken() const = 0;
  // A server path or URL of this board's content with the view token as "t"
  // (escaped, joined with "&" after a query): unchanged without a token. What
  // it gives is never logged whole.
  virtual std::string WithViewToken(const std::string& url) const = 0;
  // Downloads a resource of this board for a property read, with the view
  // token when the board has one: -1 for an empty key or URL; otherwise the
  // signed-in user's download result (path set when a usable file is here,
  // the reply waiting under the request id answered when the transfer ends).
  virtual long DownloadResource(const std::string& key, const std::string& url, const std::string& request_id,
                                const std::string& property, std::string& path) = 0;

  // ---- Item objects, made on demand from the content ----
  // The item manager of the board: made on first use.
  virtual std::shared_ptr<IQVBoardItems> GetItems() = 0;
  // The item objects of the content by sequence, else client uuid; null when
  // the content has no such record.
  virtual std::shared_ptr<CQVFeed> GetFeed(uint64_t sequence, const std::string& client_uuid, bool create) = 0;
  virtual std::shared_ptr<CQVPage> GetPage(uint64_t sequence, const std::string& client_uuid) = 0;
  virtual std::shared_ptr<CQVFile> GetFile(uint64_t sequence, const std::string& client_uuid) = 0;
  // The file whose original resource has that sequence (folders too), made
  // on demand; null for 0 or none.
  virtual std::shared_ptr<CQVFile> GetFileBySequence(uint64_t original_sequence) = 0;
  // Keeps a file a feed built from its own snapshot among the feed files.
  virtual void AddFeedFile(const std::shared_ptr<CQVFile>& file) = 0;
  virtual std::shared_ptr<CQVFolder> GetFolder(uint64_t sequence, const std::string& client_uuid) = 0;
  virtual std::shared_ptr<CQVBoardResource> GetResource(uint64_t sequence, const std::string& client_uuid) = 0;
  virtual std::shared_ptr<CQVComment> GetComment(uint64_t sequence, const std::string& client_uuid) = 0;
  virtual std::shared_ptr<CQVTodo> GetTodo(uint64_t sequence, const std::string& client_uuid) = 0;
  // The item a request names: the one registered under that id, else the
  // page, file, to-do or comment (or a to-do's or page's child) whose record
  // the id names, by sequence or by the client uuid it was made under, built
  // from the content.
  virtual QVItemObjectPtr FindItemByName(const std::string& id) = 0;
  // Null for sequence 0 or an unknown one.
  virtual std::shared_ptr<CQVBoardSignature> GetSignature(uint64_t sequence) = 0;
  virtual std::shared_ptr<CQVTransaction> GetTransaction(uint64_t sequence) = 0;
  // Appends, in the content's order, the file object of the first file of
  // each live reference link whose sequence is among "sequences".
  virtual void GetReferenceLinkFiles(const std::vector<uint64_t>& sequences,
                                     std::list<std::shared_ptr<CQVFile>>& out) = 0;

  // ---- Flows ----
  // The item a flow is based on: the object that "base" (a board message
  // naming one record) names for that kind, made from the content on demand;
  // null when none. "client_uuid", when given, receives the name of the flow
  // already registered for a meeting's session, else the empty text.
  virtual QVItemObjectPtr GetFlowBaseObject(CQVFlowBaseObjectType type, const Board& base,
                                            std::string* client_uuid = nullptr) = 0;
  // The flow handler's look-ups: the flow of the base, made when missing;
  // with a client uuid GetOrCreateFlowIfNotExist only finds.
  virtual std::shared_ptr<CQVFlow> GetOrCreateFlowForItemObject(const QVItemObjectPtr& base) = 0;
  // The flow already made for the item of that id; null when none.
  virtual std::shared_ptr<CQVFlow> GetFlowByBaseObjectId(const std::string& object_id) = 0;
  virtual std::shared_ptr<CQVFlow> GetOrCreateFlowIfNotExist(const std::string& client_uuid,
                                                             const QVItemObjectPtr& base,
                                                             const std::shared_ptr<CQVFeed>& feed, uint64_t sequence,
                                                             bool created) = 0;
  // The user's entry of the meeting of that session of this board: the one
  // the user holds, else one made for the session (the user's look-up).
  virtual std::shared_ptr<CQVUserBoard> GetUserBoardForSession(IQVSignedInUser& user, const BoardSession* session) = 0;
  // The item id of the flow based on the item, made when missing; empty when
  // none is made.
  virtual std::string GetFlowIdForItemObject(const QVItemObjectPtr& base) = 0;
  // A file's flow whose activity turns out, by the activity's snapshot, to
  // be about one page of the file is that page's flow from now on; nothing
  // for another flow or a null one. `board` resolves the page (null: no
  // position comments are told apart).
  static void RebaseFileFlowOnPage(const std::shared_ptr<CQVFlow>& flow, const Board& snapshot,
                                   IQVBoardHost* board);
  // A change of the activities of the item of that id reaches the flow
  // attached to it, when that flow has built its activities.
  virtual void UpdateFlowActivity(const std::string& item_id,
                                  const CQVObjectUpdateItem<std::shared_ptr<CQVFeed>>& update) = 0;

  // ---- Members ----
  // The member indexes, built once between two Clear calls.
  virtual void BuildMembers() = 0;
  // The times of that user's read marks the server holds (not deleted, with a
  // sequence), in the content's order.
  virtual void GetUserActivityTimestamps(const std::string& user_id, std::vector<uint64_t>& times) const = 0;
  // The member of that sequence in the board's own member index (what the
  // board's GetBoardUserBySequence answers, also for a meeting); null for 0
  // or a miss.
  virtual std::shared_ptr<CQVBoardUser> GetIndexedMember(uint64_t sequence) = 0;
  // The first indexed member that is the team of that group; null for "".
  virtual std::shared_ptr<CQVBoardUser> GetBoardUserByTeamId(const std::string& group_id) = 0;
  // The member of a person named by user id or e-mail: a feed user indexed
  // under the user id, else a member of the content with that id or e-mail,
  // else a feed user made once from the signed-in user's contact; null when
  // both are empty or nobody matches.
  virtual std::shared_ptr<CQVBoardUser> GetBoardUserByUserId(const std::string& user_id,
                                                             const std::string& email) = 0;
  virtual std::shared_ptr<CQVBoardUser> GetBoardUserByUserId(const std::string& user_id) = 0;
  // The feed users by key; null for "" or a miss.
  virtual std::shared_ptr<CQVBoardUser> GetFeedBoardUser(const std::string& key) = 0;
  // Stores the member under the key and as an item of the board; an empty
  // key indexes it as AddFeedBoardUser does.
  virtual void SetFeedBoardUser(const std::string& key, const std::shared_ptr<CQVBoardUser>& member) = 0;
  // Indexes a member made for a feed or an actor under its sequence text,
  // user id, e-mail and group id (those not empty).
  virtual void AddFeedBoardUser(const std::shared_ptr<CQVBoardUser>& member) = 0;

  // ---- Lists and their subscribers ----
  // The subscribers of one of the board's lists ("feeds", "todos", ...): the
  // items' changes report to them too.
  virtual const QVJsonRequestMap& GetListSubscribers(const std::string& list) const = 0;
  // The subscribers of a folder's file list, or of the board's "files" for
  // a null folder.
  virtual const QVJsonRequestMap& GetFileSubscribers(const std::shared_ptr<CQVFolder>& folder) const = 0;
  // Answers a "files" list: bare ids, or with the filter "is_load_pages"
  // each file with its pages.
  virtual long AnswerFileList(QVReply& reply, const std::vector<std::shared_ptr<CQVFile>>& files) = 0;
  // The feed as updated, or as deleted (then also unregistered), to the
  // "feeds" subscribers through `events`; nothing for a null feed.
  virtual void NotifyFeedUpdate(const std::shared_ptr<CQVFeed>& feed, bool deleted,
                                std::vector<JsonValuePtr>& events) = 0;
  // Merges the changed files of one level (the top level, or a folder's)
  // into the file objects: `current` are the level's records in the current
  // content, `parent` its folder. True when an order number changed.
  virtual bool MergeFileChanges(const google::protobuf::RepeatedPtrField<BoardPageGroup>& changed,
                                const google::protobuf::RepeatedPtrField<BoardPageGroup>& current,
                                const std::shared_ptr<CQVFolder>& parent,
                                CQVObjectUpdateItem<std::shared_ptr<CQVFile>>& files,
                                CQVObjectUpdateItem<std::shared_ptr<CQVFeed>>& feeds) = 0;

  // ---- Local changes ----
  // Shows a local change at once: registers it as an offline change of the
  // owner under `key` and recomputes the owner and the board's cached
  // fields. Answers the registered change.
  virtual CacheObjectPtr ApplyLocalChange(const Board& change, const QVObjectPtr& owner, const std::string& key) = 0;
  // A feed of this client for the change, until the server's feed replaces
  // it: now by the server's clock, the signed-in user as actor, the change as
  // its board, and the key with type group "0001" as its id; registered as a
  // local feed. `type` is a declared ObjectFeedType.
  virtual std::shared_ptr<CQVFeed> CreateLocalFeed(const Board& change, int type, const std::string& key) = 0;
  // The local feed named by the tag's "feed_item_id" is reported deleted to
  // the "feeds" subscribers and unregistered; nothing for any other item.
  virtual void RemoveLocalFeed(const CQVResponseTag& tag) = 0;
  // A change of one of the board's items that waits in the board's queue:
  // it shows on the item at once, and the board's queued completion answers
  // the reply and takes the change out again.
  virtual long QueueItemChange(QVReply& reply, int type, const Board& change, const QVObjectPtr& item,
                               const CQVResponseTagPtr& tag) = 0;
  // Asks the server to delete a resource it numbered, with no request of the
  // model layer behind it: QV_RESULT_FAILED (logged) for a resource without
  // a sequence, else the result of the send.
  virtual int DeleteBoardResource(const std::shared_ptr<CQVBoardResource>& resource) = 0;
  // Whether a change of one of the board's items may go: the board admits it,
  // whose queue, store and table hold the changes of all its items under
  // their request ids, and so does the item's own table, where its reply
  // waits (and its direct requests and uploads).
  static bool AdmitsItemChange(const std::weak_ptr<IQVBoardHost>& board, const QVObject& item, QVReply& reply);

  // ---- Orders of the board's lists ----
  // An order text as a 32-bit number: leading blanks skipped, the longest
  // decimal prefix read whatever the process locale; 0 when nothing fits,
  // for a value out of range and for NaN or an infinity.
  static float ReadOrderNumber(const std::string& text);
  // Files by order number, then creation time, sequence and client uuid: a
  // strict weak order.
  static bool CompareFileOrder(const std::shared_ptr<CQVFile>& a, const std::shared_ptr<CQVFile>& b);
  // Feeds by `created_time`, ties by sequence.
  static bool CompareFeedTimeAscending(const std::shared_ptr<CQVFeed>& a, const std::shared_ptr<CQVFeed>& b);
  // One "FILE_ORDER_UPDATED" event response per subscriber.
  static void AppendFileOrderEvent(const QVJsonRequestMap& subscribers, std::vector<JsonValuePtr>& responses);
};

using IQVBoardHostPtr = std::shared_ptr<IQVBoardHost>;
