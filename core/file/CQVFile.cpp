/*
 * Presents one page group of a board as a file, joining the server's record with changes still
 * waiting here. UpdateCurrentObject replays those changes on a copy of the server's record, and
 * GetPageGroup, through which the accessors read, prefers that copy. While changes wait, an
 * altered key, parent or server record therefore shows only after UpdateCurrentObject has run
 * again. Where the record lacks a time, a creator or an original, the accessors fall back on the
 * first page or the original resource. SDK requests are dispatched by HandleSdkRequest, and
 * property names are resolved by the table in Properties.
 */
#include "core/file/CQVFile.h"
#include "core/object/CQVObjectUtility.h"

#include <utility>

#include "boarddef.pb.h"
#include "core/board/CQVContentMerge.h"
#include "core/board/CQVNamedRecord.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPage.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"

namespace {


// The file's part of one waiting change: its page group at the top level,
// else the first file of the innermost folder down the first folders.
const BoardPageGroup* FileOfChange(const Board& change) {
  // Looks at first elements alone, at every level. A change holding folder A, in it folder B and
  // in that file X gives X; files lying directly in A are not considered, because A is not the
  // innermost folder.
  if (change.page_groups_size() > 0) return &change.page_groups(0);
  if (change.folders_size() == 0) return nullptr;
  const BoardFolder* folder = &change.folders(0);
  while (folder->folders_size() > 0) folder = &folder->folders(0);
  // A folder change that carries no file gives null, and UpdateCurrentObject then passes over it.
  return folder->files_size() > 0 ? &folder->files(0) : nullptr;
}

// Turns a missing object into an empty variant, so the getters below need no null checks of their
// own.
CQVVariant IdOrEmpty(const QVItemObjectPtr& item) { return item ? CQVVariant(item->GetId()) : CQVVariant(); }

// The live page group that item id names among the files, else in the live
// folders below, depth first.
const BoardPageGroup* FindNamedFile(const google::protobuf::RepeatedPtrField<BoardPageGroup>& files,
                                    const google::protobuf::RepeatedPtrField<BoardFolder>& folders,
                                    const std::string& id) {
  // The files of one level are tried before its folders, so a match higher up wins over one
  // further down.
  for (const BoardPageGroup& file : files) {
    if (file.is_deleted()) continue;
    if (IsRecordNamed(file, id)) return &file;
  }
  for (const BoardFolder& folder : folders) {
    // A deleted folder hides everything below it, even files that are not marked deleted
    // themselves.
    if (folder.is_deleted()) continue;
    if (const BoardPageGroup* found = FindNamedFile(folder.files(), folder.folders(), id)) return found;
  }
  return nullptr;
}

}  // namespace

CQVFile::CQVFile(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence, std::string client_uuid,
                 CQVFolderPtr parent, std::string board_id)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_board(board),
      m_parent(std::move(parent)),
      m_boardId(std::move(board_id)) {
  // Needs the key and the parent, both set by the initializers above. The original is remembered
  // so that GetOriginalSequence can still answer when the record is gone.
  if (const BoardPageGroup* record = GetPageGroup(); record && record->has_original()) {
    m_originalSequence = record->original();
  }
}

CQVFile::~CQVFile() = default;

// Drops the references to other objects so that they do not keep each other alive. Afterwards the
// file no longer knows its folder, and GetServerPageGroup looks among the board's top-level files,
// so call this when the file is being given up.
void CQVFile::ReleaseLinks() {
  m_page.reset();
  m_parent.reset();
  m_createFeed.reset();
  m_activities.clear();
  CQVBoardRecordItem::ReleaseLinks();
}

// The content is searched just to turn the id into a key; the object comes from the board's
// GetFile. An id that names no live file gives null.
QVItemObjectPtr CQVFile::BuildItemById(const std::shared_ptr<IQVBoardHost>& board, const std::string& id) {
  if (!board || id.empty()) return nullptr;
  const Board& content = board->GetContent();
  const BoardPageGroup* record = FindNamedFile(content.page_groups(), content.folders(), id);
  return record ? board->GetFile(record->sequence(), record->client_uuid()) : nullptr;
}

const char* CQVFile::GetClassName() { return "CQVFile"; }

const google::protobuf::Message* CQVFile::GetRecord() { return GetPageGroup(); }

// The local copy, while there is one, hides the server's record completely. It already contains
// that record's fields, merged with the waiting changes.
const BoardPageGroup* CQVFile::GetPageGroup() {
  return m_localContent ? m_localContent.get() : GetServerPageGroup();
}

const BoardPageGroup* CQVFile::GetServerPageGroup() {
  // The file's own record comes first and needs neither board nor folder.
  if (m_ownRecord) return m_ownRecord.get();
  // A file with a parent is looked for in that folder alone. If the folder's record is gone the
  // answer is null, without trying the top level.
  if (m_parent) {
    const BoardFolder* folder = m_parent->GetBoardFolder();
    return folder ? FindRecord(folder->files()) : nullptr;
  }
  IQVBoardHostPtr board = m_board.lock();
  return board ? FindRecord(board->GetContent().page_groups()) : nullptr;
}

// Rebuilds the local copy from the start each time instead of adding to the last one, so a change
// that has left the waiting list leaves no trace. With none waiting, the copy goes and the
// server's record shows again.
void CQVFile::UpdateCurrentObject() {
  if (m_OfflineChanges.empty()) {
    m_localContent.reset();
  } else {
    auto local = std::make_unique<BoardPageGroup>();
    // A file the server does not know yet starts from an empty record, and the waiting changes
    // supply its fields.
    if (const BoardPageGroup* server = GetServerPageGroup()) *local = *server;
    // Replayed in list order, each on top of the result of those before it. A null entry or one
    // without a file part is passed over.
    for (const CacheObjectPtr& change : m_OfflineChanges) {
      const BoardPageGroup* part = change ? FileOfChange(change->board()) : nullptr;
      if (part) CQVContentMerge::MergeByKey(*part, local.get());
    }
    m_localContent = std::move(local);
  }
  // Overwritten only when the current record has an original; otherwise the one remembered earlier
  // stays.
  if (const BoardPageGroup* current = GetPageGroup(); current && current->has_original()) {
    m_originalSequence = current->original();
  }
}

void CQVFile::SetPageGroup(const BoardPageGroup& record, CQVFolderPtr parent, std::string board_id) {
  // A file with its own record keeps its key, since that record does not come from the board's
  // content.
  if (!m_ownRecord) SetRecordKey(record.sequence(), record.client_uuid());
  m_parent = std::move(parent);
  m_boardId = std::move(board_id);
  // Must follow the new key and parent, because the server's record is found through both.
  UpdateCurrentObject();
  // Comes last, so that whoever is told reads the updated file. shared_from_this needs an owning
  // shared_ptr, so this method cannot be called from the constructor.
  NotifyReferrers(shared_from_this(), record.is_deleted());
}

void CQVFile::SetSinglePageFile(bool single_page) {
  m_isSinglePage = single_page;
  // Dropped in both cases: switching the mode off returns the file to the board's content,
  // switching it on starts from a fresh record.
  m_ownRecord.reset();
  if (!single_page) return;
  m_ownRecord = std::make_unique<BoardPageGroup>();
  // The record carries nothing but the client uuid. That is enough for GetPageGroup to be
  // non-null, which GetFirstPage requires.
  m_ownRecord->set_client_uuid(GetRecordClientUuid());
}

void CQVFile::SetOwnRecord(const BoardPageGroup& record) {
  m_ownRecord = std::make_unique<BoardPageGroup>(record);
  UpdateCurrentObject();
}

// ---- Accessors ----

bool CQVFile::IsDeleted() {
  // A missing record counts as not deleted, so a caller who needs an existing file must check
  // GetPageGroup too.
  const BoardPageGroup* record = GetPageGroup();
  return record && record->is_deleted();
}

std::string CQVFile::GetName() {
  const BoardPageGroup* record = GetPageGroup();
  return record ? record->name() : std::string();
}

float CQVFile::GetOrderNumber() {
  // A file made of a single page takes its place from the page's number; the record's order number
  // is read for the others.
  if (CQVPagePtr page = GetSinglePage()) return page->GetPageNumber();
  const BoardPageGroup* record = GetPageGroup();
  return record ? IQVBoardHost::ReadOrderNumber(record->order_number()) : 0.0f;
}

std::vector<std::string> CQVFile::GetPageIds() {
  std::vector<std::string> ids;
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return ids;
  for (const CQVPagePtr& page : board->GetItems()->GetFilePages(GetClientUuid())) {
    // Deleted pages are left out here but not in GetPageCount, so the count can be higher than the
    // number of ids.
    if (page && !page->IsDeleted()) ids.push_back(page->GetId());
  }
  return ids;
}

int CQVFile::GetPageCount() {
  IQVBoardHostPtr board = m_board.lock();
  return board ? static_cast<int>(board->GetItems()->GetFilePages(GetClientUuid()).size()) : 0;
}

CQVPagePtr CQVFile::GetFirstPage() {
  // Checked before the remembered page, so a file without a record has no first page even if one
  // was found earlier.
  if (!GetPageGroup()) return nullptr;
  if (m_page) return m_page;
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return nullptr;
  std::list<CQVPagePtr> pages = board->GetItems()->GetFilePages(GetClientUuid());
  // Remembered from here on: later calls answer this page without consulting the board's order
  // again. An empty list leaves it unset, so the next call tries again.
  if (!pages.empty()) m_page = pages.front();
  return m_page;
}

CQVBoardResourcePtr CQVFile::GetOriginalResource() {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return nullptr;
  const BoardPageGroup* record = GetPageGroup();
  // The record's original wins. The resource is asked for by sequence, with an empty client uuid.
  if (record && record->has_original()) return board->GetResource(record->original(), std::string());
  // Uses the page already remembered and does not look for one, so this fallback works once
  // GetFirstPage has found a page.
  const BoardPage* page = m_page ? m_page->GetBoardPage() : nullptr;
  if (page && page->original_resource_sequence() != 0) {
    return board->GetResource(page->original_resource_sequence(), std::string());
  }
  return nullptr;
}

uint64_t CQVFile::GetOriginalSequence() {
  const BoardPageGroup* record = GetPageGroup();
  // An original of 0 counts as none: if the record says 0 and 7 was remembered earlier, the answer
  // is 7.
  return record && record->original() != 0 ? record->original() : m_originalSequence;
}

std::shared_ptr<CQVBoardActor> CQVFile::GetCreator() {
  // A file whose pages were never made (an attachment not converted) is
  // still somebody's: its original resource names who added it.
  CQVPagePtr page = GetFirstPage();
  if (std::shared_ptr<CQVBoardActor> creator = page ? page->GetCreator() : nullptr) return creator;
  // Asked after GetFirstPage, which may just have remembered a page; GetOriginalResource can then
  // find the original through that page.
  CQVBoardResourcePtr original = GetOriginalResource();
  return original ? original->GetCreator() : nullptr;
}

std::string CQVFile::GetBoardId() {
  IQVBoardHostPtr board = m_board.lock();
  return board ? board->GetBoardId() : std::string();
}

uint64_t CQVFile::GetUpdatedTime() {
  const BoardPageGroup* record = GetPageGroup();
  // A time of 0 means unset. The remembered page's time then stands in, and without such a page
  // the answer is 0. GetCreatedTime follows the same steps.
  if (record && record->updated_time() != 0) return record->updated_time();
  const BoardPage* page = m_page ? m_page->GetBoardPage() : nullptr;
  return page ? page->updated_time() : 0;
}

uint64_t CQVFile::GetCreatedTime() {
  const BoardPageGroup* record = GetPageGroup();
  if (record && record->created_time() != 0) return record->created_time();
  const BoardPage* page = m_page ? m_page->GetBoardPage() : nullptr;
  return page ? page->created_time() : 0;
}

std::string CQVFile::GetPageClientUuid() { return m_page ? m_page->GetClientUuid() : std::string(); }

uint64_t CQVFile::GetPageSequence() { return m_page ? m_page->GetSequence() : 0; }

bool CQVFile::HasResourceOrPages() {
  if (CQVBoardResourcePtr original = GetOriginalResource()) {
    const BoardResource* record = original->GetBoardResource();
    // One original that is not deleted is enough; otherwise the file still counts as having
    // content when the board lists pages for it.
    if (record && !record->is_deleted()) return true;
  }
  return GetPageCount() != 0;
}

// ---- Properties and lists ----

const QVPropertyTable<CQVFile>& CQVFile::Properties() {
  using F = CQVFile;
  // The plus sign turns a lambda without captures into a plain function pointer, so these rows
  // have a definite type beside those naming member functions.
  static const QVPropertyTable<CQVFile> table = {
      {"name", +[](F& f) { return CQVVariant(f.GetName()); }},
      {"first_page", &F::GetFirstPageProperty},
      {"board_id", +[](F& f) { return CQVVariant(f.GetBoardId()); }},
      {"parent", &F::GetParentProperty},
      {"original_resource", &F::GetOriginalResourceProperty},
      {"is_server_file", +[](F& f) {
         const BoardPageGroup* record = f.GetPageGroup();
         // A single-page file answers true even without a sequence, since its own record never
         // receives one from SetSinglePageFile.
         return CQVVariant(record && record->sequence() != 0 ? true : f.IsSinglePageFile());
       }},
      {"page_count", +[](F& f) { return CQVVariant(static_cast<int64_t>(f.GetPageCount())); }},
      {"pages", +[](F& f) { return CQVVariant(f.GetPageIds()); }},
      {"updated_time", +[](F& f) { return CQVVariant(static_cast<int64_t>(f.GetUpdatedTime())); }},
      {"file_activity_count", +[](F& f) { return CQVVariant(f.GetFileActivityCount()); }},
      {"created_time", +[](F& f) { return CQVVariant(static_cast<int64_t>(f.GetCreatedTime())); }},
      {"creator", &F::GetCreatorProperty},
      {"file_covert_status", &F::GetConvertStatusProperty},
      {"converted_page_count", &F::GetConvertedPageCountProperty},
      {"total_page_count", &F::GetTotalPageCountProperty},
  };
  return table;
}

// Asks the same table that GetProperty reads, so a row added there is recognised here as well.
bool CQVFile::IsFileProperty(const std::string& name) { return Properties().IsReserved(name); }

CQVVariant CQVFile::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                const std::string& name, long& result) {
  QVPropertyRead read{request_id, result};
  return Properties().Get(*this, name, GetPageGroup(), read);
}

CQVVariant CQVFile::GetFirstPageProperty() { return IdOrEmpty(GetFirstPage()); }

// A file at the top level answers an empty string, whereas the neighbouring getters answer an
// empty variant for a missing object.
CQVVariant CQVFile::GetParentProperty() { return CQVVariant(m_parent ? m_parent->GetId() : std::string()); }

CQVVariant CQVFile::GetOriginalResourceProperty() { return IdOrEmpty(GetOriginalResource()); }

CQVVariant CQVFile::GetCreatorProperty() { return IdOrEmpty(GetCreator()); }

CQVVariant CQVFile::GetConvertStatusProperty() {
  CQVBoardResourcePtr original = GetOriginalResource();
  const BoardResource* record = original ? original->GetBoardResource() : nullptr;
  // No original resource answers 0, the same as a resource whose status has that number.
  return CQVVariant(static_cast<int32_t>(record ? record->status() : 0));
}

CQVVariant CQVFile::GetConvertedPageCountProperty() {
  CQVBoardResourcePtr original = GetOriginalResource();
  const BoardResource* record = original ? original->GetBoardResource() : nullptr;
  // A count of 0 is taken as not reported, and the file's pages are counted instead: 3 converted
  // gives 3, while 0 with five pages present gives 5.
  if (record && record->converted_pages() != 0) return CQVVariant(static_cast<int64_t>(record->converted_pages()));
  return CQVVariant(static_cast<int64_t>(GetPageCount()));
}

CQVVariant CQVFile::GetTotalPageCountProperty() {
  CQVBoardResourcePtr original = GetOriginalResource();
  const BoardResource* record = original ? original->GetBoardResource() : nullptr;
  // The same rule for the total: a resource reporting 12 pages answers 12 while just 3 are here,
  // so progress can be shown as 3 of 12.
  if (record && record->total_pages() != 0) return CQVVariant(static_cast<int64_t>(record->total_pages()));
  return CQVVariant(static_cast<int64_t>(GetPageCount()));
}

long CQVFile::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVFile> table(qvkit::kUnsupportedRequestLog, {
      {"RETRIEVE_LIST", &CQVFile::HandleListRequest},
      {"RETRIEVE_PROPERTY", &CQVFile::HandlePropertyRequest},
      {"FILE_PAGE", &CQVFile::HandleFilePageRequest, qvkit::kChange},
      {"BOARD_REQUEST_UPDATE_RESOURCE", &CQVFile::HandleUpdateResourceRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// Goes straight to the list handler without the request table, so it has to make the reply itself.
long CQVFile::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                              JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleListRequest(params, reply);
}

long CQVFile::HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

long CQVFile::HandleListRequest(const JsonRequestParameters& params, QVReply& reply) {
  // Handled before the name and the board are checked, so a subscription can be ended without
  // naming a list and after the board is gone.
  if (qvkit::EndsSubscription(params)) {
    // Erasing an id that is not subscribed does nothing, so the request need not say which kind of
    // subscription it ends, except that a page's needs the page id.
    m_activitySubscribers.erase(params.request_id);
    const std::string page_id = params.data ? QVJsonUtility::GetString(params.data, "page_id") : std::string();
    // Uses find rather than the index operator, which would add an empty entry for a page nobody
    // subscribed to.
    if (auto it = m_pageActivitySubscribers.find(page_id); !page_id.empty() && it != m_pageActivitySubscribers.end()) {
      it->second.erase(params.request_id);
    }
    return reply.Succeed();
  }
  const std::string name = qvkit::ListName(params);
  if (name.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid property");
  // Nothing is answered for a board that is gone: the reply owes its
  // failure itself.
  if (m_board.expired()) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  if (name == "file_activities") return HandleActivitiesList(params, reply);
  if (name == "pages") {
    // Deleted pages are already left out. A file without pages still answers successfully, with an
    // empty list.
    const std::vector<std::string> ids = GetPageIds();
    const std::list<std::string> listed(ids.begin(), ids.end());
    return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
      QVJsonUtility::SetIdListResponse(request, response, "pages", CQVObjectUtility::kSuccess, listed);
    });
  }
  return reply.Fail(QVDetailCode::kInvalidProperty, "unknown property type");
}
