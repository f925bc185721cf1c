// One folder of a board: a BoardFolder of the board's content, at the top
// level or inside its parent folder. The board's item object manager makes
// and keeps it; the folder holds the board weakly and its parent strongly (a
// folder keeps its ancestors alive; a parent holds no pointer to its
// children but the files made in it, which hold it in turn: both let go when
// the board goes, ReleaseLinks). The folder holds the key of its record,
// never a pointer into the content, and finds the record anew on every read.
//
// Held by CQVFolderPtr. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVListTable.h"

class Board;
class BoardFolder;
class BoardPageGroup;
class CQVFile;
class CQVFolder;
class IQVBoardHost;
template <class T>
class QVPropertyTable;
using CQVFilePtr = std::shared_ptr<CQVFile>;
using CQVFolderPtr = std::shared_ptr<CQVFolder>;

class CQVFolder : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVFolder> {
 public:
  // The folder of that key among the parent's folders, or among the board's
  // top-level folders for a null parent.
  CQVFolder(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence, std::string client_uuid, CQVFolderPtr parent);
  ~CQVFolder() override;
  // Its parent and the files made in it.
  void ReleaseLinks() override;

  const char* GetClassName() override;
  size_t SubscriptionCount() const override {
    return qvkit::CountSubscribers(*this, &CQVFolder::m_listSubscribers);
  }
  void HandOverSubscriptions(QVItemObject& successor) override {
    qvkit::HandOverSubscribers(*this, successor, &CQVFolder::m_listSubscribers);
  }
  const google::protobuf::Message* GetRecord() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  // "parent", "leave" and "folders" are computed; any other name is the
  // record's field.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  static bool IsFolderProperty(const std::string& name);

  // Null when the board, a folder above or the record is gone.
  const BoardFolder* GetBoardFolder();
  const CQVFolderPtr& GetParent() const { return m_parent; }
  // The folder and its ancestors, outermost first; empty for null.
  static std::list<CQVFolderPtr> GetChain(const CQVFolderPtr& folder);
  std::string GetName();
  // Follows the record of that key (a push brought or numbered it).
  void SetFolder(const BoardFolder& record);
  void SetFolderAndParent(const BoardFolder& record, CQVFolderPtr parent);
  // The record's file of that sequence; null for none and for 0.
  const BoardPageGroup* FindFile(uint64_t sequence);
  // The nesting depth: 0 at the board's top level.
  int GetLevel();
  // The live sub-folders that have objects, in the record's order.
  std::vector<CQVFolderPtr> GetSubFolders();
  // The folder's live files with objects and its local files, unsorted.
  std::vector<CQVFilePtr> GetFiles();

  // Files made on this client in this folder, by client uuid; a deleted file
  // or an empty uuid is not kept.
  void AddLocalFile(const std::string& client_uuid, const CQVFilePtr& file);
  void RemoveLocalFile(const std::string& client_uuid);

  const QVJsonRequestMap& GetFileSubscribers() const { return m_listSubscribers.Of("files"); }
  const QVJsonRequestMap& GetFolderSubscribers() const { return m_listSubscribers.Of("folders"); }

  // Merges the folder's part of a server change (the board already follows
  // the merged content): its files and sub-folders follow, recursively for
  // the sub-folders that stay, and the folder's subscribers are told.
  void OnObjectUpdate(const BoardFolder& change, std::vector<JsonValuePtr>& responses);

  // The chain of records from the board's top level down to the folder,
  // added to the board: each level carries its folder's sequence (when not
  // 0) and, with `with_client_uuid`, its client uuid. Answers the innermost
  // level; null for a null folder.
  static BoardFolder* BuildPath(const CQVFolderPtr& folder, Board* board, bool with_client_uuid);
  // A new page group in the innermost level of the folder's path, or among
  // the board's page groups for a null folder.
  static BoardPageGroup* AddFileRecord(const CQVFolderPtr& folder, Board* board, bool with_client_uuid);

 private:
  static const QVPropertyTable<CQVFolder>& Properties();
  long HandleListRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleFoldersList(const JsonRequestParameters& params, QVReply& reply);
  long HandleFilesList(const JsonRequestParameters& params, QVReply& reply);
  CQVVariant GetParentProperty();

  std::weak_ptr<IQVBoardHost> m_board;
  CQVFolderPtr m_parent;
  // Files made on this client in this folder, by client uuid.
  std::map<std::string, CQVFilePtr> m_localFiles;
  // The subscribers of the "folders" and the "files" list.
  QVListSubscribers m_listSubscribers;
};
