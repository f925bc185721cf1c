// New files of a board: a whiteboard, a link or a local file to upload shows
// at once as a local file with one local page (and a local feed), and its
// server request waits in the board's queue. Also the other changes of items
// that wait in that queue.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardFileCreation.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/cache/CCacheDiskUtil.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/file/CQVFolder.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/util/CCacheUtil.h"

namespace {


// How a request's "type" becomes a page: the page type, whether a local file
// at "path" is needed (and uploaded), and which fields the page takes.
enum class PageFields { kNone, kImage, kMedia, kDocument, kUrl, kGeo };
struct PageKind {
  const char* type;
  BoardPageType page_type;
  bool needs_file;
  PageFields fields;
};

// A row's `needs_file` picks both the checks on "path" and the kind of server request; its fields
// value picks the case in `FillPage`. For example, "pdf" demands an existing file at "path", is
// sent as an upload, and stores that path as the page's vector path.
const PageKind kPageKinds[] = {
    {"whiteboard", PAGE_TYPE_WHITEBOARD, false, PageFields::kNone},
    {"image", PAGE_TYPE_IMAGE, true, PageFields::kImage},
    {"audio", PAGE_TYPE_AUDIO, true, PageFields::kMedia},
    {"video", PAGE_TYPE_VIDEO, true, PageFields::kMedia},
    {"pdf", PAGE_TYPE_PDF, true, PageFields::kDocument},
    {"url", PAGE_TYPE_URL, false, PageFields::kUrl},
    {"web", PAGE_TYPE_WEB, true, PageFields::kDocument},
    {"note", PAGE_TYPE_NOTE, true, PageFields::kMedia},
    {"geo_location", PAGE_TYPE_GEO, true, PageFields::kGeo},
};

// The match is exact and case-sensitive. An unknown type gives null, which the create handler
// accepts: it then needs no file and leaves the page type unset. The pointer refers to the static
// table, so it stays valid.
const PageKind* FindPageKind(const std::string& type) {
  for (const PageKind& kind : kPageKinds) {
    if (type == kind.type) return &kind;
  }
  return nullptr;
}

// Takes the setter as a member pointer so that one check serves several path fields. An empty
// value leaves the field unset instead of storing an empty string.
void SetIfNotEmpty(BoardPage* page, void (BoardPage::*set)(const std::string&), const std::string& value) {
  if (!value.empty()) (page->*set)(value);
}

// Fills the page's fields of its kind from the request's data.
void FillPage(const PageKind& kind, const JsonValuePtr& data, BoardPage* page) {
  page->set_page_type(kind.page_type);
  const std::string path = QVJsonUtility::GetString(data, "path");
  const std::string thumbnail = QVJsonUtility::GetString(data, "thumbnail_path");
  const std::string background = QVJsonUtility::GetString(data, "background_path");
  // The same "path" lands in different fields: background path for images and geo pages, vector
  // path for media and documents, whose background comes from its own "background_path" key.
  switch (kind.fields) {
    case PageFields::kNone:
      break;
    case PageFields::kImage:
      SetIfNotEmpty(page, &BoardPage::set_background_path, path);
      SetIfNotEmpty(page, &BoardPage::set_thumbnail_path, thumbnail);
      SetIfNotEmpty(page, &BoardPage::set_original_path, QVJsonUtility::GetString(data, "original_path"));
      break;
    case PageFields::kMedia:
    case PageFields::kDocument:
      SetIfNotEmpty(page, &BoardPage::set_vector_path, path);
      SetIfNotEmpty(page, &BoardPage::set_background_path, background);
      SetIfNotEmpty(page, &BoardPage::set_thumbnail_path, thumbnail);
      if (kind.fields == PageFields::kMedia) {
        // A missing, non-integral or zero length leaves the field unset, so 2.5 is ignored while
        // 3000 is stored.
        const Json::Value* length = QVJsonUtility::FindMember(*data, "media_length");
        if (length && length->isIntegral() && length->asInt64() != 0) page->set_media_length(length->asInt64());
      }
      break;
    case PageFields::kUrl:
      // Set without an emptiness check because the create handler has already refused a url page
      // whose "url" is empty.
      page->set_url(QVJsonUtility::GetString(data, "url"));
      break;
    case PageFields::kGeo: {
      SetIfNotEmpty(page, &BoardPage::set_background_path, path);
      SetIfNotEmpty(page, &BoardPage::set_thumbnail_path, thumbnail);
      std::map<std::string, std::string> tags;
      if (const Json::Value* listed = QVJsonUtility::FindMember(*data, "tags")) {
        QVJsonUtility::GetStringTags(*listed, tags);
      }
      // The map holds one value per name and yields the names in sorted order. A tag with an empty
      // value is still added, with its name alone.
      for (const auto& [name, value] : tags) {
        BoardTag* tag = page->add_tags();
        tag->set_name(name);
        if (!value.empty()) tag->set_string_value(value);
      }
      break;
    }
  }
}

// Gives 0 for a missing or non-integral value, which the caller treats as not given. It
// dereferences data, so data must not be null.
int64_t IntegerOf(const JsonValuePtr& data, const char* name) {
  const Json::Value* value = QVJsonUtility::FindMember(*data, name);
  return value && value->isIntegral() ? value->asInt64() : 0;
}

}  // namespace

// Applies the change to the local item first and then queues the same change for the server, so
// the item shows its new state while the request waits. The request id marks the local change.
long CQVBoard::QueueItemChange(QVReply& reply, int type, const Board& change, const QVObjectPtr& item,
                               const CQVResponseTagPtr& tag) {
  ApplyLocalChange(change, item, reply.request_id());
  return QueueBoardChange(reply, type, change, {}, tag);
}

long CQVBoard::HandleFileCreateRequest(const JsonRequestParameters& params, QVReply& reply) {
  const JsonValuePtr& data = params.data;
  if (!data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  // The request id becomes the client uuid of both the page and the file record, and also the
  // page's group. That shared value ties the page to its file before the server has answered.
  const std::string id = reply.request_id();
  const bool silent = params.options && QVJsonUtility::GetBool(params.options, "silent");
  const bool no_feed = params.options && QVJsonUtility::GetBool(params.options, "supress_feed");
  const std::string type = QVJsonUtility::GetString(data, "type");
  if (type.empty()) return reply.Fail(QVDetailCode::kBadRequest, "file type is empty");
  const std::string path = QVJsonUtility::GetString(data, "path");
  std::string name = QVJsonUtility::GetString(data, "name");
  if (name.empty() && !path.empty()) name = CCacheUtil::GetFileName(path);
  int64_t width = IntegerOf(data, "width");
  int64_t height = IntegerOf(data, "height");
  // Width and height are replaced as a pair: a width of 800 with no height becomes 1024 by 768,
  // not 800 by 768.
  if (width == 0 || height == 0) {
    width = 1024;
    height = 768;
  }
  // The request's item id names the destination folder. An empty id, or one that isn't a folder,
  // leaves this null, and the calls below receive that null.
  auto folder = std::dynamic_pointer_cast<CQVFolder>(params.item_id.empty() ? nullptr : GetItemObject(params.item_id));
  if (!IsFolderOnServer(folder)) return reply.Fail(QVDetailCode::kBadRequest, kParentNotOnServer);
  const PageKind* kind = FindPageKind(type);
  const bool needs_file = kind && kind->needs_file;
  if (needs_file && path.empty()) return reply.Fail(QVDetailCode::kBadRequest, "file path is empty");
  if (kind && kind->fields == PageFields::kUrl && QVJsonUtility::GetString(data, "url").empty()) {
    return reply.Fail(QVDetailCode::kBadRequest, "url is empty");
  }
  // This is the last refusal. The checks come before any item is saved or announced, so a refused
  // request leaves nothing to undo.
  if (needs_file && !CCacheDiskUtil::SafeFileExists(path)) {
    QV_SLOG_ERROR("file not found: %s", path.c_str());
    return reply.Fail(QVDetailCode::kBadRequest, "file not found");
  }

  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  Board full;
  full.set_id(m_boardId);
  BoardPage* page_record = full.add_pages();
  page_record->set_client_uuid(id);
  page_record->set_page_group(id);
  page_record->set_created_time(now);
  page_record->set_updated_time(now);
  page_record->set_width(width);
  page_record->set_height(height);
  page_record->set_name(name);
  if (kind) FillPage(*kind, data, page_record);
  // The returned group lies inside full, so the name, order number and uuid set through it become
  // part of the change that is queued.
  BoardPageGroup* group = CQVFolder::AddFileRecord(folder, &full, true);
  if (!name.empty()) group->set_name(name);
  group->set_order_number(ReorderNumberText(GetNextFileOrderNumber(folder)));
  group->set_client_uuid(id);
  // Copied after the group is complete, then stripped of its page: the file object takes the group
  // alone, while the page object and the server request use full.
  Board file_change = full;
  file_change.clear_pages();

  // Page and file share one client uuid, so their item ids need suffixes to stay distinct: request
  // "r1" gives "r1_PAGE" and "r1_FILE".
  const std::string page_id = id + "_PAGE";
  const std::string file_id = id + "_FILE";
  CQVBoardPtr self = shared_from_this();
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  auto page = std::make_shared<CQVPage>(self, m_boardId, 0, id);
  // The page is filled and stored before the file, because the file is given it as its single page
  // and the events sent by `ShowNewFile` refer to it by `page_id`.
  ApplyLocalChange(full, page, id);
  SaveItemObject(page, page_id);
  items->AddPage(page);
  auto file = std::make_shared<CQVFile>(self, 0, id, folder, m_boardId);
  ApplyLocalChange(file_change, file, id);
  file->SetSinglePage(page);
  // Runs before the tag is made because the tag records the feed id. With `no_feed` that id is
  // empty.
  const std::string feed_id = qvboard::ShowNewFile(*this, file, file_id, folder, full, id, no_feed,
                                                   {PageEvent{file_id, page_id, "PAGE_CREATE"}});
  CQVResponseTagPtr tag = qvboard::NewFileTag(needs_file ? "UPLOAD_FILE" : "CREATE_FILE", file_id, feed_id);
  // The list under "item_id" holds file and page ids, while the single value under the same name
  // holds just the file id. `RemoveCreatedFile` reads both.
  tag->SetVariantList("item_id", {CQVVariant(file_id), CQVVariant(page_id)});
  QVClientParams client_params;
  if (needs_file) client_params.emplace_back(BOARD_REQUEST_CREATE_NEW_FILE, id);
  if (silent) client_params.emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, std::string());
  if (no_feed) client_params.emplace_back(BOARD_REQUEST_SUPPRESS_FEED, std::string());
  // The lambda captures locals by reference, so it must run before this method returns. It answers
  // with the local ids under a pending status, ahead of the server's result.
  return QueueBoardChange(reply, needs_file ? BOARD_REQUEST_UPLOAD_PAGE : BOARD_REQUEST_CREATE_PAGE, full,
                          client_params, tag, [&](const JsonValuePtr& request, const JsonValuePtr& response) {
                            QVJsonUtility::SetFileIdResponse(request, response, "RESPONSE_PENDING", file_id, feed_id);
                          });
}

namespace qvboard {

// Stores the file before telling subscribers, and gathers the messages in one list in the order
// file, page events, feed. They are posted together at the end, once the local feed exists too.
std::string ShowNewFile(CQVBoard& board, const CQVFilePtr& file, const std::string& file_id,
                        const CQVFolderPtr& folder, const Board& change, const std::string& key, bool no_feed,
                        const std::list<PageEvent>& page_events) {
  board.SaveItemObject(file, file_id);
  board.GetItemObjMgr()->AddFile(file, true);
  // Keyed by the record's client uuid, the same key `RemoveCreatedFile` uses to take the file out
  // of the folder again.
  if (folder) folder->AddLocalFile(file->GetRecordClientUuid(), file);
  std::vector<JsonValuePtr> responses;
  CQVObjectUpdateItem<CQVFilePtr> files;
  files.newItems.push_back(file);
  CQVObjectUtility::NotifyObjectUpdate(board.GetBoardId(), "files", files, board.GetFileSubscribers(folder),
                                       responses);
  board.SendPageEvents(page_events, responses);
  std::string feed_id;
  if (!no_feed) {
    CQVFeedPtr feed = board.CreateLocalFeed(change, FEED_PAGES_CREATE, key);
    feed_id = feed->GetId();
    CQVObjectUpdateItem<CQVFeedPtr> feeds;
    feeds.newItems.push_back(feed);
    CQVObjectUtility::NotifyObjectUpdate(board.GetBoardId(), "feeds", feeds, board.GetListSubscribers("feeds"),
                                         responses);
  }
  QVCoreServices::PostAll(responses);
  return feed_id;
}

CQVResponseTagPtr NewFileTag(const std::string& type, const std::string& file_id, const std::string& feed_id) {
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = type;
  tag->SetVariant("item_id", CQVVariant(file_id));
  tag->SetVariant("item", CQVVariant(file_id));
  // Without a feed the entry is left out altogether, not stored as an empty id.
  if (!feed_id.empty()) tag->SetVariant("feed_item_id", CQVVariant(feed_id));
  tag->SetVariant("property", CQVVariant("file_id"));
  tag->SetVariant("local_change", CQVVariant("created_file"));
  return tag;
}

}  // namespace qvboard

// Takes back the local page and file of a creation, finding them through the ids in its tag. Items
// that no longer resolve are skipped, so pages are still removed when the file has already gone.
void CQVBoard::RemoveCreatedFile(const CQVResponseTag& tag) {
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  std::vector<JsonValuePtr> responses;
  // The file may have left already (a failed upload reports it first).
  const std::string file_id = tag.GetVariant("item_id").StringValue();
  auto file = std::dynamic_pointer_cast<CQVFile>(GetItemObject(file_id));
  std::list<PageEvent> page_events;
  for (const CQVVariant& id : tag.GetVariantList("item_id")) {
    auto page = std::dynamic_pointer_cast<CQVPage>(GetItemObject(id.StringValue()));
    // The list also carries the file's own id, which fails the page cast and is skipped here.
    if (!page) continue;
    // Recorded before the page is removed, but sent after the file's deletion notice below.
    page_events.push_back(PageEvent{file_id, page->GetId(), "PAGE_DELETE"});
    items->RemovePage(page);
  }
  if (file) {
    CQVObjectUpdateItem<CQVFilePtr> files;
    files.deletedItems.push_back(file);
    // Subscribers are looked up through the file's parent, and the notice is built while the file
    // is still registered; removal from the folder and the board's items follows.
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "files", files, GetFileSubscribers(file->GetParent()), responses);
    if (file->GetParent()) file->GetParent()->RemoveLocalFile(file->GetRecordClientUuid());
    items->RemoveFile(file);
  }
  SendPageEvents(page_events, responses);
  PostEvents(responses);
}
