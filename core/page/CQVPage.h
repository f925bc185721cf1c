// One page of a board: its BoardPage record in the board's content, with the
// page's comment, element and resource objects and the subscribers of the
// page and of its lists. The board's item object manager makes and keeps it;
// the page holds its board weakly. The signature page derives from it.
//
// The page never keeps a pointer into the board's content. While the user's
// changes of the page wait for the server, it answers from its own copy: the
// server's record with every change merged over it by key, oldest first,
// replaced whole on each recomputation. Comments and elements find their
// records anew in that current page on every read.
//
// Held by CQVPagePtr. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVListTable.h"
#include "core/page/CQVPageDownloads.h"
#include "core/request/QVReply.h"

class Board;
class BoardComment;
class BoardPage;
class CQVBoardActor;
class CQVBoardResource;
class CQVComment;
class CQVFeed;
class CQVFile;
class CQVFolder;
class CQVPageElement;
class IQVBoardHost;
struct QVPropertyRead;
template <class T>
class QVPropertyTable;
template <class T>
struct CQVObjectUpdateItem;
using CQVBoardResourcePtr = std::shared_ptr<CQVBoardResource>;
using CQVCommentPtr = std::shared_ptr<CQVComment>;
using CQVFeedPtr = std::shared_ptr<CQVFeed>;
using CQVFilePtr = std::shared_ptr<CQVFile>;
using CQVFolderPtr = std::shared_ptr<CQVFolder>;
using CQVPageElementPtr = std::shared_ptr<CQVPageElement>;

class CQVPage : public CQVBoardRecordItem,
                public CQVResourcesMgrDelegateBase,
                public std::enable_shared_from_this<CQVPage> {
 public:
  // The page of that key among the board's pages.
  CQVPage(const std::shared_ptr<IQVBoardHost>& board, std::string board_id, uint64_t sequence,
          std::string client_uuid);
  ~CQVPage() override;

  const char* GetClassName() override;
  size_t SubscriptionCount() const override {
    return qvkit::CountSubscribers(*this, &CQVPage::m_listSubscribers, &CQVPage::m_pageSubscribers);
  }
  void HandOverSubscriptions(QVItemObject& successor) override {
    qvkit::HandOverSubscribers(*this, successor, &CQVPage::m_listSubscribers, &CQVPage::m_pageSubscribers);
  }
  const google::protobuf::Message* GetRecord() override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // Its changes wait in the board's queue and store: the board admits them.
  bool AdmitsChange(QVReply& reply) const override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // Reserved names are computed; any other name is the current page's field.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  // Rebuilds the current page: the server's record with the page's waiting
  // changes merged over it by key; recomputes the remembered file id.
  void UpdateCurrentObject() override;
  static bool IsReservedProperty(const std::string& name);

  // The page as the model layer sees it: the own copy while changes wait,
  // else the board content's record; null when the board or the record is
  // gone. Valid until the content or the page's changes change next.
  const BoardPage* GetBoardPage();
  // The record in the board's current content; null when none.
  virtual const BoardPage* GetServerPage();
  // Follows the record of that key (a push brought or numbered it): the
  // current page is recomputed and referrers are told.
  void SetBoardPage(const BoardPage& record);

  // ---- Accessors (empty values without a current page) ----
  // The file set locally (a loose page's own file) first, else the
  // `page_group` remembered from the page's updates, else the record's.
  std::string GetFileId();
  // A loose page's own file: kept through every recomputation.
  void SetFileId(const std::string& file_id) { m_localFileId = file_id; }
  CQVFilePtr GetFile();
  bool IsFileFirstPage();
  std::string GetBoardId();
  bool IsDeleted();
  bool IsServerPage();
  int64_t GetElementsCount();
  int32_t GetCommentsCount();
  int64_t GetPositionCommentsCount();
  int64_t GetThumbnailRotate();
  bool HasThumbnail();
  bool HasVector();
  bool HasBackground();
  uint64_t GetVectorSequence();
  uint64_t GetThumbnailSequence();
  uint64_t GetVectorDuration();
  int64_t GetVectorSize();
  std::string GetVectorResourceName();
  std::string GetVectorResourceContentType();
  bool HasOriginalImage();
  bool HasOriginalResource();
  CQVBoardResourcePtr GetOriginalResource();
  std::string GetOriginalResourceName();
  std::string GetUrl();
  uint64_t GetCreatedTime();
  uint64_t GetUpdatedTime();
  // `page_number` read as a decimal number whatever the process locale:
  // leading blanks skipped, the longest decimal prefix; 0 when none fits.
  float GetPageNumber();
  // The page's tags as compact JSON {name: string value}; "null" without
  // tags; ends with a line feed.
  std::string GetPageTags();
  std::shared_ptr<CQVBoardActor> GetCreator();
  // The folder chain from the outermost folder to `folder`, joined by ",",
  // then `accumulated`; also written to `accumulated`.
  static std::string GetFolderSequences(const CQVFolderPtr& folder, std::string& accumulated);
  // A page resource by sequence: the object kept by the page, made from the
  // current page's record on first use; null when the page has none.
  CQVBoardResourcePtr GetResource(uint64_t sequence);
  // A page resource by name: the last of that name in the current page,
  // kept like those of GetResource; null when none.
  CQVBoardResourcePtr GetResourceByName(const std::string& name);
  // The board's activities whose snapshot names this page: the server's,
  // then those made here for changes that wait.
  std::vector<CQVFeedPtr> GetPageFeeds();
  // The comment activity about the page's comment of that sequence; null
  // when none.
  CQVFeedPtr GetCommentFeed(uint64_t comment_sequence);
  void GetElements(std::vector<CQVPageElementPtr>& elements);
  bool RemoveElement(const std::string& element_id);
  // ---- Elements (annotations and signature fields) ----
  bool IsSignaturePage() const { return m_isSignaturePage; }
  // Keeps a new element under its key and registers it with the board.
  void AddElement(const CQVPageElementPtr& element);
  // Tells the "elements" subscribers what changed.
  void PostElementsUpdate(const CQVObjectUpdateItem<CQVPageElementPtr>& update);
  // Changes of the page or its items were dropped: its comments and
  // elements follow its record again, told to their lists.
  void OnLocalChangesDropped();

  // ---- Files and URLs ----
  // A local path of the file: 10000 with the path when at hand (or none to
  // give), 10001 while a download runs whose end answers the read waiting
  // under the request id, 10002 when it cannot be had.
  long GetVectorPath(const std::string& request_id, const std::string& property, std::string& path);
  long GetBackGroundPath(const std::string& request_id, const std::string& property, std::string& path);
  long GetOriginalImage(const std::string& request_id, const std::string& property, std::string& path);
  long GetThumbnailPath(const std::string& request_id, std::string& path);
  // The vector's server URL with the user's credentials; empty when none.
  std::string GetVectorUrl();
  // An image page's original is at hand: in the resource cache, or not on
  // the server at all (a local original, or none).
  bool IsOriginalImageExist();

  // ---- Comments, elements and server updates ----
  // Build the objects once, from the current page's numbered records.
  void LoadComments();
  void LoadElements();
  // After LoadComments: by sequence text, else by client uuid.
  CQVCommentPtr GetComment(uint64_t sequence, const std::string& client_uuid);
  // The page, or the comment of a page, that the item id names among the
  // board's live records, built (and registered) on first need; null when
  // none. A request stored before a restart names items that nothing has
  // built yet when it is replayed.
  static QVItemObjectPtr BuildItemById(const std::shared_ptr<IQVBoardHost>& board, const std::string& id);
  // The board merged a server update of the page (`update` holds the changed
  // fields as sent): the objects follow and the events go out.
  void OnObjectUpdate(const BoardPage& update);
  // The end of a vector upload.
  void NotifyVectorUpdated();
  // Waits until a push brings the page resource of that client uuid.
  bool AddPendingResourceRequest(const std::string& client_uuid, QVReply reply);

  // ---- Subscriptions ----
  bool AddSubscriber(const std::string& request_id, JsonValuePtr& request, JsonValuePtr& response);
  bool RemoveSubscriber(const std::string& request_id);

  // The completion of a queued page request (the page's own, or one of its
  // elements', whose waiting requests are in `pending`). A lost connection
  // puts the request back at the head of the queue; any other end takes the
  // changes out of the page and the items the tag names, recomputes them,
  // undoes what a refusal leaves behind (created objects removed, deleted
  // ones back), answers the waiting request once and sends the next one.
  long OnOfflineRequestCallback(QVPendingReplies& pending, const ClientResponsePtr& response,
                                const ClientRequestPtr& request, const CQVResponseTagPtr& tag);

 protected:
  void MarkSignaturePage() { m_isSignaturePage = true; }
  // The server path of one of the page's resources, without a query; empty
  // when the page cannot name one.
  virtual std::string ResourceServerPath(uint64_t page_sequence, uint64_t resource_sequence);

  std::weak_ptr<IQVBoardHost> m_board;

 private:
  using Events = std::vector<JsonValuePtr>;
  template <class Item>
  using ItemMap = std::map<std::string, std::shared_ptr<Item>>;
  struct PageChange;  // one change request of the page or a comment

  static const QVPropertyTable<CQVPage>& Properties();

  // The downloads of the page's files run and end here.
  void OnResourceDownloadProgress(const std::string& key, long current, long total,
                                  const std::string& context) override;
  void OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string& context) override;
  void OnResourceDownloadError(const std::string& key, int code, uint32_t detail, const std::string& message,
                               const std::string& context) override;
 protected:
  // The uploads the page queued end here (a comment with its media).
  void OnResourceUploadReady(const std::string& key, const std::string& path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& key, int code, uint32_t detail, const std::string& message,
                             ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) override;

 private:
  long HandleCommentCreate(const JsonRequestParameters& params, QVReply& reply);
  long HandleCommentUpdate(const JsonRequestParameters& params, QVReply& reply);
  long HandleCommentDelete(const JsonRequestParameters& params, QVReply& reply);
  long HandleCommentUpload(const JsonRequestParameters& params, QVReply& reply);
  // Uploads a new vector file as the page's resource.
  long HandlePageVectorUpdate(const JsonRequestParameters& params, QVReply& reply);
  void OnVectorUploadEnd(const ClientResponsePtr& response, const CQVResponseTagPtr& tag);
  // Shows a local thumbnail until the server's arrives.
  long HandlePageTempThumbnailUpdate(const JsonRequestParameters& params, QVReply& reply);
  // Renames or turns the page.
  long HandlePageUpdate(const JsonRequestParameters& params, QVReply& reply);
  // Shows the change, posts its list events and queues its request; a
  // local-only board answers success at once.
  long QueuePageChange(const std::shared_ptr<IQVBoardHost>& board, const PageChange& change, QVReply& reply);
  // The change that names this page by its key; with one comment.
  BoardPage* NewPageChange(Board& change);
  BoardComment* NewCommentChange(Board& change);
  // The activity that shows a new comment until the server's arrives.
  void AddLocalFeed(const std::shared_ptr<IQVBoardHost>& board, PageChange& change, const std::string& key);
  static CQVCommentPtr FindRequestComment(const std::shared_ptr<IQVBoardHost>& board, const std::string& id);
  // Names the comment by its sequence, else its client uuid.
  static void NameComment(CQVComment& comment, BoardComment* record);
  static void EraseItemKeys(const QVItemObjectPtr& item, ItemMap<CQVComment>& map);
  bool NamesThisPage(const BoardPage& named);
  // The comment's activity: the one made here while the comment has no
  // sequence, else the page's comment activity naming its client uuid (or,
  // with `by_sequence`, its sequence).
  CQVFeedPtr FindCommentFeed(CQVComment& comment, bool by_sequence);

  // Request handlers.
  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSubscribe(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnsubscribe(const JsonRequestParameters& params, QVReply& reply);
  long HandleEditorLock(const JsonRequestParameters& params, QVReply& reply);
  // Annotations: one (with resources) or several at once, and deletions.
  long HandlePageElementCreateRequest(const JsonRequestParameters& params, QVReply& reply);
  long CreatePageElements(const std::vector<std::string>& svg_tags, const std::vector<uint64_t>& types,
                          const JsonRequestParameters& params, QVReply& reply);
  long HandlePageElementDeleteRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleCommentsList(const JsonRequestParameters& params, QVReply& reply);
  long HandlePositionCommentsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleElementsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleFeedsList(const JsonRequestParameters& params, QVReply& reply);
  void OnEditorLockAnswer(const ClientResponsePtr& response, const CQVResponseTagPtr& tag);

  // Downloads of the page's files.
  std::string WithViewToken(const std::string& url);
  // "c_user=..&token=.." of the signed-in user, else "sessionid=..".
  std::string CredentialsQuery(bool session_only);
  long DownloadPageResource(const class BoardResource& resource, const std::string& server_path,
                            const std::string& request_id, const std::string& property, std::string& path);
  bool NeedsVectorLink(const std::string& extension);
  // The cached vector under a name of the page's own with the vector's
  // extension, where the model layer opens it; empty when that fails.
  std::string LinkVector(const std::string& cached);

  // Reserved properties.
  CQVVariant GetVectorPathProperty(QVPropertyRead& read);
  CQVVariant GetBackgroundPathProperty(QVPropertyRead& read);
  CQVVariant GetOriginalImagePathProperty(QVPropertyRead& read);
  CQVVariant GetThumbnailPathProperty(QVPropertyRead& read);
  CQVVariant GetFileProperty();
  CQVVariant GetOriginalResourceProperty();
  CQVVariant GetCreatorProperty();
  CQVVariant GetSequenceProperty();
  CQVVariant GetSignatureProperty();
  CQVVariant GetFlowProperty();

  // The resource object kept under the key, made from the record (and
  // registered with the board) on first use; null without board or record.
  CQVBoardResourcePtr KeepResource(const std::string& key, const class BoardResource* record);
  // A record of the current page's resources by sequence; null for 0.
  const class BoardResource* FindPageResource(uint64_t sequence);
  // Adds the page event to the update's list and tells every page
  // subscriber the whole list so far.
  void AddEvent(const char* name, std::list<std::pair<std::string, std::map<std::string, CQVVariant>>>& list,
                Events& events);
  void OnObjectUpdateProperties(const BoardPage& update, Events& events);
  void MergeComments(const BoardPage& update, const std::shared_ptr<IQVBoardHost>& board, Events& events);
  void MergeResources(const BoardPage& update, const std::shared_ptr<IQVBoardHost>& board);
  void MergeElements(const BoardPage& update, const std::shared_ptr<IQVBoardHost>& board, Events& events);
  // After a refusal: objects whose record is gone (or deleted) leave, and
  // numbered or local records without an object get one, with list events.
  // The page as updated ("PAGE_UPDATE") to the files list that holds its
  // file, the page's thumbnail flagged as changed when asked.
  void NotifyFileListOfPage(IQVBoardHost& board, bool thumbnail_changed, Events& events);
  void ReconcileComments(const std::shared_ptr<IQVBoardHost>& board, Events& events);
  void ReconcileElements(const std::shared_ptr<IQVBoardHost>& board, Events& events);

  uint64_t m_recordedVector = 0;  // the last `vector` resource seen
  std::string m_fileId;           // `page_group` of the current page, kept while it is deleted
  std::string m_localFileId;      // a loose page's own file
  std::string m_boardId;
  // The server's record with the waiting changes merged over it; null while
  // none waits.
  std::shared_ptr<const BoardPage> m_localPage;
  bool m_commentsBuilt = false;
  bool m_elementsBuilt = false;
  bool m_vectorUploadPending = false;
  std::string m_vectorFilePath;
  // Comments and elements by sequence text, or client uuid until numbered;
  // resources by sequence text.
  ItemMap<CQVComment> m_comments;
  ItemMap<CQVPageElement> m_elements;
  ItemMap<CQVBoardResource> m_resources;
  QVJsonRequestMap m_pageSubscribers;
  // "page_comments", "page_position_comments", "elements".
  QVListSubscribers m_listSubscribers;
  CQVBoardResourcePtr m_originalResource;
  bool m_isSignaturePage = false;
  // Property reads waiting for a download.
  CQVPageDownloads m_downloads;
  // Requests waiting for a page resource, by the resource's client uuid; a
  // reply dropped with the page answers a failure itself.
  std::map<std::string, QVReply> m_pendingResourceRequests;
};

using CQVPagePtr = std::shared_ptr<CQVPage>;
