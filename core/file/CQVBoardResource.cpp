/*
 * Finds the record behind a board's resource and derives addresses, local paths and related
 * objects from it. Accessors look the record up afresh through GetBoardResource, which prefers the
 * object's own copy to the board's content. Both path getters end in Download, which reduces the
 * board's answer to answered, pending or failed; a pending read is settled later under the request
 * id and property name passed down. SDK requests enter at HandleSdkRequest, and the property names
 * particular to a resource are mapped to getters in GetProperty. The path of a session video's
 * copy is kept between calls, so repeated reads give the same path.
 */
#include "core/file/CQVBoardResource.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cctype>
#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/cache/CCacheDiskUtil.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/member/CQVBoardActor.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPage.h"
#include "core/request/QVRequestTable.h"
#include "core/settings/CoreSettings.h"
#include "core/user/IQVSignedInUser.h"
#include "core/util/CCacheUtil.h"
#include "core/util/FileUtil.h"
#include "core/util/Md5Digest.h"
#include "core/util/UrlEscape.h"

namespace {

// Part of the id under which GetCreator both looks up and registers an actor; the two must agree
// or the actor is never found again.
constexpr int kActorIdType = 11;
// Inclusive limit in VideoExtension: 16 characters pass, 17 do not.
constexpr size_t kMaxExtension = 16;

// The live file whose original is the resource among the files, then in the
// folders, depth first.
const BoardPageGroup* FindFileOfOriginal(const google::protobuf::RepeatedPtrField<BoardPageGroup>& files,
                                         const google::protobuf::RepeatedPtrField<BoardFolder>& folders,
                                         uint64_t original) {
  // Files of this level are tested before any folder is entered. With original 7 on a deleted file
  // here and on a live file in a folder below, the deleted one is passed over and the search goes
  // on to the folder's.
  for (const BoardPageGroup& file : files) {
    if (!file.is_deleted() && file.original() == original) return &file;
  }
  for (const BoardFolder& folder : folders) {
    if (const BoardPageGroup* found = FindFileOfOriginal(folder.files(), folder.folders(), original)) return found;
  }
  return nullptr;
}

}  // namespace

// Stores the key, not the record, which is looked up in the board's content when needed. An empty
// owner id makes GetOwnerBoardId answer the board's own id.
CQVBoardResource::CQVBoardResource(const std::shared_ptr<IQVBoardHost>& board, uint64_t sequence,
                                   std::string client_uuid, std::string owner_id)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)), m_board(board), m_ownerId(std::move(owner_id)) {}

// Copies the record, so the caller's may go away afterwards. The owner id stays empty, which makes
// the board itself the owner.
CQVBoardResource::CQVBoardResource(const std::shared_ptr<IQVBoardHost>& board, const BoardResource& content)
    : CQVBoardResource(board, content.sequence(), content.client_uuid(), std::string()) {
  m_ownCopy = std::make_unique<BoardResource>(content);
}

// Defined here because the header merely declares BoardResource, and destroying the unique_ptr to
// it needs the complete type.
CQVBoardResource::~CQVBoardResource() = default;

const char* CQVBoardResource::GetClassName() { return "CQVBoardResource"; }

const google::protobuf::Message* CQVBoardResource::GetRecord() { return GetBoardResource(); }

// A resource with its own copy still answers after its board is gone; one without it then gets
// null. The caller does not own the pointer and should ask again rather than keep it, since the
// board's content may change.
const BoardResource* CQVBoardResource::GetBoardResource() {
  if (m_ownCopy) return m_ownCopy.get();
  IQVBoardHostPtr board = m_board.lock();
  return board ? FindRecord(board->GetContent().resources()) : nullptr;
}

// A missing record answers 0, which a caller cannot tell from a record that says 0. The getters
// below do the same with their own empty values.
uint64_t CQVBoardResource::GetTotalPages() {
  const BoardResource* record = GetBoardResource();
  return record ? record->total_pages() : 0;
}

uint64_t CQVBoardResource::GetConvertedPages() {
  const BoardResource* record = GetBoardResource();
  return record ? record->converted_pages() : 0;
}

std::string CQVBoardResource::GetEmailSubject() {
  const BoardResource* record = GetBoardResource();
  return record ? record->email_subject() : std::string();
}

std::string CQVBoardResource::GetFromEmail() {
  const BoardResource* record = GetBoardResource();
  return record ? record->from_email() : std::string();
}

std::shared_ptr<CQVFile> CQVBoardResource::GetResourceFile() {
  IQVBoardHostPtr board = m_board.lock();
  const uint64_t sequence = GetSequence();
  // A resource the server has not numbered yet has sequence 0. Searching for 0 would match files
  // that have no original, since an unset field reads as 0.
  if (!board || sequence == 0) return nullptr;
  const Board& content = board->GetContent();
  const BoardPageGroup* file = FindFileOfOriginal(content.page_groups(), content.folders(), sequence);
  // The record found supplies the key; the file object itself comes from the board.
  return file ? board->GetFile(file->sequence(), file->client_uuid()) : nullptr;
}

std::shared_ptr<CQVBoardActor> CQVBoardResource::GetCreator() {
  IQVBoardHostPtr board = m_board.lock();
  const BoardResource* record = GetBoardResource();
  if (!board || !record) return nullptr;
  // The id is made from the resource's sequence, not from the person, so two resources added by
  // the same person have an actor each.
  const std::string id = CCacheUtil::MakeSequenceObjectId(record->sequence(), kActorIdType);
  // The cast gives null both when nothing is registered under the id and when the object there is
  // no actor; either way a new actor is made and registered.
  if (auto known = std::dynamic_pointer_cast<CQVBoardActor>(board->GetItemObject(id))) return known;
  auto actor = std::make_shared<CQVBoardActor>(board, record->creator());
  board->SaveItemObject(actor, id);
  return actor;
}

std::string CQVBoardResource::GetResourceUrl() {
  const BoardResource* record = GetBoardResource();
  if (!record) return std::string();
  // Without a hash the record's path is the address itself and gets neither credentials nor view
  // token. A resource with its own copy skips this and is addressed by its sequence.
  if (record->hash().empty() && !m_ownCopy) return record->path();
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  IQVBoardHostPtr board = m_board.lock();
  const std::string user_id = me ? me->GetUserId() : std::string();
  const std::string token = me ? me->GetToken() : std::string();
  std::string url;
  // A record of its own is addressed under the board the object was given, not under an owner id.
  if (me && m_ownCopy && board) {
    url = fmt::format("{}/board/{}/{}?c_user={}&token={}", g_strDomainUrl, board->GetBoardId(), record->sequence(),
                      user_id, token);
  } else if (me && !m_ownCopy && board && !board->IsMeet()) {
    url = fmt::format("{}/board/{}/{}?c_user={}&token={}", g_strDomainUrl, m_ownerId, record->sequence(), user_id,
                      token);
  } else {
    // Reached when nobody is signed in, the board is gone, or a resource of the content belongs to
    // a meeting. The session id is added here, and parts that are unknown stay empty: board B1,
    // resource 42 and session S without a user give "/board/B1/42?sessionid=S&c_user=&token="
    // after the domain.
    IQVObjectHost* manager = IQVObjectHost::Current();
    url = fmt::format("{}/board/{}/{}?sessionid={}&c_user={}&token={}", g_strDomainUrl, GetOwnerBoardId(),
                      record->sequence(), manager ? manager->GetSessionId() : std::string(), user_id, token);
  }
  // Applied last, to the finished address of any of the three forms; without a board the address
  // goes out as built.
  return board ? board->WithViewToken(url) : url;
}

long CQVBoardResource::Download(const std::string& key, const std::string& url, const std::string& request_id,
                                const std::string& property, std::string& path) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return QV_RESULT_FAILED;
  const long started = board->DownloadResource(key, url, request_id, property, path);
  // A download that cannot start answers nothing later: the read fails now.
  if (started != QV_RESULT_ANSWERED && started != QV_RESULT_PENDING) return QV_RESULT_FAILED;
  // The path decides, not the code returned at the start: a download reported as answered but with
  // an empty path still counts as pending.
  return path.empty() ? QV_RESULT_PENDING : QV_RESULT_ANSWERED;
}

// The result becomes part of a local file name, so separators, dots and other signs are refused as
// a whole rather than stripped. For example "mp4" passes, while "m_4" gives an empty string.
std::string CQVBoardResource::VideoExtension(const std::string& name) {
  const std::string extension = GetLowercaseFileExtension(name.c_str());
  // The parameter is an unsigned char because isalnum is undefined for negative values. The bound
  // of 0x80 keeps out bytes that some locales count as letters.
  const bool plain = std::all_of(extension.begin(), extension.end(),
                                 [](unsigned char c) { return std::isalnum(c) != 0 && c < 0x80; });
  return plain && !extension.empty() && extension.size() <= kMaxExtension ? extension : std::string();
}

std::string CQVBoardResource::CopySessionVideo(const std::string& downloaded) {
  const BoardResource* record = GetBoardResource();
  // The name is chosen once per object. Later calls write to the same path again, so a path handed
  // out earlier keeps its meaning.
  if (m_symbolicPath.empty()) {
    const std::string extension = VideoExtension(record ? record->name() : std::string());
    boost::filesystem::path folder(g_strCachePath);
    // A signed-in user gets a folder of their own below the cache path; without one the copy goes
    // directly into the shared "tmp".
    if (std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current()) folder /= me->GetUserId();
    folder /= "tmp";
    const std::string name = CCacheUtil::NewUUIDString();
    // With user u1 and extension mp4 this gives u1/tmp/{uuid}.mp4 below the cache path; without an
    // extension the bare uuid is the name.
    m_symbolicPath = (folder / (extension.empty() ? name : name + "." + extension)).string();
  }
  try {
    boost::system::error_code error;
    // symlink_status looks at the entry itself, so a link whose target is gone is still noticed;
    // following it would report that nothing is there.
    if (boost::filesystem::symlink_status(m_symbolicPath, error).type() != boost::filesystem::file_not_found &&
        !error) {
      // Removes a link itself, not the file it points to.
      boost::filesystem::remove(m_symbolicPath, error);
    }
    if (error) QV_SLOG_ERROR("failed to check or remove symblic path [%s]", m_symbolicPath.c_str());
  } catch (const boost::filesystem::filesystem_error& error) {
    // Failing to clear the old entry is logged and does not end the read; the copy below is still
    // attempted.
    QV_SLOG_WARN("GetResourcePath use boost file system error exception: %s", error.what());
  }
  CCacheDiskUtil::CopyFile(downloaded, m_symbolicPath);
  IQVBoardHostPtr board = m_board.lock();
  QV_SLOG_INFO("board=%s, page=%llu,path=%s, vector=symbolic%s", board ? board->GetBoardId().c_str() : "",
               static_cast<unsigned long long>(GetSequence()), downloaded.c_str(), m_symbolicPath.c_str());
  return m_symbolicPath;
}

long CQVBoardResource::GetResourcePath(const std::string& request_id, const std::string& property,
                                       std::string& path) {
  const BoardResource* record = GetBoardResource();
  if (!record) return QV_RESULT_FAILED;
  // Without a hash there is no key to download under, so the record's path is the answer. If the
  // record has no path either, "path" keeps what the caller put in it.
  if (record->hash().empty()) {
    if (record->has_path()) path = record->path();
    return QV_RESULT_ANSWERED;
  }
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return QV_RESULT_ANSWERED;
  // Read before the download starts, so this function does not touch the record after that call;
  // CopySessionVideo looks it up again for the name.
  const bool video = record->type() == BOARD_RESOURCE_SESSION_AS_VIDEO;
  // A separate variable, so the caller's path stays untouched while the download is pending or has
  // failed.
  std::string downloaded;
  // The hash is the key, so resources with the same content share one key even though their
  // addresses differ.
  const long result = Download(record->hash(), fmt::format("/board/{}/{}", board->GetBoardId(), record->sequence()),
                               request_id, property, downloaded);
  if (result != QV_RESULT_ANSWERED) return result;
  path = video ? CopySessionVideo(downloaded) : downloaded;
  return QV_RESULT_ANSWERED;
}

std::string CQVBoardResource::PdfExportPath(const std::string& board_id, const BoardResource& record,
                                            const std::vector<uint64_t>& pages) {
  std::string list;
  // The comma goes in front of every page but the first: pages 3, 7 and 12 give "3,7,12", and no
  // pages give an empty list.
  for (uint64_t page : pages) list += (list.empty() ? "" : ",") + std::to_string(page);
  // A name is kept for a PDF and extended otherwise, so "plan.docx" is exported as
  // "plan.docx.pdf".
  const std::string name = record.content_type() == "application/pdf" ? record.name() : record.name() + ".pdf";
  return fmt::format("/board/{}/download?d={}&type=pdf&pages={}", board_id, UrlEscape(name), UrlEscape(list));
}

long CQVBoardResource::GetResourceWithAnnotationPath(const std::string& request_id, const std::string& property,
                                                     std::string& path) {
  IQVBoardHostPtr board = m_board.lock();
  std::shared_ptr<CQVFile> file = GetResourceFile();
  const BoardResource* record = GetBoardResource();
  if (!board || !file || !record) return QV_RESULT_FAILED;
  // The pages as they stand here: one deleted or moved here and not yet
  // answered by the server is left out or in its new place.
  std::vector<std::shared_ptr<CQVPage>> pages;
  for (const std::shared_ptr<CQVPage>& page : board->GetItems()->GetFilePages(file->GetClientUuid())) {
    // The export names pages by their server sequence, so a page the server has not numbered yet
    // cannot be asked for.
    if (page && page->GetSequence() != 0) pages.push_back(page);
  }
  // Stable, so pages with equal numbers keep the order the board gave them. The order is part of
  // the address and thus of the cache key: an unstable one could fetch the same export twice.
  std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) {
    return a->GetPageNumber() < b->GetPageNumber();
  });
  std::vector<uint64_t> sequences;
  for (const std::shared_ptr<CQVPage>& page : pages) sequences.push_back(page->GetSequence());
  const std::string url = PdfExportPath(board->GetBoardId(), *record, sequences);
  // The export differs with its pages: cached under a digest of its address
  // (with a prefix, so the cache never takes it for a content checksum).
  Md5Digest digest;
  digest.Update(url.data(), url.size());
  std::string key = "pdf_";
  // Two digits per byte, so the key has a fixed length and no two digests share one: bytes 0x0a
  // and 0x05 give "0a05", not "a5".
  for (unsigned char byte : digest.Final()) key += fmt::format("{:02x}", byte);
  return Download(key, url, request_id, property, path);
}

long CQVBoardResource::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request,
                                        JsonValuePtr& response) {
  // Built at the first request and shared by every resource, so it holds no state of a single one;
  // the object is passed to Dispatch.
  static const QVRequestTable<CQVBoardResource> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVBoardResource::HandleRetrieveList},
      {"RETRIEVE_PROPERTY", &CQVBoardResource::HandleRetrieveProperty},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVBoardResource::HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply) {
  // A resource has no lists: every name is unknown, and nobody subscribes.
  static const QVListTable<CQVBoardResource> lists({});
  QVListSubscribers none;
  return lists.Dispatch(*this, none, params, reply);
}

long CQVBoardResource::HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, CQVBoardUser::PictureReplies(m_PendingRequests));
}

namespace {
using Resource = CQVBoardResource;
using ResourceGetter = QVPropertyTable<Resource>::Getter;

// A path read that may wait for a download.
ResourceGetter PathReading(long (Resource::*get)(const std::string&, const std::string&, std::string&),
                           const char* property) {
  // Keeps the property name as a bare pointer for as long as the static table lives, so callers
  // must pass a string literal. The name must equal the row's, because a late answer is filed
  // under it.
  return [get, property](Resource& self, QVPropertyRead& read) {
    std::string path;
    // Merged into the read's result rather than assigned, since the path's own state must reach
    // the request along with what the result already holds.
    qvkit::MergeReadResult(read.result, (self.*get)(read.request_id, property, path));
    return CQVVariant(path);
  };
}
}  // namespace

CQVVariant CQVBoardResource::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                         const std::string& name, long& result) {
  using Row = QVPropertyTable<Resource>::Row;
  static const QVPropertyTable<Resource> reserved({
      Row("url", ResourceGetter([](Resource& self, QVPropertyRead&) { return CQVVariant(self.GetResourceUrl()); })),
      Row("content_path", PathReading(&Resource::GetResourcePath, "content_path")),
      Row("is_sync_to_server", ResourceGetter([](Resource& self, QVPropertyRead&) {
            // The server numbers a record when it accepts it, so 0 means not there yet.
            return CQVVariant(self.GetSequence() != 0);
          })),
      Row("resource_file", ResourceGetter([](Resource& self, QVPropertyRead&) {
            // No file gives an empty variant, unlike the creator below, whose absence gives an
            // empty string.
            std::shared_ptr<CQVFile> file = self.GetResourceFile();
            return file ? CQVVariant(file->GetId()) : CQVVariant();
          })),
      Row("resource", ResourceGetter([](Resource& self, QVPropertyRead&) {
            // Despite its name this property answers the id of the creator's actor, and reading it
            // may register that actor with the board.
            std::shared_ptr<CQVBoardActor> creator = self.GetCreator();
            return CQVVariant(creator ? creator->GetId() : std::string());
          })),
      Row("resource_with_annotation_path",
          PathReading(&Resource::GetResourceWithAnnotationPath, "resource_with_annotation_path")),
  });
  QVPropertyRead read{request_id, result};
  return reserved.Get(*this, name, GetBoardResource(), read);
}

std::string CQVBoardResource::GetOwnerBoardId() {
  if (!m_ownerId.empty()) return m_ownerId;
  IQVBoardHostPtr board = m_board.lock();
  return board ? board->GetBoardId() : std::string();
}
