/*
 * Turns one reference of a to-do into the board's file and page objects and answers list and
 * property requests about them. Nothing found is cached: each read locks the owner, takes its
 * current BoardTodo, finds the reference by key and walks the snapshot board inside it. The same
 * two walks, one for files and one for pages, feed both the "reference_files" list and the deleted
 * check, so the two agree. When the board or the owner is gone the walks find nothing, which the
 * deleted check reports as true.
 */
#include "core/workflow/CQVReference.h"

#include <json/json.h>

#include <utility>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoardMessage.h"
#include "core/board/IQVBoardHost.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPage.h"
#include "core/request/QVRequestTable.h"

// The to-do keeps its references in a map of shared pointers, so a strong owner here would form a
// cycle.
CQVReference::CQVReference(const std::shared_ptr<IQVBoardHost>& board, std::weak_ptr<QVRecordItem> owner,
                           uint64_t sequence, std::string client_uuid)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)), m_board(board), m_owner(std::move(owner)) {}

CQVReference::~CQVReference() = default;

const char* CQVReference::GetClassName() { return "CQVReference"; }

const google::protobuf::Message* CQVReference::GetRecord() { return GetBoardReference(); }

const BoardReference* CQVReference::GetBoardReference() {
  std::shared_ptr<QVRecordItem> owner = m_owner.lock();
  // An owner whose record is not a BoardTodo gives null, as does one that is gone. The result
  // points into the owner's current record, so it must not be kept across a change of the to-do.
  const auto* todo = owner ? dynamic_cast<const BoardTodo*>(owner->GetRecord()) : nullptr;
  return todo ? FindRecord(todo->references()) : nullptr;
}

void CQVReference::GetReferencedFiles(std::list<std::shared_ptr<CQVFile>>& out) {
  IQVBoardHostPtr board = m_board.lock();
  const BoardReference* reference = GetBoardReference();
  if (!board || !reference) return;
  const Board& snapshot = reference->board();
  std::vector<uint64_t> links;
  for (const BoardReferenceLink& link : snapshot.reference_links()) {
    if (!link.is_deleted()) links.push_back(link.sequence());
  }
  // The size counts deleted links too: a snapshot whose only link is deleted does not fall back to
  // its folder or page groups.
  if (snapshot.reference_links_size() == 0) {
    const BoardFolder* folder = nullptr;
    CQVBoardMessage::GetInnermostFolder(snapshot, &folder);
    // The folder pointer stays null when the snapshot names no folder, and the top-level page
    // groups are used instead.
    const auto& files = folder ? folder->files() : snapshot.page_groups();
    for (const BoardPageGroup& file : files) {
      if (file.is_deleted()) continue;
      if (CQVFilePtr found = board->GetFile(file.sequence(), file.client_uuid())) out.push_back(found);
    }
  }
  board->GetReferenceLinkFiles(links, out);
}

void CQVReference::GetReferencedPages(std::list<std::shared_ptr<CQVPage>>& out) {
  IQVBoardHostPtr board = m_board.lock();
  const BoardReference* reference = GetBoardReference();
  if (!board || !reference) return;
  for (const BoardPage& page : reference->board().pages()) {
    if (page.is_deleted()) continue;
    CQVPagePtr found = board->GetPage(page.sequence(), page.client_uuid());
    // The snapshot is a copy and may still show a page as live after the board deleted it, so the
    // board's page is asked as well.
    if (found && !found->IsDeleted()) out.push_back(found);
  }
}

bool CQVReference::IsOriginalFileDeleted() {
  std::list<CQVFilePtr> files;
  std::list<CQVPagePtr> pages;
  GetReferencedFiles(files);
  GetReferencedPages(pages);
  return files.empty() && pages.empty();
}

long CQVReference::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVReference> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVReference::HandleRetrieveList},
      {"RETRIEVE_PROPERTY", &CQVReference::HandleRetrieveProperty},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVReference::HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply) {
  static const QVListTable<CQVReference> lists({
      {"reference_files", "", &CQVReference::HandleReferenceFilesList},
  });
  // A reference keeps no list subscribers, so the dispatch gets an empty set that ends with this
  // call.
  QVListSubscribers none;
  return lists.Dispatch(*this, none, params, reply);
}

long CQVReference::GetReferenceFileIds(const std::string& name, std::list<std::string>& file_ids,
                                       std::list<std::string>& page_ids) {
  if (name != "reference_files") return QV_RESULT_ANSWERED;
  std::list<CQVFilePtr> files;
  std::list<CQVPagePtr> pages;
  GetReferencedFiles(files);
  GetReferencedPages(pages);
  // Ids are appended; what the caller's lists already hold stays.
  for (const CQVFilePtr& file : files) file_ids.push_back(file->GetId());
  for (const CQVPagePtr& page : pages) page_ids.push_back(page->GetId());
  return QV_RESULT_ANSWERED;
}

long CQVReference::HandleReferenceFilesList(const JsonRequestParameters&, QVReply& reply) {
  std::list<std::string> files;
  std::list<std::string> pages;
  GetReferenceFileIds("reference_files", files, pages);
  // Created as an array so that a reference with nothing to show answers an empty list, not null.
  Json::Value entries(Json::arrayValue);
  const auto add = [&entries](const std::string& id, const char* type) {
    Json::Value entry;
    entry["id"] = id;
    entry["type"] = type;
    entries.append(entry);
  };
  for (const std::string& file : files) add(file, "FILE");
  for (const std::string& page : pages) add(page, "PAGE");
  // The entries are captured by reference, so they must outlive the callback.
  return reply.Answer([&entries](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetSuccessResponse(request, response);
    (*response)["data"]["reference_files"] = entries;
  });
}

long CQVReference::HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

const QVPropertyTable<CQVReference>& CQVReference::Properties() {
  using Row = QVPropertyTable<CQVReference>::Row;
  static const QVPropertyTable<CQVReference> reserved({
      Row("is_original_file_deleted", +[](CQVReference& self) { return CQVVariant(self.IsOriginalFileDeleted()); }),
  });
  return reserved;
}

bool CQVReference::IsReferenceProperty(const std::string& name) { return Properties().IsReserved(name); }

long CQVReference::GetReferenceProperty(const std::string& name, CQVVariant& out) {
  // Checked first because GetProperty would otherwise go on to read a record field of that name,
  // "sequence" for example, and overwrite the caller's value.
  if (!IsReferenceProperty(name)) return QV_RESULT_ANSWERED;
  long result = QV_RESULT_ANSWERED;
  out = GetProperty(std::string(), std::string(), std::string(), name, result);
  return QV_RESULT_ANSWERED;
}

CQVVariant CQVReference::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                     const std::string& name, long& result) {
  QVPropertyRead read{request_id, result};
  return Properties().Get(*this, name, GetBoardReference(), read);
}
