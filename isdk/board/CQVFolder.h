// One folder of a board: a BoardFolder of the board's content, at the top
// level or inside its parent folder. The board's item object manager makes
// and keeps it; the folder holds the board weakly and its parent strongly (a
// folder keeps its ancestors alive; a parent holds no pointer to its
// children).
//
// Held by CQVFolderPtr. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/QVListTable.h"
#include "board/CQVBoardRecordItem.h"

class BoardFolder;
class CQVBoard;
class CQVFile;
class CQVFolder;
using CQVFilePtr = std::shared_ptr<CQVFile>;
using CQVFolderPtr = std::shared_ptr<CQVFolder>;

class CQVFolder : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVFolder> {
 public:
  // The folder of that key among the parent's folders, or among the board's
  // top-level folders for a null parent.
  CQVFolder(const std::shared_ptr<CQVBoard>& board, uint64_t sequence, std::string client_uuid, CQVFolderPtr parent);
  ~CQVFolder() override;

  const char* GetClassName() override;
  const google::protobuf::Message* GetRecord() override;

  // Null when the board, a folder above or the record is gone.
  const BoardFolder* GetBoardFolder();
  const CQVFolderPtr& GetParent() const { return m_parent; }

 private:
  std::weak_ptr<CQVBoard> m_board;
  CQVFolderPtr m_parent;
  // Files made on this client in this folder, by client uuid.
  std::map<std::string, CQVFilePtr> m_localFiles;
  // The subscribers of the "folders" and the "files" list.
  QVListSubscribers m_listSubscribers;
};
