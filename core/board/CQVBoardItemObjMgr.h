// The index and the factory of one board's item objects: feeds, comments,
// to-dos, files, folders, pages and resources are built on first demand from
// the board's current content, kept under the decimal text of their server
// sequence (or their client uuid while the sequence is 0), and registered in
// the board's item map under their own item id, through which requests reach
// them.
//
// Owned by its board (its GetItemObjMgr), which it holds weakly: once
// the board is gone the look-ups still find what the maps hold but build
// nothing, and additions and removals do nothing. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/board/IQVBoardItems.h"
#include "core/feed/CQVObjectFeedRule.h"
#include "core/object/CQVObjectUpdateItem.h"

class BoardComment;
class BoardFolder;
class BoardPageGroup;
class BoardSession;
class BoardTodo;
class CQVBoardResource;
class CQVBoardSignature;
class CQVComment;
class CQVFeed;
class CQVFile;
class CQVFolder;
class CQVPage;
class CQVTodo;
class CQVTransaction;
class IQVBoardHost;
using CQVBoardResourcePtr = std::shared_ptr<CQVBoardResource>;
using CQVBoardSignaturePtr = std::shared_ptr<CQVBoardSignature>;
using CQVCommentPtr = std::shared_ptr<CQVComment>;
using CQVFeedPtr = std::shared_ptr<CQVFeed>;
using CQVFilePtr = std::shared_ptr<CQVFile>;
using CQVFolderPtr = std::shared_ptr<CQVFolder>;
using CQVPagePtr = std::shared_ptr<CQVPage>;
using CQVTodoPtr = std::shared_ptr<CQVTodo>;
using CQVTransactionPtr = std::shared_ptr<CQVTransaction>;

class CQVBoardItemObjMgr : public IQVBoardItems {
 public:
  // Builds the folder tree and the loose pages' files of the board at once.
  explicit CQVBoardItemObjMgr(const std::shared_ptr<IQVBoardHost>& board);
  CQVBoardItemObjMgr(const CQVBoardItemObjMgr&) = delete;
  CQVBoardItemObjMgr& operator=(const CQVBoardItemObjMgr&) = delete;

  // Builds the folder tree again after Clear.
  void Reload();
  // Forgets every object; the objects stay alive while others hold them.
  void Clear();
  // The top-level folders with their sub-folders, and one file for each page
  // that belongs to no file; once between two Clear calls.
  void BuildFolderTree();

  // Look-ups by sequence, then client uuid. With create, an object missing
  // from the maps is built from the content record of that sequence, unless
  // the record is missing or deleted; a record known only by its client uuid
  // is never built here.
  CQVFeedPtr GetFeed(uint64_t sequence, const std::string& client_uuid, bool create);
  CQVTodoPtr GetTodo(uint64_t sequence, const std::string& client_uuid, bool create);
  CQVCommentPtr GetComment(uint64_t sequence, const std::string& client_uuid, bool create);
  // The object of a live content record, built when missing: found and
  // stored by the sequence text, or by the client uuid while the record has
  // no sequence (records made on this client). Null for a deleted record.
  CQVTodoPtr GetTodoFromObject(const BoardTodo& record);
  CQVCommentPtr GetCommentFromObject(const BoardComment& record);
  // The first call walks the content's live to-dos and answers them in
  // content order; later calls answer the to-do map, in its own order.
  std::vector<CQVTodoPtr> GetTodos();
  CQVPagePtr GetPage(uint64_t sequence, const std::string& client_uuid, bool create);
  CQVBoardResourcePtr GetResource(uint64_t sequence, const std::string& client_uuid, bool create);
  // Also among the local and the single-page files; with create a page group
  // of the board's top level or of a live folder at any depth is built, also
  // one known only by its client uuid.
  CQVFilePtr GetFile(uint64_t sequence, const std::string& client_uuid, bool create);
  // Folders are built with the folder tree, never on demand.
  CQVFolderPtr GetFolder(uint64_t sequence, const std::string& client_uuid) override;
  // The file whose original resource has that sequence: a registered one,
  // else, with create, the first live page group of the content (folders
  // depth first) with that `original`. Null for 0.
  CQVFilePtr GetFileBySequence(uint64_t original_sequence, bool create);
  // The live files of the folder's record (the board's top-level page groups
  // for null), in content order, built when missing.
  std::vector<CQVFilePtr> GetFolderFiles(const CQVFolderPtr& folder) override;
  // The live folders of the folder's record (the board's top-level folders
  // for null) that the folder tree holds, in content order.
  std::vector<CQVFolderPtr> GetSubFolders(const CQVFolderPtr& folder) override;

  // Registration under the sequence text, or the client uuid while the
  // sequence is 0, and in the board's item map.
  void AddComment(const CQVCommentPtr& comment);
  void AddPage(const CQVPagePtr& page);
  void AddFolder(const CQVFolderPtr& folder) override;
  void AddResource(const CQVBoardResourcePtr& resource);
  // Under both keys; a file made on this client also among the local files.
  void AddFile(const CQVFilePtr& file, bool created_locally);
  // A file the server numbered or changed: registered under its current
  // keys; it leaves the local files once the server knows it.
  void UpdateFile(const CQVFilePtr& file);
  // Drops every key of the file, also among the local and single-page files
  // and from the board's item map.
  void RemoveFile(const CQVFilePtr& file);
  // A page or folder the server numbered: found under its sequence text from
  // then on (an object already there stays). A numbered page joins its
  // file's pages once; a numbered folder leaves its client uuid key.
  void UpdatePage(const CQVPagePtr& page);
  void UpdateFolder(const CQVFolderPtr& folder) override;
  // Unregistration under the sequence text, the client uuid and the item id.
  void RemovePage(const CQVPagePtr& page);
  void RemoveFolder(const CQVFolderPtr& folder) override;
  void RemoveResource(const CQVBoardResourcePtr& resource);

  // The feeds of the board's feed request, oldest first: from the start
  // (start 0: `next` feeds, then local ones), from the end (start the
  // largest value: local feeds, then `prev` feeds back from the last), or
  // around the feed of that sequence (`next` after it, `prev` before it, the
  // feed itself last of the older part when both are asked, then local feeds
  // up to `next`). Only displayable feeds count. An unknown start feed gives
  // nothing.
  std::list<CQVFeedPtr> GetFeedsByPagination(uint64_t start, int prev, int next);
  // The feeds made here that the server has not acknowledged, by time.
  std::vector<CQVFeedPtr> GetLocalFeeds() const override;
  // Registers a feed under its sequence text, else its client uuid; a local
  // one also among the local feeds. A feed of a file whose activities are
  // built joins them.
  void AddFeed(const CQVFeedPtr& feed, bool local);
  // Drops every key of the feed, also among the local feeds and from the
  // board's item map; nothing is told.
  void UnregisterFeed(const CQVFeedPtr& feed);

  // Files a feed built from its own board snapshot because the board no
  // longer holds them: kept apart from the board's files, under both keys,
  // and registered with the board. The look-up never builds and also
  // answers once the board is gone.
  void AddFeedFile(const CQVFilePtr& file);
  CQVFilePtr GetFeedFile(uint64_t sequence, const std::string& client_uuid) const override;
  void RemoveFeedFile(const CQVFilePtr& file);

  // The feeds that concern the file (its pages' creations, renames,
  // annotations, comments, e-mails), newest first, down to its creation;
  // with create, feed objects missing are built.
  std::vector<CQVFeedPtr> GetFileFeeds(const CQVFilePtr& file, bool create) override;
  // The activities of one object, newest first, by CQVObjectFeedRule: a
  // comment's replies down to its own creation; a to-do's down to its
  // creation; a signature document's, a meeting's and a transaction's own
  // activities and the comments made about them, back to the first one
  // older than the object (a transaction's also down to its creation). The
  // creation met is handed to its comment, to-do or transaction. With
  // create, feed objects missing are built, else only existing ones are
  // listed. Empty for a null object or one the server has not numbered.
  std::vector<CQVFeedPtr> GetCommentFeeds(const CQVCommentPtr& comment, bool create) override;
  std::vector<CQVFeedPtr> GetTodoFeeds(const CQVTodoPtr& todo, bool create) override;
  std::vector<CQVFeedPtr> GetSignatureFeeds(const CQVBoardSignaturePtr& signature, bool create) override;
  std::vector<CQVFeedPtr> GetSessionFeeds(const BoardSession* session, bool create) override;
  std::vector<CQVFeedPtr> GetTransactionFeeds(const CQVTransactionPtr& transaction, bool create) override;
  // An object whose activity list is walked: its sequence, its record's
  // creation time (for the kinds that stop at age) and who takes the
  // creation activity (none: nobody).
  struct FeedListSubject {
    uint64_t sequence = 0;
    uint64_t created_time = 0;
    std::function<void(const CQVFeedPtr&)> take_creation;
  };
  // The same lists for many comments, to-dos, signature documents or
  // transactions of one kind from one walk over the board's activities, by
  // the objects' sequences: each object's list is the one its own call gives.
  using FeedLists = std::map<uint64_t, std::vector<CQVFeedPtr>>;
  template <class Object>
  FeedLists GetObjectFeeds(const std::vector<std::shared_ptr<Object>>& objects, bool create);
  // The list of the object of that sequence among them; empty when none.
  static const std::vector<CQVFeedPtr>& FeedsOf(const FeedLists& lists, uint64_t sequence);

  // Registers a to-do under its sequence text, else its client uuid.
  void AddTodo(const CQVTodoPtr& todo);
  // A to-do the server changed: the sequence key of one it numbered (an
  // object already under the sequence stays), its client uuid key dropped;
  // its activities join the update's changed feeds: its own list once
  // built, else `todo_feeds` (its GetTodoFeeds without creation).
  void UpdateTodo(const CQVTodoPtr& todo, const std::vector<CQVFeedPtr>& todo_feeds,
                  CQVObjectUpdateItem<CQVFeedPtr>& update);
  // Drops every key of the to-do, also from the board's item map.
  void RemoveTodo(const CQVTodoPtr& todo);
  // The same for feeds; the file a feed concerns hears of it.
  void UpdateFeed(const CQVFeedPtr& feed);
  void RemoveFeed(const CQVFeedPtr& feed) override;
  // A comment the server changed, re-keyed as a to-do is: `comment_feeds`
  // (its GetCommentFeeds without creation: its replies and its creation)
  // join the update's changed feeds, and a built flow of its creation hears
  // of the change.
  void UpdateComment(const CQVCommentPtr& comment, const std::vector<CQVFeedPtr>& comment_feeds,
                     CQVObjectUpdateItem<CQVFeedPtr>& update);
  // A comment the server deleted: `comment_feeds` join the update's deleted
  // feeds (its creation alone when there are none); a built flow based on
  // the comment is deleted, another one that holds its creation loses it;
  // then every key of the comment is dropped, also from the board's item map.
  void RemoveComment(const CQVCommentPtr& comment, const std::vector<CQVFeedPtr>& comment_feeds,
                     CQVObjectUpdateItem<CQVFeedPtr>& update);

  // Copies of the maps of the files made on this client and of the files
  // made around loose pages, by client uuid.
  std::map<std::string, CQVFilePtr> GetLocalFiles() const { return m_localFiles; }
  std::map<std::string, CQVFilePtr> GetSinglePageFiles() const { return m_singlePageFiles; }
  // The live page objects of a file, in the order its pages were added,
  // also pages made here that the server has not numbered yet; a
  // single-page file's own page when none of them is left.
  std::list<CQVPagePtr> GetFilePages(const std::string& file_client_uuid) override;
  // A meeting board lists all its board comments (content order); any other
  // board none.
  std::vector<CQVCommentPtr> GetAllBoardComments();

  bool HasFilePageSequence(const std::string& file_uuid, uint64_t page_sequence) const;
  // Whether the file lists the page made here of that client uuid.
  bool HasFilePageKey(const std::string& file_uuid, const std::string& page_client_uuid) const;
  // No duplicate test: callers that must not add one ask first. A page
  // without sequence is kept by its client uuid.
  void AddFilePageSequence(const std::string& file_uuid, uint64_t page_sequence,
                           const std::string& page_client_uuid = std::string());

 private:
  // The live, numbered sub-folders of the record and everything below them;
  // the board's top-level folders for a null record.
  void BuildSubFolders(const CQVFolderPtr& parent, const BoardFolder* record);
  // The file object of a found page group, held by the folder of sequence
  // `holder` (0: the top level), stored under both keys and registered.
  CQVFilePtr BuildFile(const std::shared_ptr<IQVBoardHost>& board, const BoardPageGroup& record, uint64_t holder);
  // One walk over the board's activities, newest first, giving each subject
  // of a sequence other than 0 its list by the kind's rule.
  FeedLists WalkObjectFeeds(CQVObjectFeedRule::Kind kind, const std::vector<FeedListSubject>& subjects, bool create);

  std::weak_ptr<IQVBoardHost> m_board;
  bool m_allTodosBuilt = false;
  bool m_folderTreeBuilt = false;
  // Feeds made on this client that the server has not acknowledged yet.
  std::map<std::string, CQVFeedPtr> m_localFeeds;
  std::map<std::string, CQVFilePtr> m_localFiles;
  // Files made around one loose page, by the page's file key.
  std::map<std::string, CQVFilePtr> m_singlePageFiles;
  std::unordered_map<std::string, CQVFeedPtr> m_feeds;
  std::unordered_map<std::string, CQVCommentPtr> m_comments;
  std::unordered_map<std::string, CQVTodoPtr> m_todos;
  std::unordered_map<std::string, CQVFilePtr> m_files;
  std::unordered_map<std::string, CQVFolderPtr> m_folders;
  std::unordered_map<std::string, CQVPagePtr> m_pages;
  std::unordered_map<std::string, CQVBoardResourcePtr> m_resources;
  // Files built from a feed's own board snapshot.
  std::unordered_map<std::string, CQVFilePtr> m_feedFiles;
  // One page of a file: its sequence, or its client uuid while it has none.
  struct PageKey {
    uint64_t sequence = 0;
    std::string client_uuid;
  };
  // The pages of each file in the order they were added, by the file's
  // client uuid.
  std::unordered_map<std::string, std::list<PageKey>> m_filePages;
};

using CQVBoardItemObjMgrPtr = std::shared_ptr<CQVBoardItemObjMgr>;
