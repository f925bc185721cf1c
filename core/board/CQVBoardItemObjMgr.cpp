/*
 * Keeps the live objects that stand for a board's records, in maps keyed by the decimal text of
 * the sequence or by the client uuid, and registers them with the board. Getters search the maps
 * first and may then build an object from the board's content, so repeated calls share one object.
 * Add, Update and Remove methods follow later changes; an item made locally starts under its uuid
 * and gets its sequence key once it is numbered. The page order of files is kept apart, in
 * m_filePages. The board is held weakly, and work that needs it is skipped once it is gone.
 */
#include "core/board/CQVBoardItemObjMgr.h"

#include <algorithm>
#include <limits>
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoardMessage.h"
#include "core/board/IQVBoardHost.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/page/CQVPage.h"
#include "core/reflection/CProtoBase.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVTodo.h"

namespace {

// The sequence goes first, the uuid second: for 12 and "a" the keys tried are "12", then "a". A
// sequence of 0 turns into an empty key and is skipped, so unnumbered items cannot meet under "0".
template <class Map>
typename Map::mapped_type FindByKeys(const Map& map, uint64_t sequence, const std::string& client_uuid) {
  for (const std::string& key : {sequence ? std::to_string(sequence) : std::string(), client_uuid}) {
    if (key.empty()) continue;
    auto it = map.find(key);
    if (it != map.end()) return it->second;
  }
  return nullptr;
}

// `found`, else, with create, the object of the live record of that sequence
// in the field of the board's content, made by `make` (which may refuse with
// null), stored under the sequence text and registered with the board.
template <class Ptr, class Record, class Make>
Ptr BuildIfMissing(Ptr found, const std::weak_ptr<IQVBoardHost>& owner, std::unordered_map<std::string, Ptr>& map,
                   uint64_t sequence, bool create,
                   const google::protobuf::RepeatedPtrField<Record>& (Board::*field)() const, Make make) {
  IQVBoardHostPtr board = owner.lock();
  // Also the way out when nothing may be built: the null in `found` is then the answer. A number
  // is required, since the content is searched by sequence alone.
  if (found || !create || sequence == 0 || !board) return found;
  const Record* record = CProtoBase::GetObjectFromRepeatedObjects((board->GetContent().*field)(), sequence);
  if (!record || record->is_deleted()) return nullptr;
  Ptr object = make(board, *record);
  if (!object) return nullptr;
  // The sequence is the one key written here, so an object built this way is not found in this map
  // by its client uuid alone.
  map[std::to_string(sequence)] = object;
  board->AddItemObject(object);
  return object;
}

// The keys of a board record item: the sequence text and the client uuid,
// empty where the item has none.
std::string SequenceKey(const CQVBoardRecordItem& item) {
  return item.GetRecordSequence() ? std::to_string(item.GetRecordSequence()) : std::string();
}

// Under the sequence text, or the client uuid while the sequence is 0.
template <class Ptr>
void Register(const IQVBoardHostPtr& board, std::unordered_map<std::string, Ptr>& map, const Ptr& item) {
  std::string key = SequenceKey(*item);
  if (key.empty()) key = item->GetRecordClientUuid();
  if (key.empty()) return;
  // Assignment puts the new object in place of an older one under the key; Rekey, by contrast,
  // leaves the older one.
  map[key] = item;
  board->AddItemObject(item);
}

// Tries the keys under which the item can have been stored, because it may have been added before
// it had a sequence. Entries go by key, whichever object they hold.
template <class Ptr>
void Unregister(const IQVBoardHostPtr& board, std::unordered_map<std::string, Ptr>& map, const Ptr& item) {
  for (const std::string& key : {SequenceKey(*item), item->GetRecordClientUuid(), item->GetId()}) {
    if (!key.empty()) map.erase(key);
  }
  board->RemoveItemObjectById(item->GetId());
}

// Keeps an object found under the sequence; a local key goes.
template <class Ptr>
void Rekey(std::unordered_map<std::string, Ptr>& map, const Ptr& item) {
  // An item stored under uuid "a" and since numbered 12 moves from "a" to "12". While the sequence
  // is 0 both lines do nothing, so the item stays reachable by its uuid.
  if (item->GetRecordSequence() != 0) map.emplace(std::to_string(item->GetRecordSequence()), item);
  if (item->GetRecordSequence() != 0 && !item->GetRecordClientUuid().empty()) map.erase(item->GetRecordClientUuid());
}

// The live page group that `find` picks among the files of the live folders,
// depth first in content order; `holder` becomes the sequence of the folder
// that holds it.
template <class Find>
const BoardPageGroup* FindInFolders(const google::protobuf::RepeatedPtrField<BoardFolder>& folders, const Find& find,
                                    uint64_t& holder) {
  for (const BoardFolder& folder : folders) {
    if (folder.is_deleted()) continue;
    const BoardPageGroup* found = find(folder.files());
    if (found && !found->is_deleted()) {
      // Written on a hit only: a caller that starts with 0 can read 0 afterwards as "not in a
      // folder".
      holder = folder.sequence();
      return found;
    }
    // Subfolders come after the folder's own files, and the deeper call sets `holder` to the inner
    // folder.
    found = FindInFolders(folder.folders(), find, holder);
    if (found) return found;
  }
  return nullptr;
}

// The object of a record found by its key in the map, else built by `make`
// and stored under that key.
template <class Ptr, class Record, class Make>
Ptr FromRecord(const std::weak_ptr<IQVBoardHost>& owner, std::unordered_map<std::string, Ptr>& map, const Record& record,
               Make make) {
  // A record made here has no sequence yet: several such records must not
  // share one key "0", so they go by their client uuid.
  const std::string key = record.sequence() ? std::to_string(record.sequence()) : record.client_uuid();
  // With neither sequence nor uuid the record could not be found again, so it gets no object.
  if (key.empty()) return nullptr;
  auto it = map.find(key);
  // An object already in the map is returned even for a deleted record; the test below only
  // prevents building a new one.
  if (it != map.end()) return it->second;
  IQVBoardHostPtr board = owner.lock();
  if (record.is_deleted() || !board) return nullptr;
  Ptr object = make(board, record);
  map[key] = object;
  board->AddItemObject(object);
  return object;
}

// Shared by GetTodo and GetTodoFromObject, so a to-do is built alike whether it is looked up by
// number or comes from a record in hand.
CQVTodoPtr MakeTodo(const IQVBoardHostPtr& board, const BoardTodo& record) {
  return std::make_shared<CQVTodo>(board, record.sequence(), record.client_uuid(), board->GetBoardId());
}

CQVCommentPtr MakeComment(const IQVBoardHostPtr& board, const BoardComment& record) {
  return std::make_shared<CQVComment>(board, record.sequence(), record.client_uuid());
}

}  // namespace

// If the board is already gone, nothing is built and the built flag stays false, so a later Reload
// or GetFolder can try again.
CQVBoardItemObjMgr::CQVBoardItemObjMgr(const std::shared_ptr<IQVBoardHost>& board) : m_board(board) {
  BuildFolderTree();
}

// Has an effect only while the tree is not built, normally after Clear; otherwise BuildFolderTree
// returns at its flag.
void CQVBoardItemObjMgr::Reload() { BuildFolderTree(); }

// The two flags must be reset together with the maps. Left true over empty maps, they would make
// GetTodos list nothing and keep BuildFolderTree from running. The board's own register of objects
// is not touched here.
void CQVBoardItemObjMgr::Clear() {
  m_allTodosBuilt = false;
  m_folderTreeBuilt = false;
  m_localFeeds.clear();
  m_localFiles.clear();
  m_singlePageFiles.clear();
  m_feeds.clear();
  m_comments.clear();
  m_todos.clear();
  m_files.clear();
  m_folders.clear();
  m_pages.clear();
  m_resources.clear();
  m_feedFiles.clear();
  m_filePages.clear();
}

void CQVBoardItemObjMgr::BuildFolderTree() {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || m_folderTreeBuilt) return;
  const Board& content = board->GetContent();
  for (const BoardPage& record : content.pages()) {
    if (record.is_deleted() || record.sequence() == 0) continue;
    // For a page of a real file it is enough to note its number in content order; GetFilePages
    // builds the page object when it is asked for.
    if (!record.page_group().empty()) {
      AddFilePageSequence(record.page_group(), record.sequence());
      continue;
    }
    // A loose page is shown as a file of its own.
    const std::string key = record.client_uuid().empty() ? CCacheUtil::MakeSequenceObjectId(record.sequence(), 4)
                                                         : record.client_uuid();
    // Page and file are tied by one key: the page has it as file id, the file as client uuid, and
    // m_filePages lists the page under it. A page numbered 8 without a uuid uses
    // MakeSequenceObjectId(8, 4) for this.
    auto page = std::make_shared<CQVPage>(board, board->GetBoardId(), record.sequence(), record.client_uuid());
    m_pages[std::to_string(record.sequence())] = page;
    board->AddItemObject(page);
    page->SetFileId(key);
    // No page group stands behind this file, hence sequence 0 and no parent folder. It is kept in
    // m_singlePageFiles, where GetFile looks by uuid after its other maps.
    auto file = std::make_shared<CQVFile>(board, 0, key, nullptr, board->GetBoardId());
    file->SetSinglePageFile(true);
    file->SetSinglePage(page);
    m_singlePageFiles[key] = file;
    board->AddItemObject(file);
    AddFilePageSequence(key, record.sequence());
  }
  BuildSubFolders(nullptr, nullptr);
  // Set after the work is done, so code reached from the steps above must not call GetFolder: that
  // would start the build again.
  m_folderTreeBuilt = true;
}

// A null `record` means the board's top level. A folder object is made before its children, so
// they can be given it as their parent.
void CQVBoardItemObjMgr::BuildSubFolders(const CQVFolderPtr& parent, const BoardFolder* record) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return;
  for (const BoardFolder& child : record ? record->folders() : board->GetContent().folders()) {
    // A folder that is skipped takes its subfolders with it, as the recursion does not enter it.
    if (child.is_deleted() || child.sequence() == 0) continue;
    auto folder = std::make_shared<CQVFolder>(board, child.sequence(), child.client_uuid(), parent);
    // An entry already under the sequence stays; the new object is reachable by its id all the same.
    m_folders.emplace(std::to_string(child.sequence()), folder);
    board->AddItemObject(folder);
    BuildSubFolders(folder, &child);
  }
}

CQVFeedPtr CQVBoardItemObjMgr::GetFeed(uint64_t sequence, const std::string& client_uuid, bool create) {
  CQVFeedPtr feed = FindByKeys(m_feeds, sequence, client_uuid);
  // Feeds made here are also kept in m_localFeeds until UpdateFeed sees them numbered, so the uuid
  // is tried there as well.
  if (!feed && !client_uuid.empty()) feed = FindByKeys(m_localFeeds, 0, client_uuid);
  return BuildIfMissing(feed, m_board, m_feeds, sequence, create, &Board::feeds,
                        [](const IQVBoardHostPtr& board, const ObjectFeed& record) -> CQVFeedPtr {
                          // A feed of no type is never shown.
                          if (record.type() <= 0) return nullptr;
                          return std::make_shared<CQVFeed>(board, record.sequence(), record.client_uuid());
                        });
}

CQVTodoPtr CQVBoardItemObjMgr::GetTodo(uint64_t sequence, const std::string& client_uuid, bool create) {
  // The uuid can find an existing to-do but cannot build one; building needs the sequence.
  return BuildIfMissing(FindByKeys(m_todos, sequence, client_uuid), m_board, m_todos, sequence, create, &Board::todos,
                        MakeTodo);
}

CQVCommentPtr CQVBoardItemObjMgr::GetComment(uint64_t sequence, const std::string& client_uuid, bool create) {
  return BuildIfMissing(FindByKeys(m_comments, sequence, client_uuid), m_board, m_comments, sequence, create,
                        &Board::comments, MakeComment);
}

// Takes a record already in hand, so the content is not searched, and a record that has a uuid but
// no sequence still gets its object.
CQVTodoPtr CQVBoardItemObjMgr::GetTodoFromObject(const BoardTodo& record) {
  return FromRecord(m_board, m_todos, record, MakeTodo);
}

CQVCommentPtr CQVBoardItemObjMgr::GetCommentFromObject(const BoardComment& record) {
  return FromRecord(m_board, m_comments, record, MakeComment);
}

std::vector<CQVTodoPtr> CQVBoardItemObjMgr::GetTodos() {
  std::vector<CQVTodoPtr> todos;
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return todos;
  // The first call walks the content and lists in its order; later calls read the map, whose order
  // is not fixed. Callers that need an order have to sort.
  if (m_allTodosBuilt) {
    for (const auto& [key, todo] : m_todos) {
      // An object under its sequence and its client uuid is listed once.
      if (todo && key == (todo->GetRecordSequence() ? std::to_string(todo->GetRecordSequence())
                                                    : todo->GetRecordClientUuid())) {
        todos.push_back(todo);
      }
    }
    return todos;
  }
  for (const BoardTodo& record : board->GetContent().todos()) {
    if (record.is_deleted()) continue;
    if (CQVTodoPtr todo = GetTodoFromObject(record)) todos.push_back(todo);
  }
  // From here on the map counts as complete: a new to-do appears in later lists only if it is
  // added to m_todos.
  m_allTodosBuilt = true;
  return todos;
}

CQVPagePtr CQVBoardItemObjMgr::GetPage(uint64_t sequence, const std::string& client_uuid, bool create) {
  return BuildIfMissing(FindByKeys(m_pages, sequence, client_uuid), m_board, m_pages, sequence, create, &Board::pages,
                        [](const IQVBoardHostPtr& board, const BoardPage& record) {
                          return std::make_shared<CQVPage>(board, board->GetBoardId(), record.sequence(),
                                                           record.client_uuid());
                        });
}

CQVBoardResourcePtr CQVBoardItemObjMgr::GetResource(uint64_t sequence, const std::string& client_uuid, bool create) {
  return BuildIfMissing(FindByKeys(m_resources, sequence, client_uuid), m_board, m_resources, sequence, create,
                        &Board::resources, [](const IQVBoardHostPtr& board, const BoardResource& record) {
                          return std::make_shared<CQVBoardResource>(board, record.sequence(), record.client_uuid(),
                                                                    board->GetBoardId());
                        });
}

// Looks under both keys in m_files, then by uuid among the local files, then among the single-page
// files, and only then in the content.
CQVFilePtr CQVBoardItemObjMgr::GetFile(uint64_t sequence, const std::string& client_uuid, bool create) {
  CQVFilePtr file = FindByKeys(m_files, sequence, client_uuid);
  if (!file && !client_uuid.empty()) file = FindByKeys(m_localFiles, 0, client_uuid);
  if (!file && !client_uuid.empty()) file = FindByKeys(m_singlePageFiles, 0, client_uuid);
  IQVBoardHostPtr board = m_board.lock();
  // Unlike the getters that use BuildIfMissing, a file can also be built from its uuid alone, so
  // creation is refused only when both keys are missing.
  if (file || !create || (sequence == 0 && client_uuid.empty()) || !board) return file;
  const auto find = [&](const google::protobuf::RepeatedPtrField<BoardPageGroup>& groups) {
    // A known sequence decides alone; the uuid is compared only when the sequence is 0.
    return sequence ? CProtoBase::GetObjectFromRepeatedObjects(groups, sequence)
                    : CProtoBase::GetObjectFromRepeatedObjectsByKey(groups, client_uuid, &BoardPageGroup::client_uuid);
  };
  const Board& content = board->GetContent();
  uint64_t holder = 0;
  const BoardPageGroup* record = find(content.page_groups());
  // A deleted group at the top level counts as not found, so a live one in a folder can still be
  // used. `holder` stays 0 for a top-level file.
  if (!record || record->is_deleted()) record = FindInFolders(content.folders(), find, holder);
  return record ? BuildFile(board, *record, holder) : nullptr;
}

// Stores the file under both of its keys, so that either finds it later. A `holder` of 0 gives a
// file without a parent; otherwise GetFolder supplies the parent, building the tree first if need
// be.
CQVFilePtr CQVBoardItemObjMgr::BuildFile(const IQVBoardHostPtr& board, const BoardPageGroup& record, uint64_t holder) {
  CQVFolderPtr parent = holder ? GetFolder(holder, std::string()) : nullptr;
  auto file = std::make_shared<CQVFile>(board, record.sequence(), record.client_uuid(), parent, board->GetBoardId());
  if (!record.client_uuid().empty()) m_files[record.client_uuid()] = file;
  if (record.sequence()) m_files[std::to_string(record.sequence())] = file;
  board->AddItemObject(file);
  return file;
}

// The number is that of the file's original, not of the file: a file with sequence 12 and original
// 31 is found by 31. The map is not keyed by originals, hence the scan; existing objects go first
// so that no second one is built.
CQVFilePtr CQVBoardItemObjMgr::GetFileBySequence(uint64_t original_sequence, bool create) {
  if (original_sequence == 0) return nullptr;
  for (const auto& [key, file] : m_files) {
    if (file && file->GetOriginalSequence() == original_sequence) return file;
  }
  IQVBoardHostPtr board = m_board.lock();
  if (!create || !board) return nullptr;
  const auto find = [original_sequence](const google::protobuf::RepeatedPtrField<BoardPageGroup>& groups) {
    for (const BoardPageGroup& group : groups) {
      // Deleted groups are passed over inside the search, not afterwards: a deleted group with the
      // same original could otherwise hide a live one further on.
      if (!group.is_deleted() && group.original() == original_sequence) return &group;
    }
    // The cast gives both return statements of the lambda the same type, which its deduced return
    // type requires.
    return static_cast<const BoardPageGroup*>(nullptr);
  };
  const Board& content = board->GetContent();
  uint64_t holder = 0;
  const BoardPageGroup* record = find(content.page_groups());
  if (!record) record = FindInFolders(content.folders(), find, holder);
  return record ? BuildFile(board, *record, holder) : nullptr;
}

namespace {

// The objects that `find` gives for the live records of the folder's field
// (the board's top-level field for a null folder), in content order; none
// for a folder whose record is gone, or at the top level of a gone board.
template <class Ptr, class Record, class Find>
std::vector<Ptr> LiveChildren(const IQVBoardHostPtr& board, const CQVFolderPtr& folder,
                              const google::protobuf::RepeatedPtrField<Record>& (BoardFolder::*in_folder)() const,
                              const google::protobuf::RepeatedPtrField<Record>& (Board::*at_top)() const,
                              const Find& find) {
  std::vector<Ptr> children;
  const BoardFolder* record = folder ? folder->GetBoardFolder() : nullptr;
  // A folder's children need the folder's record; the top level needs the board. Past this line a
  // null `record` can only mean the top level.
  if (folder ? !record : !board) return children;
  for (const Record& child : record ? (record->*in_folder)() : (board->GetContent().*at_top)()) {
    if (child.is_deleted()) continue;
    if (Ptr found = find(child)) children.push_back(found);
  }
  return children;
}

}  // namespace

std::vector<CQVFilePtr> CQVBoardItemObjMgr::GetFolderFiles(const CQVFolderPtr& folder) {
  return LiveChildren<CQVFilePtr>(m_board.lock(), folder, &BoardFolder::files, &Board::page_groups,
                                  [this](const BoardPageGroup& group) {
                                    // Builds file objects that do not exist yet, so listing a
                                    // folder can add to m_files.
                                    return GetFile(group.sequence(), group.client_uuid(), true);
                                  });
}

std::vector<CQVFolderPtr> CQVBoardItemObjMgr::GetSubFolders(const CQVFolderPtr& folder) {
  return LiveChildren<CQVFolderPtr>(m_board.lock(), folder, &BoardFolder::folders, &Board::folders,
                                    [this](const BoardFolder& child) {
                                      // Folder objects are not built on demand for a single
                                      // record: a child that is neither in the tree nor added by
                                      // AddFolder is left out of the list.
                                      return GetFolder(child.sequence(), child.client_uuid());
                                    });
}

// Makes sure the tree exists before looking. With a sequence the uuid is ignored, so a numbered
// folder that is missing is not replaced by one found by uuid.
CQVFolderPtr CQVBoardItemObjMgr::GetFolder(uint64_t sequence, const std::string& client_uuid) {
  BuildFolderTree();
  return FindByKeys(m_folders, sequence, sequence ? std::string() : client_uuid);
}

void CQVBoardItemObjMgr::AddComment(const CQVCommentPtr& comment) {
  if (IQVBoardHostPtr board = m_board.lock(); board && comment) Register(board, m_comments, comment);
}

void CQVBoardItemObjMgr::AddPage(const CQVPagePtr& page) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !page) return;
  Register(board, m_pages, page);
  const std::string file_id = page->GetFileId();
  const uint64_t sequence = page->GetRecordSequence();
  const std::string& client_uuid = page->GetRecordClientUuid();
  // A numbered page is compared by number, an unnumbered one by uuid, so adding the same page
  // twice lists it once in its file.
  if (sequence != 0 ? HasFilePageSequence(file_id, sequence) : HasFilePageKey(file_id, client_uuid)) return;
  AddFilePageSequence(file_id, sequence, client_uuid);
}

void CQVBoardItemObjMgr::AddFolder(const CQVFolderPtr& folder) {
  if (IQVBoardHostPtr board = m_board.lock(); board && folder) Register(board, m_folders, folder);
}

void CQVBoardItemObjMgr::AddResource(const CQVBoardResourcePtr& resource) {
  if (IQVBoardHostPtr board = m_board.lock(); board && resource) Register(board, m_resources, resource);
}

void CQVBoardItemObjMgr::AddFile(const CQVFilePtr& file, bool created_locally) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !file) return;
  const std::string sequence = SequenceKey(*file);
  const std::string& client_uuid = file->GetRecordClientUuid();
  // Both keys are stored at once, unlike in Register, which picks one; a file stays reachable by
  // its uuid after it is numbered.
  for (const std::string& key : {sequence, client_uuid}) {
    if (key.empty()) continue;
    m_files[key] = file;
    board->AddItemObject(file);
  }
  // The two maps below are keyed by uuid, so a file without one has no place in them.
  if (client_uuid.empty()) return;
  if (created_locally) m_localFiles[client_uuid] = file;
  if (file->IsSinglePageFile()) m_singlePageFiles[client_uuid] = file;
}

// Adds the sequence key once the file is numbered and keeps the uuid key. With a sequence the file
// no longer counts as local.
void CQVBoardItemObjMgr::UpdateFile(const CQVFilePtr& file) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !file) return;
  const std::string sequence = SequenceKey(*file);
  for (const std::string& key : {sequence, file->GetRecordClientUuid()}) {
    if (!key.empty()) m_files[key] = file;
  }
  if (!sequence.empty()) m_localFiles.erase(file->GetRecordClientUuid());
}

// Spelled out instead of using Unregister because a file can be in three maps, and an entry left
// in one of them would let GetFile return it again.
void CQVBoardItemObjMgr::RemoveFile(const CQVFilePtr& file) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !file) return;
  const std::string& client_uuid = file->GetRecordClientUuid();
  for (const std::string& key : {SequenceKey(*file), client_uuid}) {
    if (!key.empty()) m_files.erase(key);
  }
  m_localFiles.erase(client_uuid);
  m_singlePageFiles.erase(client_uuid);
  board->RemoveItemObjectById(file->GetId());
}

void CQVBoardItemObjMgr::UpdatePage(const CQVPagePtr& page) {
  IQVBoardHostPtr board = m_board.lock();
  const uint64_t sequence = page ? page->GetRecordSequence() : 0;
  if (!board || sequence == 0) return;
  // A page object already under this number stays, so holders of it and later lookups keep sharing
  // the same one.
  m_pages.emplace(std::to_string(sequence), page);
  const std::string file_id = page->GetFileId();
  if (file_id.empty()) return;
  std::list<PageKey>& keys = m_filePages[file_id];
  // The page's place in the file must survive its numbering. With entries (0, "a") and (5, "b"), a
  // page "a" numbered 9 turns the first into (9, "a") and keeps it first. A page matching no entry
  // goes to the end.
  for (PageKey& key : keys) {
    if (key.sequence == sequence) return;
    // The page made here is the same page once numbered.
    if (key.sequence == 0 && !key.client_uuid.empty() && key.client_uuid == page->GetRecordClientUuid()) {
      key.sequence = sequence;
      return;
    }
  }
  keys.push_back(PageKey{sequence, page->GetRecordClientUuid()});
}

void CQVBoardItemObjMgr::UpdateFolder(const CQVFolderPtr& folder) {
  if (IQVBoardHostPtr board = m_board.lock(); board && folder) Rekey(m_folders, folder);
}

// The page's entry in m_filePages stays; GetFilePages passes over it once no live page is found
// for it.
void CQVBoardItemObjMgr::RemovePage(const CQVPagePtr& page) {
  if (IQVBoardHostPtr board = m_board.lock(); board && page) Unregister(board, m_pages, page);
}

void CQVBoardItemObjMgr::RemoveFolder(const CQVFolderPtr& folder) {
  if (IQVBoardHostPtr board = m_board.lock(); board && folder) Unregister(board, m_folders, folder);
}

void CQVBoardItemObjMgr::RemoveResource(const CQVBoardResourcePtr& resource) {
  if (IQVBoardHostPtr board = m_board.lock(); board && resource) Unregister(board, m_resources, resource);
}

bool CQVBoardItemObjMgr::HasFilePageSequence(const std::string& file_uuid, uint64_t page_sequence) const {
  auto it = m_filePages.find(file_uuid);
  if (it == m_filePages.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(),
                     [page_sequence](const PageKey& key) { return key.sequence == page_sequence; });
}

bool CQVBoardItemObjMgr::HasFilePageKey(const std::string& file_uuid, const std::string& page_client_uuid) const {
  auto it = m_filePages.find(file_uuid);
  if (it == m_filePages.end() || page_client_uuid.empty()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&page_client_uuid](const PageKey& key) {
    // Entries that already have a number do not match here; for those HasFilePageSequence is the
    // test to use.
    return key.sequence == 0 && key.client_uuid == page_client_uuid;
  });
}

// Appends without looking for duplicates, so a caller that may see a page twice checks first, as
// AddPage does. The order of the calls is the order in which GetFilePages lists the pages.
void CQVBoardItemObjMgr::AddFilePageSequence(const std::string& file_uuid, uint64_t page_sequence,
                                             const std::string& page_client_uuid) {
  m_filePages[file_uuid].push_back(PageKey{page_sequence, page_client_uuid});
}

// Pages come in the order of m_filePages. BuildFolderTree only noted the numbers of a real file's
// pages, so their objects may be built here on first use.
std::list<CQVPagePtr> CQVBoardItemObjMgr::GetFilePages(const std::string& file_client_uuid) {
  std::list<CQVPagePtr> pages;
  if (auto it = m_filePages.find(file_client_uuid); it != m_filePages.end()) {
    for (const PageKey& key : it->second) {
      // A numbered page is found by its sequence: its client uuid may name
      // an older object of the same page.
      CQVPagePtr page = GetPage(key.sequence, key.sequence ? std::string() : key.client_uuid, true);
      if (page && !page->IsDeleted()) pages.push_back(page);
    }
  }
  // The fallback is for single-page files: when the list yields no live page, the file's own page
  // object is used. An empty uuid cannot name such a file.
  if (!pages.empty() || file_client_uuid.empty()) return pages;
  auto single = m_singlePageFiles.find(file_client_uuid);
  CQVPagePtr own = single != m_singlePageFiles.end() && single->second ? single->second->GetSinglePage() : nullptr;
  if (own && !own->IsDeleted()) pages.push_back(own);
  return pages;
}

// Reads the comments at the board's top level and builds missing objects on the way. For a board
// that is not a meet it logs and returns an empty list.
std::vector<CQVCommentPtr> CQVBoardItemObjMgr::GetAllBoardComments() {
  std::vector<CQVCommentPtr> comments;
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return comments;
  if (!board->IsMeet()) {
    QV_SLOG_WARN("only meet need to fetch all comments");
    return comments;
  }
  for (const BoardComment& record : board->GetContent().comments()) {
    if (record.is_deleted()) continue;
    if (CQVCommentPtr comment = GetCommentFromObject(record)) comments.push_back(comment);
  }
  return comments;
}

void CQVBoardItemObjMgr::AddFeed(const CQVFeedPtr& feed, bool local) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !feed) return;
  // Registered before anyone is told, so that whoever handles the news below can already look the
  // feed up.
  Register(board, m_feeds, feed);
  if (local && !feed->GetRecordClientUuid().empty()) m_localFeeds[feed->GetRecordClientUuid()] = feed;
  // A file or to-do that has not built its activities finds the feed when it does.
  if (CQVFilePtr file = feed->GetFile(); file && file->IsActivitiesInitialized()) {
    file->OnActivityCreate(feed);
    return;
  }
  // Reached when the feed has no file or the file's activities are not built yet; of the rest,
  // only to-do feeds have someone to tell.
  if (!CQVFeed::IsTodoFeedType(static_cast<int>(feed->GetFeedType()))) return;
  const Board& snapshot = feed->GetSnapshot();
  if (snapshot.todos_size() == 0) return;
  // Not created on purpose: a to-do object that does not exist yet has no activities to extend. A
  // pushed feed goes to an existing to-do whether or not its activities are built, a local one
  // only if they are.
  CQVTodoPtr todo = GetTodo(snapshot.todos(0).sequence(), snapshot.todos(0).client_uuid(), false);
  // The handler that made a local activity tells "feeds" of nothing itself.
  if (todo && local && todo->IsActivitiesInitialized()) todo->OnActivityCreate(feed);
  else if (todo && !local) todo->OnPushedActivity(feed);
}

std::vector<CQVFeedPtr> CQVBoardItemObjMgr::GetLocalFeeds() const {
  std::vector<CQVFeedPtr> feeds;
  for (const auto& [key, feed] : m_localFeeds) {
    if (feed) feeds.push_back(feed);
  }
  // The map has no order to rely on, and GetFeedsByPagination appends these feeds as they come, so
  // the order is settled here.
  std::sort(feeds.begin(), feeds.end(), IQVBoardHost::CompareFeedTimeAscending);
  return feeds;
}

// `start` chooses the mode: 0 lists from the first record on, the largest uint64 lists the end of
// the board, and another value is the sequence of a base feed to list around. The result stays in
// content order, with local feeds, which have no record yet, behind the records.
std::list<CQVFeedPtr> CQVBoardItemObjMgr::GetFeedsByPagination(uint64_t start, int prev, int next) {
  std::list<CQVFeedPtr> listed;
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return listed;
  const auto& records = board->GetContent().feeds();
  const int n = records.size();
  const std::vector<CQVFeedPtr> local = GetLocalFeeds();
  // The displayable feed object of a record, built on demand; a feed built
  // while testing stays registered.
  const auto shown = [&](int index) -> CQVFeedPtr {
    const ObjectFeed& record = records.Get(index);
    CQVFeedPtr feed = GetFeed(record.sequence(), std::string(), true);
    return feed && feed->IsDisplayable() ? feed : nullptr;
  };
  // Walks from `from` by `step` until `count` feeds are listed (front or back).
  const auto walk = [&](int from, int step, int count, bool at_front) {
    // Only displayable feeds count, so hidden ones do not shorten a page: the walk goes on until
    // `count` are listed or the records end.
    int taken = 0;
    for (int i = from; i >= 0 && i < n && taken < count; i += step) {
      CQVFeedPtr feed = shown(i);
      if (!feed) continue;
      // Walking backwards inserts at the front, which brings the feeds back into content order.
      at_front ? listed.push_front(feed) : listed.push_back(feed);
      ++taken;
    }
    return taken;
  };
  const auto append_local = [&](int listed_so_far, int limit) {
    // Local feeds fill only what is left of the limit; the first argument says how much of it the
    // records have used.
    for (size_t i = 0; i < local.size() && listed_so_far < limit; ++i, ++listed_so_far) listed.push_back(local[i]);
  };
  if (start == 0) {
    // With `next` 10 and 7 displayable records, up to 3 local feeds follow. If the records fill
    // the page, none are added.
    append_local(walk(0, 1, next, false), next);
    return listed;
  }
  if (start == std::numeric_limits<uint64_t>::max() && n > 0) {
    // Local feeds are the tail of the list, so they take their share first and the records are
    // then put before them. With `prev` 10 and 4 local feeds, 6 records are walked from the last
    // one back.
    append_local(0, prev);
    walk(n - 1, -1, prev - static_cast<int>(listed.size()), true);
    return listed;
  }
  const int index = CProtoBase::GetObjectIndexFromRepeatedObjects(records, start);
  if (index < 0) {
    QV_SLOG_WARN("base feed not found: %llu", static_cast<unsigned long long>(start));
    return listed;
  }
  const int newer = next > 0 ? walk(index + 1, 1, next, false) : 0;
  // With `next` above 0 the base feed is counted among the `prev` ones, else it is left out. For
  // base index 20, `prev` 5 and `next` 5, with nothing hidden, the list is 16 to 25; with `next` 0
  // it is 15 to 19.
  if (prev > 0) walk(next > 0 ? index : index - 1, -1, prev, true);
  // Adds something only if fewer than `next` newer records were found, that is, when the walk
  // reached the end of the records; the local feeds then follow without a gap.
  append_local(newer, next);
  return listed;
}

void CQVBoardItemObjMgr::AddTodo(const CQVTodoPtr& todo) {
  if (IQVBoardHostPtr board = m_board.lock(); board && todo) Register(board, m_todos, todo);
}

void CQVBoardItemObjMgr::UpdateTodo(const CQVTodoPtr& todo, const std::vector<CQVFeedPtr>& todo_feeds,
                                    CQVObjectUpdateItem<CQVFeedPtr>& update) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !todo) return;
  Rekey(m_todos, todo);
  // A to-do that has not built its activities cannot list them, so the feeds given by the caller
  // are reported instead. In both cases the feeds are appended and what `update` already holds
  // stays.
  if (!todo->IsActivitiesInitialized()) {
    update.updatedItems.insert(update.updatedItems.end(), todo_feeds.begin(), todo_feeds.end());
    return;
  }
  std::vector<CQVFeedPtr> activities;
  todo->GetActivities(activities, false);
  update.updatedItems.insert(update.updatedItems.end(), activities.begin(), activities.end());
}

void CQVBoardItemObjMgr::RemoveTodo(const CQVTodoPtr& todo) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !todo) return;
  // The to-do's activities leave every list with it.
  std::vector<CQVFeedPtr> activities;
  todo->GetActivities(activities, false);
  // With no activities listed, the to-do's base feed, if there is one, is still taken out.
  if (activities.empty()) {
    if (CQVFeedPtr created = todo->GetBaseObjectFeed()) activities.push_back(created);
  }
  // Done before Unregister, while the to-do can still be looked up. The loop uses its own copy of
  // the list, so OnActivityDelete may change the to-do's.
  for (const CQVFeedPtr& feed : activities) todo->OnActivityDelete(feed);
  Unregister(board, m_todos, todo);
}

void CQVBoardItemObjMgr::UpdateFeed(const CQVFeedPtr& feed) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !feed) return;
  Rekey(m_feeds, feed);
  // A number means the server knows the feed, so it must leave the local ones; otherwise
  // GetFeedsByPagination would list it twice, as a record and as a local feed.
  if (feed->GetRecordSequence() != 0) m_localFeeds.erase(feed->GetRecordClientUuid());
  if (CQVFilePtr file = feed->GetFile()) file->OnActivityUpdate(feed);
}

// Takes the feed out of the maps and the board's register without telling its file; RemoveFeed
// adds that step.
void CQVBoardItemObjMgr::UnregisterFeed(const CQVFeedPtr& feed) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !feed) return;
  m_localFeeds.erase(feed->GetRecordClientUuid());
  Unregister(board, m_feeds, feed);
}

void CQVBoardItemObjMgr::RemoveFeed(const CQVFeedPtr& feed) {
  if (!m_board.lock() || !feed) return;
  // Goes first, so that a file reacting to the deletion no longer finds the feed in the maps.
  UnregisterFeed(feed);
  if (CQVFilePtr file = feed->GetFile()) file->OnActivityDelete(feed);
}

// These files live in a map of their own, so GetFile does not return them; GetFeedFile is the way
// to reach them. They are stored under both keys, as in AddFile.
void CQVBoardItemObjMgr::AddFeedFile(const CQVFilePtr& file) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !file) return;
  for (const std::string& key : {SequenceKey(*file), file->GetRecordClientUuid()}) {
    if (key.empty()) continue;
    m_feedFiles[key] = file;
    board->AddItemObject(file);
  }
}

// A plain lookup that builds nothing: null means that the file was not added or has been removed.
CQVFilePtr CQVBoardItemObjMgr::GetFeedFile(uint64_t sequence, const std::string& client_uuid) const {
  return FindByKeys(m_feedFiles, sequence, client_uuid);
}

void CQVBoardItemObjMgr::RemoveFeedFile(const CQVFilePtr& file) {
  if (IQVBoardHostPtr board = m_board.lock(); board && file) Unregister(board, m_feedFiles, file);
}

namespace {

// The flow that holds the feed among its built activities; null when none.
// Telling a flow of a change makes none.
CQVFlowPtr BuiltFlowOf(const CQVFeedPtr& feed) {
  CQVFlowPtr flow = feed ? feed->GetExistingFlow() : nullptr;
  // A flow whose activities are not built has no list to correct, so it is treated like no flow.
  return flow && flow->IsActivitiesInitialized() ? flow : nullptr;
}

}  // namespace

void CQVBoardItemObjMgr::UpdateComment(const CQVCommentPtr& comment, const std::vector<CQVFeedPtr>& comment_feeds,
                                       CQVObjectUpdateItem<CQVFeedPtr>& update) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !comment) return;
  Rekey(m_comments, comment);
  // The caller's feeds are reported whether or not a flow is told; the flow hears only of the feed
  // that belongs to the comment itself.
  update.updatedItems.insert(update.updatedItems.end(), comment_feeds.begin(), comment_feeds.end());
  const CQVFeedPtr created = comment->GetFeed();
  if (CQVFlowPtr flow = BuiltFlowOf(created)) flow->OnActivityUpdate(created);
}

void CQVBoardItemObjMgr::RemoveComment(const CQVCommentPtr& comment, const std::vector<CQVFeedPtr>& comment_feeds,
                                       CQVObjectUpdateItem<CQVFeedPtr>& update) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board || !comment) return;
  update.deletedItems.insert(update.deletedItems.end(), comment_feeds.begin(), comment_feeds.end());
  if (const CQVFeedPtr created = comment->GetFeed()) {
    // The comment's own feed stands in when the caller found none, so the deletion is still
    // reported. With feeds given it is not added, which avoids listing it twice.
    if (comment_feeds.empty()) update.deletedItems.push_back(created);
    if (CQVFlowPtr flow = BuiltFlowOf(created)) {
      // The comment's own flow ends with it; a flow it replied in loses it.
      if (flow->GetBaseObjectId() == comment->GetId()) {
        flow->OnObjectDelete();
      } else {
        flow->OnActivityDelete(created);
      }
    }
  }
  // Comes last, so the comment can still be looked up while its flow reacts above.
  Unregister(board, m_comments, comment);
}
