// The page's files as the model layer opens them: a local path (from the
// resource cache, downloaded first when missing) or a server URL. Server
// paths and URLs carry the user's credentials, and on a board opened
// through a view token the token as "t": they are logged without their query.
#include <boost/filesystem.hpp>
#include <fmt/format.h>

#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/interfaces/IQVResourceUploader.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/object/Singleton.h"
#include "core/page/CQVPage.h"
#include "core/reflection/CProtoBase.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVUploadRoute.h"
#include "core/settings/CoreSettings.h"
#include "core/user/IQVSignedInUser.h"
#include "core/user/IQVUserHost.h"
#include "core/util/CCacheUtil.h"
#include "core/util/FileUtil.h"

namespace {


// The part of a server path or URL before its query: what a log may show.
std::string WithoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

// Whatever the download gave: the file at hand, a download under way whose
// end answers the property read, or a refusal, which no later answer follows.
long DownloadOutcome(long result, const std::string& path) {
  // The path is tested before the code, so a file at hand counts as an answer even when the code
  // says pending.
  if (!path.empty()) return QV_RESULT_ANSWERED;
  return result == QV_RESULT_PENDING ? QV_RESULT_PENDING : QV_RESULT_FAILED;
}

}  // namespace

std::string CQVPage::WithViewToken(const std::string& url) {
  IQVBoardHostPtr board = m_board.lock();
  return board ? board->WithViewToken(url) : url;
}

// Gives the query without its leading "?", which the caller adds. A signed-in user is named by id
// and token; with session_only, or with nobody signed in, the session id is used instead.
std::string CQVPage::CredentialsQuery(bool session_only) {
  IQVObjectHost* manager = IQVObjectHost::Current();
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (me && !session_only) return fmt::format("c_user={}&token={}", me->GetUserId(), me->GetToken());
  return fmt::format("sessionid={}", manager ? manager->GetSessionId() : std::string());
}

// Asks the user host for the resource's file by its hash. When the file isn't at hand, the
// property read is registered with m_downloads under that hash, and the OnResourceDownload
// callbacks below answer it later. Callers pass the path without the view token, which is added
// here.
long CQVPage::DownloadPageResource(const BoardResource& resource, const std::string& server_path,
                                   const std::string& request_id, const std::string& property, std::string& path) {
  IQVUserHost* host = IQVUserHost::Current();
  // The hash is the key of both the download and the wait, so a resource without one can't be
  // fetched.
  if (!host || resource.hash().empty()) return QV_RESULT_FAILED;
  const std::string url = WithViewToken(server_path);
  // The weak pointer lets the page go away while the download runs.
  const long result = host->DownloadResource(resource.hash(), url, path, weak_from_this());
  // Waits only when no file came back. A read that has its path is answered at once and must not
  // be answered again by the end of the download.
  if (result == QV_RESULT_PENDING && path.empty()) {
    m_downloads.Wait(resource.hash(), request_id, property);
    QV_SLOG_INFO("page resource loading, board=%s, path=%s", m_boardId.c_str(), WithoutQuery(server_path).c_str());
  }
  return result;
}

void CQVPage::OnResourceDownloadProgress(const std::string& key, long current, long total, const std::string&) {
  m_downloads.Progress(key, current, total, m_PendingRequests);
}

void CQVPage::OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string&) {
  // The vector is answered through its link, like a read that found the
  // file in the cache.
  m_downloads.Ready(key, path, m_PendingRequests, [this](const std::string& property, const std::string& file) {
    // Only the reads registered as "vector_path" get the link. The name comes from
    // GetVectorPathProperty, so the two texts must stay the same.
    return property == "vector_path" ? LinkVector(file) : file;
  });
}

// Hands the error to the requests that wait for this key.
void CQVPage::OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string&,
                                      const std::string&) {
  m_downloads.Failed(key, error, code_type, m_PendingRequests);
}

// Web, video, audio and note pages need the link whatever the extension, an image page only for
// "svg". The comparison is exact, so the extension must come in lowercase and without a dot, as
// LinkVector passes it. False without a page record.
bool CQVPage::NeedsVectorLink(const std::string& extension) {
  const BoardPage* page = GetBoardPage();
  if (!page) return false;
  const int type = page->page_type();
  return type == PAGE_TYPE_WEB || type == PAGE_TYPE_VIDEO || type == PAGE_TYPE_AUDIO || type == PAGE_TYPE_NOTE ||
         (type == PAGE_TYPE_IMAGE && extension == "svg");
}

// Turns a cached vector file into the path the reader gets. The file is returned as it is when the
// page has no vector resource or needs no link; otherwise a link to it is made, and the result is
// empty when that fails.
std::string CQVPage::LinkVector(const std::string& cached) {
  const BoardResource* vector = FindPageResource(GetVectorSequence());
  if (!vector) return cached;
  const std::string extension = GetLowercaseFileExtension(vector->name().c_str());
  if (!NeedsVectorLink(extension)) return cached;
  // A vector of another kind gets a link of its own name, so the extension
  // always tells what the file is.
  const std::string suffix = extension.empty() && vector->content_type() == "video/mp4" ? "mp4" : extension;
  // A resource named "clip.webm" gives the suffix "webm". The name "clip" gives "mp4" if its
  // content type is video/mp4, and an empty suffix otherwise.
  const std::string link = CQVPageDownloads::LinkCachedFile(cached, suffix, m_vectorFilePath);
  if (!link.empty()) {
    QV_SLOG_INFO("board=%s, page=%llu,path=%s, vector=symbolic%s", m_boardId.c_str(),
                 static_cast<unsigned long long>(GetSequence()), cached.c_str(), link.c_str());
  }
  return link;
}

// For page 3 and resource 7 the result is "/board/", the board id and "/3/7". It has neither
// domain nor query; GetVectorUrl and GetThumbnailPath add what they need.
std::string CQVPage::ResourceServerPath(uint64_t page_sequence, uint64_t resource_sequence) {
  return fmt::format("/board/{}/{}/{}", m_boardId, page_sequence, resource_sequence);
}

// Gives one of three results: answered, where the path may be empty because there is nothing to
// show; pending, where the download's end answers the request; or failed.
long CQVPage::GetVectorPath(const std::string& request_id, const std::string& property, std::string& path) {
  const BoardPage* page = GetBoardPage();
  if (!page) return QV_RESULT_FAILED;
  // No vector resource on the server: the record's own path is given when it has one.
  if (page->vector() == 0) {
    if (page->has_vector_path()) path = page->vector_path();
    return QV_RESULT_ANSWERED;
  }
  const BoardResource* vector = FindPageResource(page->vector());
  // A vector that can't be fetched yet is answered with an empty path, not as a failure.
  if (!vector || vector->hash().empty()) return QV_RESULT_ANSWERED;
  const std::string server_path = ResourceServerPath(page->sequence(), vector->sequence());
  if (server_path.empty()) return QV_RESULT_ANSWERED;
  // The download fills a variable of its own, so the caller's path stays empty until the link
  // exists.
  std::string cached;
  const long result = DownloadOutcome(DownloadPageResource(*vector, server_path, request_id, property, cached), cached);
  if (result != QV_RESULT_ANSWERED) return result;
  path = LinkVector(cached);
  // LinkVector gives an empty path when no link could be made, and that counts as a failure.
  return path.empty() ? QV_RESULT_FAILED : QV_RESULT_ANSWERED;
}

// Takes the same steps as GetVectorPath, but hands out the cached file itself, without a link.
long CQVPage::GetBackGroundPath(const std::string& request_id, const std::string& property, std::string& path) {
  const BoardPage* page = GetBoardPage();
  if (!page) return QV_RESULT_FAILED;
  if (page->background() == 0) {
    if (page->has_background_path()) path = page->background_path();
    return QV_RESULT_ANSWERED;
  }
  const BoardResource* background = FindPageResource(page->background());
  if (!background || background->hash().empty()) return QV_RESULT_ANSWERED;
  const std::string server_path = ResourceServerPath(page->sequence(), background->sequence());
  if (server_path.empty()) return QV_RESULT_ANSWERED;
  return DownloadOutcome(DownloadPageResource(*background, server_path, request_id, property, path), path);
}

// Only image pages have an original. Its resource is kept in the board's content and not in the
// page, so it is looked up there and its server path has no page part.
long CQVPage::GetOriginalImage(const std::string& request_id, const std::string& property, std::string& path) {
  const BoardPage* page = GetBoardPage();
  if (!page || page->page_type() != PAGE_TYPE_IMAGE) return QV_RESULT_FAILED;
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return QV_RESULT_ANSWERED;
  if (page->original_resource_sequence() == 0) {
    if (page->has_original_path()) path = page->original_path();
    return QV_RESULT_ANSWERED;
  }
  const BoardResource* original =
      CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().resources(), page->original_resource_sequence());
  // Unlike the vector and the background, an original that is named but can't be found is a
  // failure.
  if (!original || original->hash().empty()) return QV_RESULT_FAILED;
  const std::string server_path = fmt::format("/board/{}/{}", m_boardId, original->sequence());
  return DownloadOutcome(DownloadPageResource(*original, server_path, request_id, property, path), path);
}

// Chooses between the picture stored locally under the page's client uuid and the server's
// thumbnail. HandlePageTempThumbnailUpdate is what stores the local one.
long CQVPage::GetThumbnailPath(const std::string& request_id, std::string& path) {
  // A thumbnail the user gave the page, shown until the server's is there.
  QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Instance();
  const std::string local = offline ? offline->GetLocalResourcePath(GetClientUuid()) : std::string();
  const BoardPage* page = GetBoardPage();
  if (!page || page->thumbnail() == 0) {
    // Without a thumbnail on the server the local picture comes first, then the record's own path.
    // When neither is there, the answer is an empty path.
    path = page && page->has_thumbnail_path() && local.empty() ? page->thumbnail_path() : local;
    return QV_RESULT_ANSWERED;
  }
  const BoardResource* thumbnail = FindPageResource(page->thumbnail());
  if (!thumbnail) return QV_RESULT_ANSWERED;
  if (thumbnail->hash().empty()) return QV_RESULT_FAILED;
  const std::string resource_path = ResourceServerPath(page->sequence(), thumbnail->sequence());
  if (resource_path.empty()) return QV_RESULT_ANSWERED;
  // The credentials go in here because DownloadPageResource adds only the view token.
  const std::string server_path = resource_path + "?" + CredentialsQuery(false);
  const long result =
      DownloadOutcome(DownloadPageResource(*thumbnail, server_path, request_id, "thumbnail_path", path), path);
  // The local picture is given both when the server's file is at hand and while it loads. The
  // result is left alone, so a read that is pending stays pending.
  if (!local.empty() && result != QV_RESULT_FAILED) path = local;
  return result;
}

// Tells whether the original can be shown without a download, and starts none itself. For a
// resource on the server that means a regular file in the cache under its hash.
bool CQVPage::IsOriginalImageExist() {
  const BoardPage* page = GetBoardPage();
  IQVBoardHostPtr board = m_board.lock();
  if (!page || page->page_type() != PAGE_TYPE_IMAGE || !board) return false;
  // Not uploaded yet (a local original, or none): nothing to fetch.
  if (page->original_resource_sequence() == 0) return true;
  const BoardResource* original =
      CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().resources(), page->original_resource_sequence());
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  if (!original || original->hash().empty() || !resources) return false;
  const std::string cached = resources->GetCachePath(original->hash());
  // With an error code the file check doesn't throw; an unreadable path simply counts as no file.
  boost::system::error_code error;
  return !cached.empty() && boost::filesystem::is_regular_file(cached, error);
}

// Gives the page a picture from a local file. The file is copied into the resource folder and
// recorded under the page's client uuid, where GetThumbnailPath finds it. Nothing is sent to the
// server, so the activity list and the file list are told from here.
long CQVPage::HandlePageTempThumbnailUpdate(const JsonRequestParameters& params, QVReply& reply) {
  const std::string temp_thumbnail = QVJsonUtility::GetString(params.data, "temp_thumbnail");
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  if (temp_thumbnail.empty()) return reply.Fail(QVDetailCode::kBadRequest, "can't find thumbnail path");
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Instance();
  // A missing resources object also gives an empty copy, so the one check below covers it before
  // resources is used.
  const std::string copy = resources ? resources->CopyToResourceFolder(temp_thumbnail) : std::string();
  if (copy.empty() || !offline) return reply.Fail(QVDetailCode::kBadRequest, "copy thumbnail file to temp folder failed");
  offline->SetLocalResourcePath(GetClientUuid(), resources->GetLocalFilePath(copy));
  Events events;
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  feeds.updatedItems = GetPageFeeds();
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, board->GetListSubscribers("feeds"), events);
  // The file list learns that the page shows another picture.
  NotifyFileListOfPage(*board, true, events);
  QVCoreServices::PostAll(events);
  return reply.Succeed();
}

// Builds the URL without starting a download. The result is empty when the page, its board or the
// vector resource is missing.
std::string CQVPage::GetVectorUrl() {
  const BoardPage* page = GetBoardPage();
  if (!page) return std::string();
  // With no vector on the server the record's own path is returned, which has neither domain nor
  // credentials.
  if (page->vector() == 0) return page->vector_path();
  IQVBoardHostPtr board = m_board.lock();
  const BoardResource* vector = FindPageResource(page->vector());
  const std::string resource_path = vector ? ResourceServerPath(page->sequence(), vector->sequence()) : std::string();
  if (!board || resource_path.empty()) return std::string();
  // In a meet the query carries the session id even when a user is signed in. The view token is
  // added last, to a URL that already has its query.
  return WithViewToken(g_strDomainUrl + resource_path + "?" + CredentialsQuery(board->IsMeet()));
}

// The name given here is stored with a pending download and comes back in OnResourceDownloadReady.
// read.result tells the caller whether the value is the answer or whether it follows later; the
// getters below work the same way.
CQVVariant CQVPage::GetVectorPathProperty(QVPropertyRead& read) {
  std::string path;
  read.result = GetVectorPath(read.request_id, "vector_path", path);
  return CQVVariant(path);
}

CQVVariant CQVPage::GetBackgroundPathProperty(QVPropertyRead& read) {
  std::string path;
  read.result = GetBackGroundPath(read.request_id, "background_path", path);
  return CQVVariant(path);
}

CQVVariant CQVPage::GetOriginalImagePathProperty(QVPropertyRead& read) {
  std::string path;
  read.result = GetOriginalImage(read.request_id, "original_image_path", path);
  return CQVVariant(path);
}

CQVVariant CQVPage::GetThumbnailPathProperty(QVPropertyRead& read) {
  std::string path;
  read.result = GetThumbnailPath(read.request_id, path);
  return CQVVariant(path);
}

// Uploads a local file as the page's new vector. The checks come first and fail the reply
// directly. After them the reply waits in m_PendingRequests under its request id until
// OnVectorUploadEnd takes it out. The page needs a sequence, because the upload names it by that
// number.
long CQVPage::HandlePageVectorUpdate(const JsonRequestParameters& params, QVReply& reply) {
  const BoardPage* page = GetBoardPage();
  if (!page || page->sequence() == 0) return reply.Fail(QVDetailCode::kBadRequest, "page has no sequence");
  if (!params.data || params.data->isNull()) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  // An activity is wanted unless the data says otherwise: a missing generate_feed counts as true.
  const bool generate_feed =
      !QVJsonUtility::HasMember(params.data, "generate_feed") || QVJsonUtility::GetBool(params.data, "generate_feed");
  const std::string file_path = QVJsonUtility::GetString(params.data, "file_path");
  if (file_path.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no file path found");
  const std::size_t slash = file_path.rfind('/');
  // "/tmp/page.svg" gives "page.svg". A path without a slash, like "page.svg", or one that ends in
  // a slash leaves the name empty and is refused below.
  const std::string file_name = slash == std::string::npos ? std::string() : file_path.substr(slash + 1);
  if (file_name.empty()) return reply.Fail(QVDetailCode::kBadRequest, "file name isn't correct");
  IQVResourceUploader* uploader = QVCoreServices::Uploader();
  if (!uploader) return reply.Fail(QVDetailCode::kInternal, "no resource manager");

  Board change;
  change.set_id(GetBoardId());
  BoardPage* entry = change.add_pages();
  entry->set_sequence(page->sequence());
  entry->set_client_uuid(page->client_uuid());
  BoardResource* resource = entry->add_resources();
  resource->set_name(file_name);
  resource->set_path(file_path);
  // The resource is new and has no sequence, so it gets a client uuid of its own to be known by.
  resource->set_client_uuid(CCacheUtil::NewUUIDString());
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  resource->set_created_time(now);
  resource->set_updated_time(now);
  // The resource manager reads the parameters up to the resource type.
  std::vector<ClientParam> upload_params;
  if (!generate_feed) upload_params.emplace_back().set_name(BOARD_REQUEST_SUPPRESS_FEED);
  ClientParam& type = upload_params.emplace_back();
  type.set_name(RESOURCE_REQUEST_RESOURCE_TYPE);
  type.set_string_value("vector");
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndParams(request, reply.request(), BOARD_REQUEST_UPLOAD_BOARD_RESOURCE,
                                                       change, upload_params);

  // The tag travels with the upload and comes back in OnVectorUploadEnd, whose only way to the
  // waiting reply is the request id in it.
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = params.type;
  tag->request_id = params.request_id;
  if (CQVFilePtr file = GetFile()) {
    // A file without a sequence is left out, as it has no number to give.
    if (file->GetSequence() != 0) tag->SetVariant("files", CQVVariant(std::to_string(file->GetSequence())));
    std::string folders;
    if (!GetFolderSequences(file->GetParent(), folders).empty()) tag->SetVariant("folders", CQVVariant(folders));
  }
  const std::string request_id = params.request_id;
  // The reply must be stored before the upload starts, so that the upload's end can find it. It is
  // moved here and must not be used after this point.
  if (!m_PendingRequests.Add(std::move(reply))) return QV_RESULT_FAILED;
  // Set before Upload, so that no push arriving in between tells of the new vector while the
  // upload still runs.
  m_vectorUploadPending = true;
  if (uploader->Upload(QVUploadRoute::kPageResource, tag, request, weak_from_this()) != QV_RESULT_PENDING) {
    // Nothing is under way after a refusal, and a flag left set would hold back the vector events
    // of later pushes.
    m_vectorUploadPending = false;
    // The reply may have been taken already; then there is nothing left to fail.
    if (std::optional<QVReply> refused = m_PendingRequests.Take(request_id)) {
      return refused->Fail(QVDetailCode::kInternal, "upload refused");
    }
    return QV_RESULT_FAILED;
  }
  // The parameter was moved from, so the stored reply is looked up again to mark the request as
  // pending.
  QVReply* waiting = m_PendingRequests.Find(request_id);
  return waiting ? waiting->Pending() : QV_RESULT_FAILED;
}

// Ends what HandlePageVectorUpdate began. The waiting reply, if there still is one, is taken out
// and answered once: failed without a response or with an unsuccessful one, else succeeded.
void CQVPage::OnVectorUploadEnd(const ClientResponsePtr& response, const CQVResponseTagPtr& tag) {
  if (std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id)) {
    if (!response) {
      reply->Fail(QVDetailCode::kInternal, "no response");
    } else if (qvkit::IsSuccess(*response)) {
      reply->Succeed();
    } else {
      qvkit::FailFromResponse(*reply, *response, QVFailurePolicy::kDetailElseCode);
    }
  }
  // Done for every outcome, also when no reply was waiting, so a failed upload doesn't keep the
  // flag set. It is cleared before the event goes out, so a push that follows can tell of the
  // vector again.
  m_vectorUploadPending = false;
  NotifyVectorUpdated();
}
