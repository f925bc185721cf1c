// Deletion of files and pages. A deletion shows at once (one offline change
// of the board that names every deleted file or page), its server requests
// go out (files queued, the pages of single-page files at once) and the
// request gets one final answer when every part of it is settled: success
// when all succeeded, else the first failure.
#include <algorithm>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardFileSelection.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardMessage.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/IQVRequestSender.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardActor.h"
#include "core/object/CQVObjectUtility.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/RequestQueueItem.h"

// The parts of one deletion still waiting for the server, and how those
// settled so far ended.
class CQVBoardDeletion {
 public:
  int waiting = 0;
  std::optional<std::pair<int, std::string>> failure;  // the first failure: detail code, message
  std::string property;                               // "files" or "pages"
  std::vector<std::string> item_ids;                  // of what the request named
};

namespace {

const char kPart[] = "deletion_part";
const char kFilesPart[] = "files";        // the queued deletion of files
const char kPagesPart[] = "pages";        // the queued deletion of pages
const char kSinglePagesPart[] = "single_pages";  // the pages of single-page files, sent at once

// The item objects of the string entries of data[key] that are of type T.
template <class T>
std::vector<std::shared_ptr<T>> ItemsOf(CQVBoard& board, const JsonValuePtr& data, const char* key) {
  std::vector<std::shared_ptr<T>> items;
  if (!data || !data->isObject() || !(*data)[key].isArray()) return items;
  for (const Json::Value& entry : (*data)[key]) {
    if (!entry.isString()) continue;
    if (auto item = std::dynamic_pointer_cast<T>(board.GetItemObject(entry.asString()))) items.push_back(item);
  }
  return items;
}

// The creator of a file: of its first page, else of its original resource.
std::shared_ptr<CQVBoardActor> CreatorOf(CQVBoard& board, const CQVFilePtr& file,
                                         const std::list<CQVPagePtr>& pages) {
  if (!pages.empty() && pages.front()) {
    if (auto creator = pages.front()->GetCreator()) return creator;
  }
  const BoardPageGroup* group = file->GetPageGroup();
  CQVBoardResourcePtr original = group && group->original() ? board.GetResource(group->original(), "") : nullptr;
  return original ? original->GetCreator() : nullptr;
}

// The five audit texts of a file deletion, one value per file joined by ",".
class AuditTexts {
 public:
  void Add(CQVBoard& board, const CQVFilePtr& file, const std::list<CQVPagePtr>& pages) {
    const BoardPageGroup* group = file->GetPageGroup();
    const BoardResource* original = nullptr;
    if (group && group->original()) {
      CQVBoardResourcePtr resource = board.GetResource(group->original(), "");
      original = resource ? resource->GetBoardResource() : nullptr;
    }
    std::shared_ptr<CQVBoardActor> creator = CreatorOf(board, file, pages);
    Append(0, group ? group->name() : std::string());
    Append(1, original ? original->hash() : std::string());
    Append(2, creator ? creator->GetUserId() : std::string());
    Append(3, creator ? creator->GetUserGroupId() : std::string());
    Append(4, creator ? creator->GetUniqueId() : std::string());
  }
  void Store(CQVResponseTag& tag) const {
    static const char* const kNames[] = {"file_name", "file_hash", "creator_user_id", "creator_org_id",
                                         "creator_unique_id"};
    for (int i = 0; i < 5; ++i) tag.SetVariant(kNames[i], texts_[i]);
  }

 private:
  void Append(int index, const std::string& value) {
    if (count_[index]++ > 0) texts_[index] += ",";
    texts_[index] += value;
  }
  std::string texts_[5];
  int count_[5] = {};
};

// Files added or deleted, by the folder that lists them (null: the top level).
using FilesByFolder = std::map<CQVFolderPtr, CQVObjectUpdateItem<CQVFilePtr>>;

// Each folder's "files" subscribers hear of their own folder's files.
void NotifyFolders(const CQVBoard& board, const FilesByFolder& files, std::vector<JsonValuePtr>& events) {
  for (const auto& [folder, update] : files) {
    CQVObjectUtility::NotifyObjectUpdate(board.GetBoardId(), "files", update, board.GetFileSubscribers(folder),
                                         events);
  }
}

std::vector<std::string> StringsOf(const CQVResponseTag::VariantList& values) {
  std::vector<std::string> strings;
  for (const CQVVariant& value : values) {
    if (!value.StringValue().empty()) strings.push_back(value.StringValue());
  }
  return strings;
}

}  // namespace

namespace {
// A part that a local-only board ends at once, as the server's success would.
ClientResponse LocalSuccess() {
  ClientResponse success;
  success.set_code(RESPONSE_SUCCESS);
  return success;
}
}  // namespace

long CQVBoard::HandleFileDeleteRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::vector<CQVFilePtr> files = ItemsOf<CQVFile>(*this, params.data, "files");
  if (files.empty()) return reply.Succeed();
  return DeleteFiles(reply, files, false);
}

long CQVBoard::DeleteFiles(QVReply& reply, const std::vector<CQVFilePtr>& files, bool suppress_feed) {
  const std::string request_id = reply.request_id();
  // A deletion is tracked under its request id until every file is gone.
  if (m_deletions.count(request_id)) return reply.Fail(QVDetailCode::kBadRequest, "duplicate request id");
  const bool any = std::any_of(files.begin(), files.end(), [](const CQVFilePtr& file) {
    return !file->IsSinglePageFile() || file->GetSinglePage();
  });
  if (!any) return reply.Fail(QVDetailCode::kInvalidProperty, "no valid file found");
  const JsonValuePtr request = reply.request();
  auto deletion = std::make_shared<CQVBoardDeletion>();
  deletion->property = "files";
  for (const CQVFilePtr& file : files) deletion->item_ids.push_back(file->GetId());
  m_deletions[request_id] = deletion;
  const long result = reply.Pending();
  m_PendingRequests.Add(std::move(reply));
  StartFileDeletion(request_id, request, files, suppress_feed);
  return result;
}

void CQVBoard::StartFileDeletion(const std::string& request_id, const JsonValuePtr& request,
                                 const std::vector<CQVFilePtr>& files, bool suppress_feed) {
  auto found = m_deletions.find(request_id);
  if (found == m_deletions.end()) return;
  std::shared_ptr<CQVBoardDeletion> deletion = found->second;
  JsonRequestParameters params(request);
  Board change;
  change.set_id(m_boardId);
  Board pages_change;
  pages_change.set_id(m_boardId);
  AuditTexts audit;
  FilesByFolder update;
  // The pages that go, by the folder whose list shows their file.
  std::map<CQVFolderPtr, CQVObjectUpdateItem<CQVPagePtr>> pages;
  std::vector<CQVVariant> ids;
  for (const CQVFilePtr& file : files) {
    if (file->IsSinglePageFile()) {
      // Sent as a page deletion; the server's update removes the file.
      CQVPagePtr page = file->GetSinglePage();
      if (!page) continue;
      qvboard::AddPageByKey(*page, pages_change)->set_is_deleted(true);
      continue;
    }
    // Each file is named at its own folder path, so files of several
    // folders go in one request and none the request named is left out.
    qvboard::AddFileAtItsFolderPath(*file, change)->set_is_deleted(true);
    const std::list<CQVPagePtr> file_pages = GetItemObjMgr()->GetFilePages(file->GetClientUuid());
    for (const CQVPagePtr& page : file_pages) pages[file->GetParent()].deletedItems.push_back(page);
    audit.Add(*this, file, file_pages);
    update[file->GetParent()].deletedItems.push_back(file);
    ids.emplace_back(file->GetId());
  }

  if (!ids.empty()) {
    // One change for the whole request: each file is its own element, and
    // dropping the change brings every file back at once.
    ApplyLocalChange(change, shared_from_this(), request_id);
    Events events;
    for (const auto& [folder, gone] : pages) {
      CQVObjectUtility::BuildFileUpdateResponses(CQVObjectUpdateItem<CQVFilePtr>(), gone, {}, {},
                                                 GetFileSubscribers(folder), events);
    }
    NotifyFolders(*this, update, events);
    PostEvents(events);
    auto tag = std::make_shared<CQVResponseTag>();
    tag->request_type = "DELETE_FILE";
    tag->request_id = request_id;
    tag->SetVariant(kPart, kFilesPart);
    tag->SetVariant("property", "files");
    tag->SetVariantList("item_id", ids);
    audit.Store(*tag);
    QVClientParams client_params;
    if (suppress_feed) client_params.emplace_back(BOARD_REQUEST_SUPPRESS_FEED, std::string());
    if (QVJsonUtility::GetBool(params.options, "silent")) {
      client_params.emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, std::string());
    }
    ++deletion->waiting;
    if (IsLocalOnly()) {
      // Nothing of a local-only board reaches the server: the change is final.
      const ClientResponse success = LocalSuccess();
      SettleDeletionPart(request_id, &success);
    } else {
      JsonValuePtr queued_request = request;
    JsonValuePtr response = std::make_shared<Json::Value>();
      RequestQueueItem item = qvkit::MakeQueueItem(*this, tag);
      QueueBoardRequestWithParams(BOARD_REQUEST_DELETE_PAGE_GROUP, change, client_params, queued_request, response,
                                  item);
    }
  }

  if (pages_change.pages_size() > 0) {
    auto tag = std::make_shared<CQVResponseTag>();
    tag->request_type = "BOARD_DELETE_PAEG";
    tag->request_id = request_id;
    tag->SetVariant(kPart, kSinglePagesPart);
    ClientRequestPtr page_request;
    QVClientRequests::NewClientRequestWithBoard(page_request, request, BOARD_REQUEST_DELETE_PAGE, pages_change);
    ++deletion->waiting;
    if (IsLocalOnly()) {
      // No server update will remove the pages: the change shows it.
      ApplyLocalChange(pages_change, shared_from_this(), request_id);
      const ClientResponse success = LocalSuccess();
      SettleDeletionPart(request_id, &success);
      return;
    }
    IQVRequestSender* sender = QVCoreServices::Sender();
    int sent = QV_RESULT_DISCONNECTED;
    if (sender) {
      sent = sender->SendInternalClientRequest(page_request,
                                               std::weak_ptr<IClientResponseDelegate>(shared_from_this()), tag);
    }
    if (sent != QV_RESULT_PENDING) {
      // Never sent: this part has failed; the others may still be waiting.
      ClientResponse refused;
      refused.set_code(sent == QV_RESULT_DISCONNECTED ? RESPONSE_ERROR_DISCONNECTED : RESPONSE_ERROR_FAILED);
      SettleDeletionPart(request_id, &refused);
    }
  }
}

long CQVBoard::HandleDeletePageRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data || !(*params.data)["pages"].isArray() || (*params.data)["pages"].empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "pages required");
  }
  const std::string request_id = reply.request_id();
  // A deletion is tracked under its request id until every file is gone.
  if (m_deletions.count(request_id)) return reply.Fail(QVDetailCode::kBadRequest, "duplicate request id");
  Board change;
  change.set_id(m_boardId);
  std::set<std::string> file_ids;
  std::vector<CQVVariant> page_ids;
  CQVObjectUpdateItem<CQVPagePtr> pages;
  auto deletion = std::make_shared<CQVBoardDeletion>();
  deletion->property = "pages";
  for (const CQVPagePtr& page : ItemsOf<CQVPage>(*this, params.data, "pages")) {
    if (CQVFilePtr file = page->GetFile()) file_ids.insert(file->GetId());
    BoardPage* record = change.add_pages();
    if (page->GetSequence() != 0) record->set_sequence(page->GetSequence());
    record->set_client_uuid(page->GetClientUuid());
    record->set_is_deleted(true);
    pages.deletedItems.push_back(page);
    page_ids.emplace_back(page->GetId());
    deletion->item_ids.push_back(page->GetId());
  }
  if (page_ids.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "no valid page found");
  ApplyLocalChange(change, shared_from_this(), request_id);
  Events events;
  CQVObjectUtility::BuildFileUpdateResponses(CQVObjectUpdateItem<CQVFilePtr>(), pages, {}, {},
                                             m_listSubscribers.Of("files"), events);
  PostEvents(events);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->SetVariant(kPart, kPagesPart);
  tag->SetVariant("property", "pages");
  tag->SetVariantList("item_id", page_ids);
  tag->SetVariantList("files", std::vector<CQVVariant>(file_ids.begin(), file_ids.end()));
  QVClientParams client_params;
  if (QVJsonUtility::GetBool(params.options, "silent")) {
    client_params.emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, std::string());
  }
  deletion->waiting = 1;
  m_deletions[request_id] = deletion;
  const long result = QueueBoardChange(reply, BOARD_REQUEST_DELETE_PAGE, change, client_params, tag);
  // A local-only board answered at once: nothing waits.
  if (!m_PendingRequests.Contains(request_id)) m_deletions.erase(request_id);
  return result;
}

bool CQVBoard::RouteDeletionAnswer(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) {
  const std::string part = tag->GetVariant(kPart).StringValue();
  if (part.empty()) return false;
  const std::string request_id = tag->request_id;
  if (part == kSinglePagesPart) {
    // Sent at once, never queued: the queue is left as it is, and a lost
    // connection is this part's failure.
    SettleDeletionPart(request_id, response.get());
    return true;
  }
  if (KeepsUndecided(response.get(), request.get())) return true;
  const std::string sequence = request ? request->sequence() : std::string();
  RemoveOfflineChange(request_id);
  UpdateCurrentObject();
  CacheBoardFields();
  RemoveOfflineRequest(request_id);
  RemoveRequestFromQueue(sequence);
  const bool refused = !response || !qvkit::IsSuccess(*response);
  if (refused) {
    // The change is gone: the content holds the files and pages again.
    Events events;
    FilesByFolder files;
    CQVObjectUpdateItem<CQVPagePtr> pages;
    for (const std::string& id : StringsOf(tag->GetVariantList("item_id"))) {
      QVItemObjectPtr item = GetItemObject(id);
      if (auto file = std::dynamic_pointer_cast<CQVFile>(item)) files[file->GetParent()].newItems.push_back(file);
      if (auto page = std::dynamic_pointer_cast<CQVPage>(item)) pages.newItems.push_back(page);
    }
    CQVObjectUtility::BuildFileUpdateResponses(CQVObjectUpdateItem<CQVFilePtr>(), pages, {}, {},
                                               m_listSubscribers.Of("files"), events);
    NotifyFolders(*this, files, events);
    PostEvents(events);
  } else if (part == kPagesPart && m_PendingRequests.Contains(request_id)) {
    // A file left without pages and without an original goes too, as a part
    // of the same deletion.
    std::vector<CQVFilePtr> emptied;
    for (const std::string& id : StringsOf(tag->GetVariantList("files"))) {
      auto file = std::dynamic_pointer_cast<CQVFile>(GetItemObject(id));
      const BoardPageGroup* group = file ? file->GetPageGroup() : nullptr;
      if (!group || group->is_deleted() || group->original() != 0) continue;
      bool has_pages = false;
      for (const CQVPagePtr& page : GetItemObjMgr()->GetFilePages(file->GetClientUuid())) {
        has_pages = has_pages || (page && !page->IsDeleted());
      }
      if (!has_pages) emptied.push_back(file);
    }
    if (!emptied.empty()) StartFileDeletion(request_id, m_PendingRequests.Find(request_id)->request(), emptied, true);
  }
  SettleDeletionPart(request_id, response.get());
  SendNextRequestFromQueue();
  return true;
}

void CQVBoard::SettleDeletionPart(const std::string& request_id, const ClientResponse* response) {
  auto found = m_deletions.find(request_id);
  if (found == m_deletions.end()) {
    QV_SLOG_WARN("SdkRequest not found, id=%s", request_id.c_str());
    return;
  }
  std::shared_ptr<CQVBoardDeletion> deletion = found->second;
  if (!deletion->failure && (!response || !qvkit::IsSuccess(*response))) {
    deletion->failure.emplace(response ? qvkit::FailureDetailCode(*response, QVFailurePolicy::kCodeOnly)
                                       : QVDetailCode::kInternal,
                              response ? response->message() : std::string("no response"));
  }
  if (--deletion->waiting > 0) return;
  m_deletions.erase(found);
  std::optional<QVReply> reply = m_PendingRequests.Take(request_id);
  if (!reply) {
    QV_SLOG_WARN("SdkRequest not found, id=%s", request_id.c_str());
    return;
  }
  if (deletion->failure) {
    reply->Fail(deletion->failure->first, deletion->failure->second);
    return;
  }
  reply->Answer([&](const JsonValuePtr& request, const JsonValuePtr& answer) {
    QVJsonUtility::SetItemIdListResponse(request, answer, deletion->property, "RESPONSE_SUCCESS",
                                         deletion->item_ids);
  });
}
