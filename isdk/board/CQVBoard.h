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

#include "base/QVContainerObject.h"
#include "base/QVListTable.h"
#include "base/QVPendingReplies.h"
#include "net/CQVResourcesMgrDelegateBase.h"

class ActionUserRoster;
class Board;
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
class CQVPage;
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
using CQVTransactionPtr = std::shared_ptr<CQVTransaction>;

class CQVBoard : public QVContainerObject,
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
  // waits, else a copy with every waiting change merged over it, oldest first.
  void UpdateCurrentObject() override;
  // `revision` of the current content; 0 without content.
  uint64_t GetRevision() override;
  PBObjectPtr& GetPBObject() override;
  // ReloadContent with the signed-in user's lists.
  void Reset() override;
  const std::string& GetObjectId() override;
  bool IsBoard() override { return true; }

  virtual bool IsInnerBoard() { return false; }
  // Installs new server content; the caller keeps the record alive as long as
  // the board uses it. The item objects are left as they are.
  virtual void SetContent(const Board* content);
  virtual bool IsMeet() { return false; }
  // The signed-in user's roster id in a meeting; empty for a plain board.
  virtual std::string GetMyRosterId() { return std::string(); }
  // Empties the member indexes, the item object manager and the flow handler.
  virtual void Clear();
  // The signed-in user's BoardAccessType in this board.
  virtual int GetMyAccessType();


  // The current content, or a static empty Board when there is none. Valid
  // until the content changes next.
  const Board& GetContent() const;
  // Copies id, name, description, flags and thumbnail of the current content.
  void CacheBoardFields();
  // The board's Clear, the item object manager's reload, the cached fields and
  // the member, transaction and signature indexes; with the user's lists also
  // the favourite and mention feeds.
  void ReloadContent(bool with_user_lists);
  // The indexes, each built once between two Clear calls.
  void BuildMembers();
  void BuildTransactions();
  void BuildSignatures();

  // Made on first use; needs the board's shared owner.
  CQVBoardItemObjMgrPtr GetItemObjMgr();
  // The item objects of the content by sequence, else client uuid; each made
  // on demand from the content. Null when the content has no such record.
  CQVFeedPtr GetFeed(uint64_t sequence, const std::string& client_uuid, bool create);
  CQVPagePtr GetPage(uint64_t sequence, const std::string& client_uuid);
  CQVFilePtr GetFile(uint64_t sequence, const std::string& client_uuid);
  CQVFolderPtr GetFolder(uint64_t sequence, const std::string& client_uuid);
  CQVBoardResourcePtr GetResource(uint64_t sequence, const std::string& client_uuid);
  CQVCommentPtr GetComment(uint64_t sequence, const std::string& client_uuid);
  // Null for sequence 0 or an unknown one.
  CQVBoardSignaturePtr GetSignature(uint64_t sequence);

  // `id` of the content (an inner board answers another object id).
  const std::string& GetBoardId() const { return m_boardId; }
  bool HasViewToken() const { return m_hasViewToken; }
  std::string GetViewToken() const { return m_viewToken; }
  // Nothing clears the view token again.
  void SetViewToken(const std::string& token);

 protected:
  // Makes the base record, or the base with the waiting offline changes
  // merged over it, the current content.
  void MergeOverContent(const Board* base);

  PBObjectPtr m_pbObject;
  // Not owned: the holder's board, or the record last given to SetContent.
  const Board* m_currentContent = nullptr;
  const Board* m_serverContent = nullptr;
  std::unique_ptr<Board> m_mergedContent;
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
  std::unordered_map<std::string, CQVBoardTagPtr> m_tags;
  std::unordered_map<std::string, CQVTransactionPtr> m_transactions;
  std::unordered_map<uint64_t, CQVBoardSignaturePtr> m_signatures;
  // Members made for feed actors that are not members, by user id, e-mail or
  // sequence text.
  std::unordered_map<std::string, CQVBoardUserPtr> m_feedUsers;
  // By the UserFavorite's sequence and by the feed's sequence.
  std::unordered_map<uint64_t, CQVFeedPtr> m_favoriteFeeds;
  std::unordered_map<uint64_t, CQVFeedPtr> m_mentionFeeds;
  // Roster records a meeting makes for members, by roster item id.
  std::unordered_map<std::string, std::unique_ptr<ActionUserRoster>> m_meetRosters;
  // "CANCEL_UPLOAD_FILE" requests waiting while their upload is cancelled.
  QVPendingReplies m_cancelUploadRequests;
  CQVBoardFlowHandlerPtr m_flowHandler;
  CQVBoardItemObjMgrPtr m_itemObjMgr;
  // Flows attached to items, by item id.
  std::unordered_map<std::string, CQVFlowPtr> m_flows;
  // The users' read marks: by BoardUserActivity sequence (user id, time), and
  // each user's times in ascending order.
  std::unordered_map<uint64_t, std::pair<std::string, uint64_t>> m_userActivities;
  std::unordered_map<std::string, std::list<uint64_t>> m_userActivityTimes;
  bool m_hasViewToken = false;
  std::string m_viewToken;
};

using CQVBoardPtr = std::shared_ptr<CQVBoard>;
