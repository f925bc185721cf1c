/*
 * Represents one folder of a board as an object that holds its key, its parent and its local
 * files, and reads the rest from the board's content at each use. To find its record it climbs the
 * parents to the top level and comes down through the nested records. List and property requests
 * go through tables to handlers that read the same way. A server change walks down the tree, sorts
 * folders into new, updated and deleted ones, and appends events for the subscribers. That walk
 * looks up each changed folder in the content, so the content must hold the change first.
 */
#include "core/file/CQVFolder.h"

#include <algorithm>
#include <utility>

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"

// A null parent makes a top-level folder. The parent is held strongly and the board weakly, so
// each use of the board must lock it and allow for null.
CQVFolder::CQVFolder(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence, std::string client_uuid,
                     CQVFolderPtr parent)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)), m_board(board), m_parent(std::move(parent)) {}

CQVFolder::~CQVFolder() = default;

// A local file whose m_parent is this folder forms a cycle of shared pointers with it; clearing
// the map breaks that cycle.
void CQVFolder::ReleaseLinks() {
  m_parent.reset();
  m_localFiles.clear();
  CQVBoardRecordItem::ReleaseLinks();
}

const char* CQVFolder::GetClassName() { return "CQVFolder"; }

const google::protobuf::Message* CQVFolder::GetRecord() { return GetBoardFolder(); }

// Recursive: folder 51 inside 50 first gets the record of 50, then searches that record's folders
// for its own key. The result is null when the board is gone or a level has no record. It points
// into the board's content, so it should not be kept across a change of that content.
const BoardFolder* CQVFolder::GetBoardFolder() {
  if (m_parent) {
    const BoardFolder* parent = m_parent->GetBoardFolder();
    return parent ? FindRecord(parent->folders()) : nullptr;
  }
  IQVBoardHostPtr board = m_board.lock();
  return board ? FindRecord(board->GetContent().folders()) : nullptr;
}

std::string CQVFolder::GetName() {
  const BoardFolder* record = GetBoardFolder();
  return record ? record->name() : std::string();
}

// Refreshes the key alone; name and files are still read from the record when asked for.
void CQVFolder::SetFolder(const BoardFolder& record) { SetRecordKey(record.sequence(), record.client_uuid()); }

void CQVFolder::SetFolderAndParent(const BoardFolder& record, CQVFolderPtr parent) {
  SetFolder(record);
  m_parent = std::move(parent);
}

// Looks among the files directly in this folder, not in its subfolders or the local files.
const BoardPageGroup* CQVFolder::FindFile(uint64_t sequence) {
  const BoardFolder* record = GetBoardFolder();
  return record ? CProtoBase::GetObjectFromRepeatedObjects(record->files(), sequence) : nullptr;
}

// Adding at the front puts the top-level folder first and the given one last; a null folder gives
// an empty chain.
std::list<CQVFolderPtr> CQVFolder::GetChain(const CQVFolderPtr& folder) {
  std::list<CQVFolderPtr> chain;
  for (CQVFolderPtr current = folder; current; current = current->GetParent()) chain.push_front(current);
  return chain;
}

// A top-level folder is level 0; with the chain 50, 51, 62 the folder 62 is level 2.
int CQVFolder::GetLevel() { return static_cast<int>(GetChain(shared_from_this()).size()) - 1; }

std::vector<CQVFolderPtr> CQVFolder::GetSubFolders() {
  IQVBoardHostPtr board = m_board.lock();
  return board ? board->GetItems()->GetSubFolders(shared_from_this()) : std::vector<CQVFolderPtr>();
}

std::vector<CQVFilePtr> CQVFolder::GetFiles() {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return {};
  std::vector<CQVFilePtr> files = board->GetItems()->GetFolderFiles(shared_from_this());
  for (const auto& [uuid, file] : m_localFiles) {
    // A local file the server numbered is listed once, among the record's.
    if (file && std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
  }
  return files;
}

void CQVFolder::AddLocalFile(const std::string& client_uuid, const CQVFilePtr& file) {
  // A file without a uuid has no key here, and a deleted one must not reappear in GetFiles. A
  // second file under the same uuid replaces the first.
  if (client_uuid.empty() || !file || file->IsDeleted()) return;
  m_localFiles[client_uuid] = file;
}

void CQVFolder::RemoveLocalFile(const std::string& client_uuid) { m_localFiles.erase(client_uuid); }

// ---- Requests ----

const QVPropertyTable<CQVFolder>& CQVFolder::Properties() {
  using F = CQVFolder;
  static const QVPropertyTable<CQVFolder> table = {
      {"parent", &F::GetParentProperty},
      {"leave", +[](F& f) { return CQVVariant(static_cast<int32_t>(f.GetLevel())); }},
      {"folders", +[](F& f) {
         std::vector<std::string> ids;
         for (const CQVFolderPtr& folder : f.GetSubFolders()) ids.push_back(folder->GetId());
         return CQVVariant(std::move(ids));
       }},
  };
  return table;
}

bool CQVFolder::IsFolderProperty(const std::string& name) { return Properties().IsReserved(name); }

CQVVariant CQVFolder::GetParentProperty() { return m_parent ? CQVVariant(m_parent->GetId()) : CQVVariant(); }

CQVVariant CQVFolder::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                  const std::string& name, long& result) {
  QVPropertyRead read{request_id, result};
  return Properties().Get(*this, name, GetBoardFolder(), read);
}

long CQVFolder::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVFolder> table(qvkit::kUnsupportedRequestLog, {
      {"RETRIEVE_LIST", &CQVFolder::HandleListRequest},
      {"RETRIEVE_PROPERTY", &CQVFolder::HandlePropertyRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVFolder::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                JsonValuePtr& response) {
  // Goes straight to the list handler, so the request's type is not looked at.
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleListRequest(params, reply);
}

long CQVFolder::HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

long CQVFolder::HandleListRequest(const JsonRequestParameters& params, QVReply& reply) {
  // An unsubscription still needs a list name here.
  if (qvkit::ListName(params).empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid property");
  static const QVListTable<CQVFolder> table = {
      {"folders", "folders", &CQVFolder::HandleFoldersList},
      {"files", "files", &CQVFolder::HandleFilesList},
  };
  return table.Dispatch(*this, m_listSubscribers, params, reply);
}

long CQVFolder::HandleFoldersList(const JsonRequestParameters&, QVReply& reply) {
  const std::list<std::string> ids = CQVObjectUtility::IdsOf(GetSubFolders());
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetValueListResponse(request, response, "folders", CQVObjectUtility::kSuccess, ids);
  });
}

long CQVFolder::HandleFilesList(const JsonRequestParameters&, QVReply& reply) {
  IQVBoardHostPtr board = m_board.lock();
  std::vector<CQVFilePtr> files = GetFiles();
  // GetFiles puts local files after the board's, whatever their order, so the whole list is sorted
  // before it is answered.
  std::sort(files.begin(), files.end(), IQVBoardHost::CompareFileOrder);
  return board ? board->AnswerFileList(reply, files) : reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
}

// ---- Server changes ----

void CQVFolder::OnObjectUpdate(const BoardFolder& change, std::vector<JsonValuePtr>& responses) {
  IQVBoardHostPtr board = m_board.lock();
  const BoardFolder* record = GetBoardFolder();
  if (!board || !record) return;
  CQVFolderPtr self = shared_from_this();
  std::shared_ptr<IQVBoardItems> items = board->GetItems();
  CQVObjectUpdateItem<CQVFilePtr> files;
  CQVObjectUpdateItem<CQVFolderPtr> folders;
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  bool order_changed = board->MergeFileChanges(change.files(), record->files(), self, files, feeds);
  for (const BoardFolder& changed : change.folders()) {
    // The change tells what happened, the record what the folder holds now; objects take their key
    // from the record.
    const BoardFolder* current = CProtoBase::GetObjectFromRepeatedObjects(record->folders(), changed.sequence());
    if (!current) continue;
    CQVFolderPtr folder = items->GetFolder(current->sequence(), current->client_uuid());
    if (folder) {
      folder->SetFolder(*current);
      if (changed.is_deleted()) {
        folders.deletedItems.push_back(folder);
        items->RemoveFolder(folder);
      } else {
        folders.updatedItems.push_back(folder);
        items->UpdateFolder(folder);
        // Only a known folder that stays is walked into. Its events are appended during the loop,
        // ahead of this folder's own below.
        folder->OnObjectUpdate(changed, responses);
      }
    } else if (!changed.is_deleted()) {
      // A folder not yet known is made with this one as parent and announced as new; a deletion of
      // an unknown folder makes no event.
      folder = std::make_shared<CQVFolder>(board, current->sequence(), current->client_uuid(), self);
      folders.newItems.push_back(folder);
      items->AddFolder(folder);
    }
  }
  const std::string& board_id = board->GetBoardId();
  // Feeds go to the board's subscribers, files and folders to those of this folder.
  CQVObjectUtility::NotifyObjectUpdate(board_id, "feeds", feeds, board->GetListSubscribers("feeds"), responses);
  CQVObjectUtility::NotifyObjectUpdate(board_id, "files", files, GetFileSubscribers(), responses);
  CQVObjectUtility::NotifyObjectUpdate(board_id, "folders", folders, GetFolderSubscribers(), responses);
  // Comes last, so subscribers know the added and changed files before they hear of the new order.
  if (order_changed) IQVBoardHost::AppendFileOrderEvent(GetFileSubscribers(), responses);
}

// ---- Messages naming a folder ----

BoardFolder* CQVFolder::BuildPath(const CQVFolderPtr& folder, Board* board, bool with_client_uuid) {
  if (!folder || !board) return nullptr;
  BoardFolder* level = nullptr;
  for (const CQVFolderPtr& step : GetChain(folder)) {
    // The first step hangs on the board and each later one on the level before it: 50 then 51
    // gives a folder 50 holding a folder 51, and 51 is returned. The message owns all levels.
    level = level ? level->add_folders() : board->add_folders();
    if (step->GetSequence() != 0) level->set_sequence(step->GetSequence());
    if (with_client_uuid && !step->GetClientUuid().empty()) level->set_client_uuid(step->GetClientUuid());
  }
  return level;
}

// A null folder means the top level, where files are page_groups of the board instead of files of
// a folder. Each call adds a new record, even for the same folder.
BoardPageGroup* CQVFolder::AddFileRecord(const CQVFolderPtr& folder, Board* board, bool with_client_uuid) {
  if (!board) return nullptr;
  if (!folder) return board->add_page_groups();
  BoardFolder* innermost = BuildPath(folder, board, with_client_uuid);
  return innermost ? innermost->add_files() : nullptr;
}
