// One page of a board: its BoardPage record in the board's content, with the
// page's comment, element and resource objects and the subscribers of the
// page and of its lists. The board's item object manager makes and keeps it;
// the page holds its board weakly. The signature page derives from it.
//
// Held by CQVPagePtr. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "board/CQVBoardRecordItem.h"
#include "net/CQVResourcesMgrDelegateBase.h"

class BoardPage;
class CQVBoard;
class CQVBoardResource;
class CQVComment;
class CQVFile;
class CQVPageElement;
using CQVBoardResourcePtr = std::shared_ptr<CQVBoardResource>;
using CQVCommentPtr = std::shared_ptr<CQVComment>;
using CQVFilePtr = std::shared_ptr<CQVFile>;
using CQVPageElementPtr = std::shared_ptr<CQVPageElement>;

class CQVPage : public CQVBoardRecordItem,
                public CQVResourcesMgrDelegateBase,
                public std::enable_shared_from_this<CQVPage> {
 public:
  // The page of that key among the board's pages.
  CQVPage(const std::shared_ptr<CQVBoard>& board, std::string board_id, uint64_t sequence,
          std::string client_uuid);
  ~CQVPage() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;


  // The page's record in the board's current content; null when the board or
  // the record is gone. Valid until the content changes next.
  const BoardPage* GetBoardPage();
  // The id of the page's file: the one set locally (a loose page's own file),
  // else its `page_group`.
  std::string GetFileId();
  void SetFileId(const std::string& file_id) { m_localFileId = file_id; }

 private:
  std::weak_ptr<CQVBoard> m_board;
  std::unique_ptr<BoardPage> m_localPage;  // the record with the page's offline changes
  std::string m_boardId;
  uint64_t m_recordedVector = 0;  // the last `vector` resource seen
  std::string m_fileId;       // `page_group` when the page was made
  std::string m_localFileId;  // a loose page's own file
  bool m_commentsBuilt = false;
  bool m_elementsBuilt = false;
  bool m_vectorUploadPending = false;
  std::string m_vectorFilePath;
  // Comments and elements by sequence text, or client uuid until numbered;
  // resources by sequence text.
  std::map<std::string, CQVCommentPtr> m_comments;
  std::map<std::string, CQVPageElementPtr> m_elements;
  std::map<std::string, CQVBoardResourcePtr> m_resources;
  QVJsonRequestMap m_pageSubscribers;
  QVJsonRequestMap m_pageCommentSubscribers;
  QVJsonRequestMap m_positionCommentSubscribers;
  QVJsonRequestMap m_elementSubscribers;
  CQVBoardResourcePtr m_originalResource;
  bool m_isSignaturePage = false;
  // Requests waiting for a page resource, by the resource's client uuid.
  QVJsonRequestMap m_pendingResourceRequests;
};

using CQVPagePtr = std::shared_ptr<CQVPage>;
