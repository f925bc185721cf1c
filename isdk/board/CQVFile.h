// One file of a board: a BoardPageGroup of the board's content, at the top
// level or inside a folder; or a single-page file, which stands for one page
// that belongs to no file and whose record carries only that page's key. The
// board's item object manager makes and keeps it; the file holds the board
// weakly and its folder strongly. As an activity container it keeps the
// board's feeds that concern it.
//
// Held by CQVFilePtr. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"
#include "board/IActivityContainer.h"

class BoardPageGroup;
class CQVBoard;
class CQVFolder;
class CQVPage;
using CQVFolderPtr = std::shared_ptr<CQVFolder>;
using CQVPagePtr = std::shared_ptr<CQVPage>;

class CQVFile : public CQVBoardRecordItem, public IActivityContainer, public std::enable_shared_from_this<CQVFile> {
 public:
  // The page group of that key among the folder's files, or among the
  // board's top-level page groups for a null folder.
  CQVFile(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid, CQVFolderPtr parent,
          std::string board_id);
  ~CQVFile() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;

  const std::string& GetContainerId() override;
  void InitializeActivities() override;
  bool IsActivitiesInitialized() override;
  void OnActivityCreate(CQVFeedPtr feed) override;
  void OnActivityUpdate(CQVFeedPtr feed) override;
  void OnActivityDelete(CQVFeedPtr feed) override;
  // Nothing: only flows act on a batch.
  void OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>& update) override;
  std::list<CQVFeedPtr> GetActivityList() override;

  // Null when the board, the folder or the record is gone. A single-page file
  // answers its own record.
  const BoardPageGroup* GetPageGroup();
  const CQVFolderPtr& GetParent() const { return m_parent; }
  // A single-page file holds its page and a record of its own with only the
  // page's file key as client uuid.
  void SetSinglePageFile(bool single_page);
  bool IsSinglePageFile() const { return m_isSinglePage; }
  void SetSinglePage(CQVPagePtr page) { m_page = std::move(page); }
  // A single-page file's page; null for any other file.
  CQVPagePtr GetSinglePage() const { return m_isSinglePage ? m_page : nullptr; }

 private:
  QVJsonRequestMap m_activitySubscribers;
  // The subscribers of one page's activities, by page item id.
  std::map<std::string, QVJsonRequestMap> m_pageActivitySubscribers;
  std::weak_ptr<CQVBoard> m_board;
  // The record with the file's offline changes, or a single-page file's own.
  std::unique_ptr<BoardPageGroup> m_ownContent;
  CQVFeedPtr m_createFeed;
  CQVPagePtr m_page;  // a single-page file's page, else its first once looked up
  CQVFolderPtr m_parent;
  std::string m_boardId;
  bool m_isSinglePage = false;
  bool m_activitiesInitialized = false;
  std::string m_hashedPassword;  // the last resource password sent
  uint64_t m_originalSequence = 0;  // `original` of the record the file was made from
  // The file's activities by the decimal text of their sequence, or their
  // local key until the server numbers them.
  std::map<std::string, CQVFeedPtr> m_activities;
};

using CQVFilePtr = std::shared_ptr<CQVFile>;
