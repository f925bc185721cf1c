// What a board's items ask of the board's item manager (which implements
// it): the pages and feeds of a file, the activities of a comment, a to-do, a
// signature document, a meeting or a transaction, the files and sub-folders
// of a folder, the feeds made on this client, and the folder registrations. Reached through
// IQVBoardHost::GetItems. Main thread only.
//
// Always destroyed through the item manager's own class, never through this
// interface.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class BoardSession;
class CQVBoardSignature;
class CQVComment;
class CQVFeed;
class CQVFile;
class CQVFolder;
class CQVPage;
class CQVTodo;
class CQVTransaction;

class IQVBoardItems {
 public:
  // The live page objects of a file, in the order its pages were added,
  // also pages made here that the server has not numbered yet; a
  // single-page file's own page when none of them is left.
  virtual std::list<std::shared_ptr<CQVPage>> GetFilePages(const std::string& file_client_uuid) = 0;
  // The feeds that concern the file (its pages' creations, renames,
  // annotations, comments, e-mails), newest first, down to its creation;
  // with create, feed objects missing are built.
  virtual std::vector<std::shared_ptr<CQVFeed>> GetFileFeeds(const std::shared_ptr<CQVFile>& file, bool create) = 0;
  // The activities of one object, newest first (CQVBoardItemObjMgr
  // tells which); with create, feed objects missing are built.
  virtual std::vector<std::shared_ptr<CQVFeed>> GetCommentFeeds(const std::shared_ptr<CQVComment>& comment,
                                                                bool create) = 0;
  virtual std::vector<std::shared_ptr<CQVFeed>> GetTodoFeeds(const std::shared_ptr<CQVTodo>& todo, bool create) = 0;
  virtual std::vector<std::shared_ptr<CQVFeed>> GetSignatureFeeds(
      const std::shared_ptr<CQVBoardSignature>& signature, bool create) = 0;
  virtual std::vector<std::shared_ptr<CQVFeed>> GetSessionFeeds(const BoardSession* session, bool create) = 0;
  virtual std::vector<std::shared_ptr<CQVFeed>> GetTransactionFeeds(
      const std::shared_ptr<CQVTransaction>& transaction, bool create) = 0;
  // A file a feed built from its own board snapshot; never builds.
  virtual std::shared_ptr<CQVFile> GetFeedFile(uint64_t sequence, const std::string& client_uuid) const = 0;
  // The live files of the folder's record (the board's top-level page groups
  // for null), in content order, built when missing.
  virtual std::vector<std::shared_ptr<CQVFile>> GetFolderFiles(const std::shared_ptr<CQVFolder>& folder) = 0;
  // The live folders of the folder's record (the board's top-level folders
  // for null) that the folder tree holds, in content order.
  virtual std::vector<std::shared_ptr<CQVFolder>> GetSubFolders(const std::shared_ptr<CQVFolder>& folder) = 0;
  // The feeds made here that the server has not acknowledged, by time.
  virtual std::vector<std::shared_ptr<CQVFeed>> GetLocalFeeds() const = 0;
  // Drops every key of the feed; the file the feed concerns hears of it.
  virtual void RemoveFeed(const std::shared_ptr<CQVFeed>& feed) = 0;
  // Folders are built with the folder tree, never on demand.
  virtual std::shared_ptr<CQVFolder> GetFolder(uint64_t sequence, const std::string& client_uuid) = 0;
  virtual void AddFolder(const std::shared_ptr<CQVFolder>& folder) = 0;
  // A folder the server numbered: found under its sequence text from then
  // on; it leaves its client uuid key.
  virtual void UpdateFolder(const std::shared_ptr<CQVFolder>& folder) = 0;
  virtual void RemoveFolder(const std::shared_ptr<CQVFolder>& folder) = 0;

 protected:
  ~IQVBoardItems() = default;
};
