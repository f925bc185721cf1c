// Server changes of the board's resources, files, folders and pages reaching
// the file, folder and page objects and the subscribers of their lists.
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardMessage.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/page/CQVPage.h"
#include "core/reflection/CProtoBase.h"

namespace {


// The feed objects of the board's files by the file's sequence, from one
// walk over the content's feeds: a push that changes many files must not
// walk the feeds once per file.
std::map<uint64_t, std::vector<CQVFeedPtr>> FeedsByFile(const Board& content, CQVBoardItemObjMgr& items) {
  std::map<uint64_t, std::vector<CQVFeedPtr>> feeds;
  for (const ObjectFeed& record : content.feeds()) {
    // Sequence 0 means the record has no server number yet. Unnumbered files would all share key
    // 0, and one file's change would then pull in the feeds of the others, so unnumbered feeds and
    // files are both left out.
    if (record.sequence() == 0) continue;
    const BoardPageGroup* file = nullptr;
    CQVBoardMessage::GetFirstFile(record.board(), &file);
    if (!file || file->sequence() == 0) continue;
    if (CQVFeedPtr feed = items.GetFeed(record.sequence(), std::string(), false)) {
      feeds[file->sequence()].push_back(feed);
    }
  }
  return feeds;
}

// Adds the file's feeds to the end of the list. A file without feeds has no entry in the map and
// leaves the list as it was, so callers need no check of their own.
void AppendFeeds(const std::map<uint64_t, std::vector<CQVFeedPtr>>& feeds, uint64_t file,
                 std::vector<CQVFeedPtr>& list) {
  if (auto it = feeds.find(file); it != feeds.end()) list.insert(list.end(), it->second.begin(), it->second.end());
}

// The registered files by the sequence of their original resource, from one
// walk over the board's items: a push that changes many resources must not
// walk every item once per resource.
std::unordered_map<uint64_t, CQVFilePtr> FilesByOriginal(
    const std::unordered_map<std::string, QVItemObjectPtr>& registered) {
  std::unordered_map<uint64_t, CQVFilePtr> files;
  for (const auto& [id, item] : registered) {
    // The board keeps items of several kinds in one map. The cast picks out the files and gives
    // null for the rest.
    auto file = std::dynamic_pointer_cast<CQVFile>(item);
    if (!file) continue;
    // Files without an original are left out, so a resource with sequence 0 matches none of them.
    // For a repeated original, emplace keeps the file met first.
    if (const uint64_t original = file->GetOriginalSequence()) files.emplace(original, file);
  }
  return files;
}

}  // namespace

// Files inside a folder are announced to that folder's own subscribers, and files at the top level
// to the board's "files" list. A null folder stands for the top level here and in the other
// methods that take a folder.
const QVJsonRequestMap& CQVBoard::GetFileSubscribers(const CQVFolderPtr& folder) const {
  return folder ? folder->GetFileSubscribers() : m_listSubscribers.Of("files");
}

// The event carries no object. It tells subscribers that the order changed, while the numbers
// themselves travel with the file updates.
void IQVBoardHost::AppendFileOrderEvent(const QVJsonRequestMap& subscribers, std::vector<JsonValuePtr>& responses) {
  CQVObjectUtility::EventList events;
  CQVObjectUtility::AddObjectEvent("FILE_ORDER_UPDATED", nullptr, events);
  CQVObjectUtility::BuildEventResponses(subscribers, events, responses);
}

// `changed` tells what happened, while `current` holds the content's records, from which the file
// objects take their state. The method registers, updates or removes the objects and sorts them
// into the lists, but sends nothing: the caller notifies. True means that a file already known
// here received an order number.
bool CQVBoard::MergeFileChanges(const google::protobuf::RepeatedPtrField<BoardPageGroup>& changed,
                                const google::protobuf::RepeatedPtrField<BoardPageGroup>& current,
                                const CQVFolderPtr& parent, CQVObjectUpdateItem<CQVFilePtr>& files,
                                CQVObjectUpdateItem<CQVFeedPtr>& feeds) {
  if (changed.empty()) return false;
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  const auto file_feeds = FeedsByFile(GetContent(), *items);
  bool order_changed = false;
  for (const BoardPageGroup& change : changed) {
    const BoardPageGroup* record = CProtoBase::GetObjectFromRepeatedObjects(current, change.sequence());
    if (!record) continue;
    CQVFilePtr file = items->GetFile(record->sequence(), record->client_uuid(), false);
    // A deletion of a file that was not registered here has nothing to remove and nobody to tell.
    if (!file && change.is_deleted()) continue;
    if (!file) {
      // A new file goes to the subscribers as a whole item, so it is left out of the order flag
      // even if its change carries an order number. No feeds are reported for it either.
      file = std::make_shared<CQVFile>(shared_from_this(), record->sequence(), record->client_uuid(), parent,
                                       m_boardId);
      files.newItems.push_back(file);
      items->AddFile(file, false);
      continue;
    }
    // The record is set before the branch, so a deleted file also goes to its subscribers with its
    // last state. The list of deleted items keeps the object alive after it has been unregistered.
    file->SetPageGroup(*record, parent, m_boardId);
    if (change.is_deleted()) {
      files.deletedItems.push_back(file);
      AppendFeeds(file_feeds, record->sequence(), feeds.deletedItems);
      items->RemoveFile(file);
      if (parent) parent->RemoveLocalFile(record->client_uuid());
    } else {
      // Presence is tested and not the value, so a change that sets the order number to 0 counts
      // as well.
      if (change.has_order_number()) order_changed = true;
      files.updatedItems.push_back(file);
      AppendFeeds(file_feeds, record->sequence(), feeds.updatedItems);
      items->UpdateFile(file);
    }
  }
  return order_changed;
}

// A resource change is shown as a change of the file whose original it is. Files are notified one
// resource at a time because their folders can have different subscribers. The feeds all go to one
// list, so they are gathered and sent once at the end.
void CQVBoard::OnObjectUpdateResources(const Board& change, std::vector<JsonValuePtr>& events) {
  if (change.resources_size() == 0) return;
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  const auto file_feeds = FeedsByFile(GetContent(), *items);
  const auto files_by_original = FilesByOriginal(m_ItemObjects);
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  for (const BoardResource& changed : change.resources()) {
    auto found = files_by_original.find(changed.sequence());
    if (found == files_by_original.end()) continue;
    const CQVFilePtr& file = found->second;
    // A fresh update for each resource keeps the status event added below from reaching files of
    // other resources.
    CQVObjectUpdateItem<CQVFilePtr> update;
    const uint64_t file_sequence = file->GetRecordSequence();
    if (changed.is_deleted()) {
      update.deletedItems.push_back(file);
      AppendFeeds(file_feeds, file_sequence, feeds.deletedItems);
    } else {
      update.updatedItems.push_back(file);
      AppendFeeds(file_feeds, file_sequence, feeds.updatedItems);
    }
    const QVJsonRequestMap& subscribers = GetFileSubscribers(file->GetParent());
    if (!changed.has_status()) {
      CQVObjectUtility::NotifyObjectUpdate(m_boardId, "files", update, subscribers, events);
      continue;
    }
    // With a status, the responses are held back in their own list, because the event has to be
    // written into their file entries before they go out.
    std::vector<JsonValuePtr> responses;
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "files", update, subscribers, responses);
    Json::Value event(Json::objectValue);
    event["name"] = "FILE_CONVERT_STATUS_CHANGED";
    event["file_convert_status"] = static_cast<int>(changed.status());
    for (const JsonValuePtr& response : responses) {
      // Reading a missing member of a Json object with [] creates it as null. A response without a
      // file list therefore fails the array test and is dropped here, as is one with an empty
      // list, since neither has an entry to carry the event.
      Json::Value* entries = response ? &(*response)["data"]["files"] : nullptr;
      if (!entries || !entries->isArray() || entries->empty()) continue;
      for (Json::Value& entry : *entries) entry["event"] = event;
      events.push_back(response);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, GetListSubscribers("feeds"), events);
}

// Top-level files are merged first, then the folders. Responses leave in a fixed order: the
// folders' own, then feeds, files, folders, and the order event last.
void CQVBoard::OnObjectUpdateFiles(const Board& change, std::vector<JsonValuePtr>& events) {
  if (change.page_groups_size() == 0 && change.folders_size() == 0) return;
  const Board& content = GetContent();
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  CQVObjectUpdateItem<CQVFilePtr> files;
  CQVObjectUpdateItem<CQVFolderPtr> folders;
  // The null parent marks these files as top level, so they go to the board's own "files"
  // subscribers below.
  const bool order_changed = MergeFileChanges(change.page_groups(), content.page_groups(), nullptr, files, feeds);
  // The folders' own responses come before the board's lists.
  std::vector<JsonValuePtr> folder_events;
  for (const BoardFolder& changed : change.folders()) {
    const BoardFolder* record = CProtoBase::GetObjectFromRepeatedObjects(content.folders(), changed.sequence());
    if (!record) continue;
    CQVFolderPtr folder = items->GetFolder(record->sequence(), record->client_uuid());
    if (folder) {
      // As with files, the object takes the merged record before the deletion is looked at, so the
      // notice of a deleted folder is built from current data.
      folder->SetFolder(*record);
      if (changed.is_deleted()) {
        folders.deletedItems.push_back(folder);
        items->RemoveFolder(folder);
      } else {
        folders.updatedItems.push_back(folder);
        items->UpdateFolder(folder);
        // The folder gets the change and not the merged record, because the change tells what is
        // different inside it. A deleted or newly made folder skips this step and is reported just
        // as a folder.
        folder->OnObjectUpdate(changed, folder_events);
      }
    } else if (!changed.is_deleted()) {
      folder = std::make_shared<CQVFolder>(shared_from_this(), record->sequence(), record->client_uuid(), nullptr);
      folders.newItems.push_back(folder);
      items->AddFolder(folder);
    }
  }
  events.insert(events.end(), folder_events.begin(), folder_events.end());
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, GetListSubscribers("feeds"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "files", files, m_listSubscribers.Of("files"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "folders", folders, m_listSubscribers.Of("folders"), events);
  // Sent after the file list, so a subscriber that sorts again on this event already has the new
  // numbers.
  if (order_changed) AppendFileOrderEvent(m_listSubscribers.Of("files"), events);
}

// Page changes reach subscribers in two ways: as updates of the files that hold the pages, and as
// page events naming the file and the page. Both are gathered over the whole push and sent once.
void CQVBoard::OnObjectUpdatePages(const Board& change, std::vector<JsonValuePtr>& events) {
  if (change.pages_size() == 0) return;
  const Board& content = GetContent();
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  CQVObjectUpdateItem<CQVFilePtr> files;
  std::list<PageEvent> page_events;
  for (const BoardPage& changed : change.pages()) {
    const BoardPage* record = CProtoBase::GetObjectFromRepeatedObjects(content.pages(), changed.sequence());
    if (!record) continue;
    CQVPagePtr page = items->GetPage(record->sequence(), record->client_uuid(), false);
    if (page) {
      page->SetBoardPage(*record);
      page->OnObjectUpdate(changed);
      if (!changed.is_deleted()) {
        items->UpdatePage(page);
        continue;
      }
      items->RemovePage(page);
      CQVFilePtr file = page->GetFile();
      // The event is recorded even for a page without a file, with an empty file id. Such a page
      // causes no file update.
      page_events.push_back(PageEvent{file ? file->GetId() : std::string(), page->GetId(), "PAGE_DELETE"});
      if (!file) continue;
      // A single-page file exists for its one page, so it is unregistered together with it. Files
      // with several pages are just reported below and stay registered.
      if (file->IsSinglePageFile()) {
        files.deletedItems.push_back(file);
        items->RemoveFile(file);
      } else if (!file->IsDeleted()) {
        // The page just left: the count no longer holds it.
        if (file->GetPageIds().empty()) {
          // For a file with pages A and B, deleting A reports the file as updated. Deleting B
          // after that leaves no page ids, and the file is reported as deleted.
          files.deletedItems.push_back(file);
        } else {
          files.updatedItems.push_back(file);
        }
      }
      continue;
    }
    if (changed.is_deleted()) continue;
    page = std::make_shared<CQVPage>(shared_from_this(), m_boardId, record->sequence(), record->client_uuid());
    items->AddPage(page);
    CQVFilePtr file = page->GetFile();
    if (!file) {
      // A page that belongs to no file gets one of its own, so it can appear in the file list. The
      // file has sequence 0, as it has no server record, and shares the page's client uuid. That
      // uuid is also set as the page's file id, which ties the two together.
      file = std::make_shared<CQVFile>(shared_from_this(), 0, record->client_uuid(), nullptr, m_boardId);
      page->SetFileId(record->client_uuid());
      file->SetSinglePageFile(true);
      file->SetSinglePage(page);
      files.newItems.push_back(file);
      items->AddFile(file, false);
      items->AddFilePageSequence(record->client_uuid(), record->sequence());
    }
    // By now the page has a file, found or just made. A file that already existed is not added to
    // the file updates, so this event is what announces its new page.
    page_events.push_back(PageEvent{file->GetId(), page->GetId(), "PAGE_CREATE"});
  }
  // The file list goes first, so a subscriber knows a newly made file before a page event names
  // its id.
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "files", files, m_listSubscribers.Of("files"), events);
  SendPageEvents(page_events, events);
}

// Each subscriber of the board's "files" list gets one response holding all the page events of the
// push, in the order they were recorded. Without events no response is built.
void CQVBoard::SendPageEvents(const std::list<PageEvent>& page_events, std::vector<JsonValuePtr>& responses) {
  if (page_events.empty()) return;
  for (const auto& [request_id, subscriber] : m_listSubscribers.Of("files")) {
    auto response = std::make_shared<Json::Value>();
    QVJsonUtility::SetFileUpdateResponse(subscriber.first, response, CQVObjectUtility::kSuccess, {}, page_events, {});
    responses.push_back(response);
  }
}
