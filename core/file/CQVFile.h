// One file of a board: a BoardPageGroup of the board's content, at the top
// level or inside a folder; or a single-page file, which stands for one page
// that belongs to no file and whose record carries only that page's key. The
// board's item object manager makes and keeps it; the file holds the board
// weakly and its folder strongly (until the board goes, ReleaseLinks). As an
// activity container it keeps the board's feeds that concern it.
//
// The file never keeps a pointer into the board's content: it holds the key
// of its record and finds it anew on every read. While the file's own changes
// wait for the server (a rename, a new order number, a file made here) it
// answers from its own copy: the server's record with every waiting change
// merged over it, oldest first, rebuilt whole on each content selection.
//
// Held by CQVFilePtr. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/feed/IActivityContainer.h"
#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVListTable.h"
#include "core/request/QVReply.h"

class BoardPageGroup;
class CQVBoardActor;
class CQVBoardResource;
class CQVComment;
class CQVFolder;
class CQVPage;
class IQVBoardHost;
template <class T>
class QVPropertyTable;
using CQVBoardResourcePtr = std::shared_ptr<CQVBoardResource>;
using CQVFolderPtr = std::shared_ptr<CQVFolder>;
using CQVPagePtr = std::shared_ptr<CQVPage>;

class CQVFile : public CQVBoardRecordItem, public IActivityContainer, public std::enable_shared_from_this<CQVFile> {
 public:
  // The page group of that key among the folder's files, or among the
  // board's top-level page groups for a null folder.
  CQVFile(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence, std::string client_uuid, CQVFolderPtr parent,
          std::string board_id);
  ~CQVFile() override;
  // Its folder, its page and its activities.
  void ReleaseLinks() override;
  // The live file whose item id (its sequence's object id, else its client
  // uuid) is id, at the top level or in any folder, built and registered
  // with the board when no list has built it yet (a request replayed after a
  // restart names it); null when the board holds no such file.
  static QVItemObjectPtr BuildItemById(const std::shared_ptr<IQVBoardHost>& board, const std::string& id);

  const char* GetClassName() override;
  size_t SubscriptionCount() const override {
    return qvkit::CountSubscribers(*this, &CQVFile::m_activitySubscribers,
                                   &CQVFile::m_pageActivitySubscribers);
  }
  void HandOverSubscriptions(QVItemObject& successor) override {
    qvkit::HandOverSubscribers(*this, successor, &CQVFile::m_activitySubscribers,
                               &CQVFile::m_pageActivitySubscribers);
  }
  const google::protobuf::Message* GetRecord() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // A rename waits in the board's table, where the board answers it.
  bool AdmitsChange(QVReply& reply) const override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // Reserved names are computed; any other name is the current record's field.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  // The answer of the resource-password request (a rename is answered by
  // the board's queue, which holds it).
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  // Content selection: the server's record alone while no change of the file
  // waits, else a fresh own copy with the waiting changes merged over it.
  void UpdateCurrentObject() override;
  static bool IsFileProperty(const std::string& name);

  const std::string& GetContainerId() override;
  void InitializeActivities() override;
  bool IsActivitiesInitialized() override;
  // A feed of the file was added, changed (a local one the server numbered
  // moves to its sequence key) or removed: the activity map follows, and the
  // flow of the feed's page, of the comment it answers, or of the file hears
  // of a feed made here (flows follow the server's feeds themselves). A
  // position comment's creation is told by its comment instead.
  void OnActivityCreate(CQVFeedPtr feed) override;
  void OnActivityUpdate(CQVFeedPtr feed) override;
  void OnActivityDelete(CQVFeedPtr feed) override;
  // Nothing: only flows act on a batch.
  void OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>& update) override;
  // The whole-file selection, oldest first.
  std::list<CQVFeedPtr> GetActivityList() override;
  // The selection, oldest first: with a page other than the file's first,
  // that page's activities only; else the file's own activities and those of
  // its first page (the first page held by the first selection).
  void GetActivityList(std::vector<CQVFeedPtr>& feeds, const CQVPagePtr& page);
  // The newest activity of the whole-file selection; null when none.
  CQVFeedPtr GetLastActivity();
  // The activity that made the file: the oldest of the whole-file selection
  // when it is a page creation, a rename or an e-mail receipt; kept once
  // found, looked for again while none is.
  CQVFeedPtr GetCreateFeed();
  void SetCreateFeed(CQVFeedPtr feed) { m_createFeed = std::move(feed); }
  // Appends the selection in activity-key order, sorted by time when asked.
  void CollectActivities(std::vector<CQVFeedPtr>& feeds, const CQVPagePtr& page, bool sort);
  // Whether the feed's first page in the board is the file's first page.
  bool IsActivityOfFirstPage(const CQVFeedPtr& feed);
  // The file as updated to the subscribers of its list (its folder's, else
  // the board's), through `events`.
  void NotifyListUpdated(std::vector<JsonValuePtr>& events);
  // The feeds that refer to the file (to-do attachments), each once.
  std::vector<CQVFeedPtr> GetReferringFeeds() const;
  // A comment of one of the file's pages changed or left: the first page
  // comment activity of it (in key order) is treated as changed or removed.
  void OnPageCommentUpdate(const std::shared_ptr<CQVComment>& comment);
  void OnPageCommentDelete(const std::shared_ptr<CQVComment>& comment);

  // The current record: the own copy while changes wait, else the server's.
  // Null when the board, the folder or the record is gone (and no change of
  // the file waits). Valid until the content or the file's changes change.
  const BoardPageGroup* GetPageGroup();
  // The record in the board's current content; a single-page file's own.
  const BoardPageGroup* GetServerPageGroup();
  // Follows the record of that key in that folder (a push brought, numbered
  // or moved it): the selection runs again and referrers are told.
  void SetPageGroup(const BoardPageGroup& record, CQVFolderPtr parent, std::string board_id);
  const CQVFolderPtr& GetParent() const { return m_parent; }
  // A single-page file holds its page and a record of its own with only the
  // page's file key as client uuid.
  void SetSinglePageFile(bool single_page);
  bool IsSinglePageFile() const { return m_isSinglePage; }
  void SetSinglePage(CQVPagePtr page) { m_page = std::move(page); }
  // A single-page file's page; null for any other file.
  CQVPagePtr GetSinglePage() const { return m_isSinglePage ? m_page : nullptr; }
  // A feed file reads the copy of the feed's record that it was made from:
  // the board no longer holds one.
  void SetOwnRecord(const BoardPageGroup& record);

  // ---- Accessors (neutral values without a record or a board) ----
  bool IsDeleted();
  std::string GetName();
  // A single-page file's page number; else `order_number` as a 32-bit
  // number read whatever the process locale: 0 for an empty, non-numeric or
  // non-finite text.
  float GetOrderNumber();
  // The pages the board lists for the file; 0 without board.
  int GetPageCount();
  // The page ids of the file's live pages, in the board's order.
  std::vector<std::string> GetPageIds();
  // The page held, else the first of the file's pages (then held).
  CQVPagePtr GetFirstPage();
  // `original` of the record (also 0), else the original of the held page.
  CQVBoardResourcePtr GetOriginalResource();
  // The sequence of the original resource: `original` of the current
  // record, else that of the record the file was last made from; 0 without.
  uint64_t GetOriginalSequence();
  std::shared_ptr<CQVBoardActor> GetCreator();
  // The owning board's id while the board exists, else empty.
  std::string GetBoardId();
  // The record's time when set, else the held page's.
  uint64_t GetUpdatedTime();
  uint64_t GetCreatedTime();
  std::string GetPageClientUuid();
  uint64_t GetPageSequence();
  // A live original resource, else any page.
  bool HasResourceOrPages();
  // The number of activities of the whole-file selection.
  int64_t GetFileActivityCount();

  // ---- Requests of the file (rename, resource password) ----
  long HandleFilePageRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateResourceRequest(const JsonRequestParameters& params, QVReply& reply);

 private:
  static const QVPropertyTable<CQVFile>& Properties();
  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  // "file_activities": of the page "page_id" names, else of the whole file.
  long HandleActivitiesList(const JsonRequestParameters& params, QVReply& reply);
  // The key of a feed in the activity map: its sequence text, else the id of
  // the object it concerns, else its own id.
  static std::string ActivityKey(const CQVFeedPtr& feed);
  // The board while it lives, for a feed; null (logged) else.
  std::shared_ptr<IQVBoardHost> LockForActivity(const CQVFeedPtr& feed);
  // Hands the feed, in the update's list `list`, to the flow the feed's
  // change concerns.
  using FeedList = std::vector<CQVFeedPtr> CQVObjectUpdateItem<CQVFeedPtr>::*;
  void ForwardToFlow(IQVBoardHost& board, const CQVFeedPtr& feed, FeedList list, bool created);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  CQVVariant GetFirstPageProperty();
  CQVVariant GetParentProperty();
  CQVVariant GetOriginalResourceProperty();
  CQVVariant GetCreatorProperty();
  CQVVariant GetConvertStatusProperty();
  CQVVariant GetConvertedPageCountProperty();
  CQVVariant GetTotalPageCountProperty();

  QVJsonRequestMap m_activitySubscribers;
  // The subscribers of one page's activities, by page item id.
  std::map<std::string, QVJsonRequestMap> m_pageActivitySubscribers;
  std::weak_ptr<IQVBoardHost> m_board;
  // A record of the file's own, read in place of the board's: a
  // single-page file's (only the page's file key) or a feed file's.
  std::unique_ptr<BoardPageGroup> m_ownRecord;
  // The record with the file's waiting changes; null while none waits.
  std::unique_ptr<BoardPageGroup> m_localContent;
  CQVPagePtr m_page;  // a single-page file's page, else its first once looked up
  CQVFeedPtr m_createFeed;
  CQVFolderPtr m_parent;
  std::string m_boardId;
  bool m_isSinglePage = false;
  bool m_activitiesInitialized = false;
  uint64_t m_originalSequence = 0;  // `original` of the record the file was made from
  // The file's activities by the decimal text of their sequence, or their
  // local key until the server numbers them.
  std::map<std::string, CQVFeedPtr> m_activities;
};

using CQVFilePtr = std::shared_ptr<CQVFile>;
