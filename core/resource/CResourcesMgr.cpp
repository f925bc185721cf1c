/*
 * Uploads files and downloads resources through HttpConnectionMgr, and answers requesters through
 * weakly held delegates. An upload goes from a builder to Prepare, which hashes the file or writes
 * the body through m_Files, then to the queue, to an exchange named by its uuid, and to an answer
 * handler that ends by starting the next queued item. A download is answered from the cache or
 * from a file still being sent, or else shares one exchange per key. Both sides meet in m_Index:
 * content sent raw or as parts is filed under its MD5, where a later download finds it. SetUserId
 * switches folders and index together.
 */
#include "core/resource/CResourcesMgr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "base/QvTracerClient.h"
#include "core/cache/CCacheDiskUtil.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/net/HttpConnectionMgr.h"
#include "core/object/Singleton.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientFailure.h"
#include "core/request/QVHandlerResult.h"
#include "core/resource/ICloudStorageUsageStatusDelegate.h"
#include "core/settings/CoreSettings.h"
#include "core/util/Base64Codec.h"
#include "core/util/CCacheUtil.h"
#include "core/util/FileUtil.h"
#include "core/util/Md5Digest.h"
#include "core/util/MimeType.h"
#include "core/util/MultipartFormWriter.h"
#include "platform/PrivateFiles.h"

namespace quorvel::internal_sdk_core {

namespace {

constexpr uint32_t kCodeTypeConnectionFailed = 20;
constexpr char kProtobuf[] = "application/x-protobuf";

// Who ended a failed upload exchange.
enum class UploadFailure {
  kServer,        // an HTTP status of the server
  kConnection,    // no connection to the server (no proxy)
  kRefusedStart,  // the transport refused to start it: it never went out
  kMadeOnClient,  // stalled, cancelled, or failed at the proxy
};

// The error alone does not tell who failed; it has to be read with code_type. Under
// kCodeTypeTimeout, kErrorTimeout is the stall noticed on this side, and another value is taken as
// an HTTP status. HandleUploadError turns the result into the response code its requester sees.
UploadFailure UploadFailureOf(int error, uint32_t code_type) {
  switch (code_type) {
    case HttpConnectionMgr::kCodeTypeStartFailed:
      return UploadFailure::kRefusedStart;
    case kCodeTypeConnectionFailed:
      return UploadFailure::kConnection;
    case HttpConnectionMgr::kCodeTypeTimeout:
      // Statuses share the code type of the connection manager's stall.
      return error == HttpConnectionMgr::kErrorTimeout ? UploadFailure::kMadeOnClient : UploadFailure::kServer;
    default:
      return UploadFailure::kMadeOnClient;  // cancelled (0), or failed at the proxy (30)
  }
}

// Empty for an item without a request, which UploadFile accepts.
std::string SequenceOf(const ResourceUploadItem& item) {
  return item.request ? item.request->sequence() : std::string();
}

// Makes folder, below the cache root, as PrivateFiles does: new folders 0700,
// one that was there used as it is or refused, never narrowed. Nothing is
// made below a root that is not absolute.
void MakePrivateFolder(const std::string& root, const std::string& folder) {
  if (!IsCacheRoot(root)) {
    QV_LOG_ERROR("cache path [%s] is not absolute: no folder [%s] is made", root.c_str(), folder.c_str());
  } else if (!PrivateFiles::makeFolder(folder)) {
    // A missing folder is logged and goes no further: the constructor and SetUserId carry on
    // without it.
    QV_LOG_ERROR("failed to check or create directory [%s], error message [%s]", folder.c_str(),
                 std::strerror(errno));
  }
}

// True for a folder as well as a file, and for a symbolic link only when its target is there,
// since stat follows links.
bool Exists(const std::string& path) {
  struct stat status;
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

// The MD5 of the file as hex and Base64, read in large pieces; false when it
// cannot be read.
bool HashFile(const std::string& path, std::string& hex, std::string& base64) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Md5Digest digest;
  std::vector<char> buffer(4 << 20);
  ssize_t n;
  while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) digest.Update(buffer.data(), static_cast<size_t>(n));
  ::close(fd);
  // read returns 0 at the end of the file and -1 on failure, so this keeps the digest of a
  // half-read file from passing as the file's MD5. An empty file ends at the first read and gets
  // the MD5 of no bytes.
  if (n < 0) return false;
  const std::string bytes = digest.Final();
  base64 = BytesToBase64(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  // The 16 digest bytes make 24 Base64 characters and 32 hex digits. Prepare uses the hex form as
  // the exchange's uuid, and so as cache key, and the Base64 form for the Content-MD5 header.
  hex = Base64ToHex(base64.data(), static_cast<int>(base64.size()));
  return true;
}

// An empty file only its owner may read, which the caller then fills.
bool CreatePrivateFile(const std::string& path) {
  // The mode given to open counts only when the file is new, so fchmod narrows one that was
  // already there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  return fd >= 0 && ::fchmod(fd, 0600) == 0 && ::close(fd) == 0;
}

// Writes the item's multipart body and records the MD5 of each file in it.
bool WriteMultipartBody(const ResourceUploadItem& item, std::map<std::string, std::string>& part_files) {
  // The file gets its private mode before any content goes in. The stream below then reopens and
  // truncates it, which leaves the mode as it is; a file made by the stream itself would take the
  // process's default mode.
  if (!CreatePrivateFile(item.file)) return false;
  std::ofstream out(item.file, std::ios::binary | std::ios::trunc);
  MultipartFormWriter writer(&out);
  if (!writer.WriteRequestPart(item.request_bytes, CResourcesMgr::kMultipartBoundary)) return false;
  for (const auto& [name, path] : item.parts) {
    std::string md5;
    if (!writer.WriteFilePart(path, "", CResourcesMgr::kMultipartBoundary, name, md5)) return false;
    // The writer hands back the MD5 as Base64; it is kept as hex because FileUploadedContent uses
    // it as the cache key. The map goes from a part's path to its MD5.
    part_files[path] = Base64ToHex(md5.data(), static_cast<int>(md5.size()));
  }
  writer.WriteEnd(CResourcesMgr::kMultipartBoundary);
  // Closed before the result is read, because buffered bytes may reach the disk only now. A full
  // disk then shows up as a failed stream instead of going unnoticed in the destructor.
  out.close();
  return static_cast<bool>(out);
}

// Fills the next free header slot and moves used on by one. N is taken from the array but not
// compared with used, so used must be below N on entry; SendUploadRequest fills at most four.
template <size_t N>
void SetHeader(QV_TPHTTPHEADER (&headers)[N], size_t& used, const char* name, const std::string& value) {
  QvSetRecordText(headers[used].wszName, name);
  QvSetRecordText(headers[used].wszValue, value);
  ++used;
}

ResourceCacheIndex::ItemPtr MakeIndexEntry(const std::string& key, const std::string& path) {
  auto entry = std::make_shared<ResourceItem>();
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  entry->set_hash(key);
  entry->set_created_time(now);
  entry->set_accessed_time(now);
  // A negative size is raised to 0 before the conversion to unsigned; -1 would otherwise be
  // recorded as 18446744073709551615 bytes.
  entry->set_content_length(static_cast<uint64_t>(std::max<int64_t>(GetFileSize(path), 0)));
  return entry;
}

}  // namespace

// Starts without a user: the index is the one in the shared Resources folder, and files go to the
// tmp folder below the root. With a root of "/data/c" these are "/data/c/Resources/resources.pb"
// and "/data/c/tmp". SetUserId later replaces the index and the tmp folder.
CResourcesMgr::CResourcesMgr(const std::string& cache_path, ICloudStorageUsageStatusDelegate* storage_delegate)
    : m_strCacheRoot(cache_path),
      m_strSharedResourcesFolder(cache_path + "/Resources"),
      m_strMeetLogsFolder(cache_path + "/meetlogs"),
      m_strTempFolder(cache_path + "/tmp"),
      m_pStorageDelegate(storage_delegate) {
  QV_SLOG_INFO("cache path=%s", cache_path.c_str());
  // Finds the manager anew at each call: installing it with every manager is
  // enough.
  IQVResourceFiles::InstallLookup([]() -> IQVResourceFiles* { return quorvel::Singleton<CResourcesMgr>::Instance(); });
  MakePrivateFolder(m_strCacheRoot, m_strTempFolder);
  MakePrivateFolder(m_strCacheRoot, m_strMeetLogsFolder);
  m_Index.Load(m_strSharedResourcesFolder + "/resources.pb");
  // The timer sleeps until the index changes, then saves every interval
  // until nothing is left to write (an access time waits its turn).
  m_pSaveTimer = std::make_unique<quorvel::TimerAsync>(kSaveInterval, [this] {
    m_Index.Save();
    return m_Index.HasUnsaved();
  });
  // Set last, because the handler uses m_pSaveTimer and must not run before the timer exists.
  m_Index.SetChangeHandler([this] { m_pSaveTimer->Arm(); });
}

CResourcesMgr::~CResourcesMgr() {
  QV_SLOG_INFO("~CResourcesMgr");
  // The timer's callback works on this object and its index, so the timer goes first and the last
  // save follows with nothing else writing.
  m_pSaveTimer.reset();
  m_Index.Save(true);
  // Their requesters are going too: the core makes a new manager at log-out.
  m_UploadRequestItemsQueue.clear();
  m_PreparingItems.clear();
  if (HttpConnectionMgr* http = quorvel::Singleton<HttpConnectionMgr>::Instance()) {
    for (const auto& [uuid, item] : m_UploadPendingRequestItemsMap) http->CancelHttpRequest(uuid);
  }
  m_UploadPendingRequestItemsMap.clear();
  if (HttpConnectionMgr* http = quorvel::Singleton<HttpConnectionMgr>::Instance()) {
    // Several items may wait under one key but share a single exchange; upper_bound jumps to the
    // next key, so each exchange is cancelled once.
    for (auto it = m_DownloadItems.begin(); it != m_DownloadItems.end(); it = m_DownloadItems.upper_bound(it->first)) {
      http->CancelHttpRequest(it->first);
    }
  }
  m_DownloadItems.clear();
}

// Moves the manager to another user's folders: root "/data/c" and id "u1" give
// "/data/c/u1/Resources" and "/data/c/u1/tmp". A refused id returns false before anything changes,
// so the previous user stays in force. Paths are worked out from the current user at each call, so
// a download that was running across the switch is looked for in the new folder.
bool CResourcesMgr::SetUserId(const std::string& user_id) {
  // The id comes from the server and names a folder: one path component only.
  if (!CCacheDiskUtil::IsSafePathComponent(user_id)) {
    QV_LOG_ERROR("refused user id as folder name");
    return false;
  }
  // Pending changes belong to the index that is still loaded, so they are written before Load
  // below puts another in its place.
  m_Index.Save(true);
  m_strUserId = user_id;
  const std::string user_folder = m_strCacheRoot + "/" + user_id;
  m_strResourcesFolder = user_folder + "/Resources";
  m_strTempFolder = user_folder + "/tmp";
  MakePrivateFolder(m_strCacheRoot, m_strResourcesFolder);
  MakePrivateFolder(m_strCacheRoot, m_strTempFolder);
  // The new user starts from its own index, not from the previous user's.
  m_Index.Load(m_strResourcesFolder + "/resources.pb");
  return true;
}

void CResourcesMgr::SetAWSELBCookie(const std::string& value) {
  if (value.empty()) return;
  m_strAWSELB = value;
  m_strCookie = fmt::format("AWSELB={}; {}", value, m_strCookie);
}

std::string CResourcesMgr::GetLocalFilePath(const std::string& path) const {
  return ResourceUploadBuilder::GetLocalFilePath(path, m_strTempFolder);
}

// The copy lands in the temporary folder, under the source's own file name. A source that already
// lies there is returned as it is, without copying it onto itself. The result is empty when the
// source is missing, when its name cannot serve as one path component, or when no file stands at
// the target afterwards.
std::string CResourcesMgr::CopyToResourceFolder(const std::string& source) {
  if (!Exists(source)) return {};
  const std::string name = GetFileNameFromPath(source.c_str());
  if (!CCacheDiskUtil::IsSafePathComponent(name)) return {};
  const std::string target = m_strTempFolder + "/" + name;
  if (target != source && !PrivateFiles::copyFile(source, target)) {
    QV_LOG_ERROR("CopyToResourceFolder failed: %s", name.c_str());
  }
  return Exists(target) ? target : std::string();
}

// Gives the place of a key's file without looking whether it exists. An empty result means the key
// was refused as a file name, and callers must check for it. Until a user is set, keys resolve
// into the temporary folder.
std::string CResourcesMgr::GetCachePath(const std::string& key) const {
  if (!CCacheDiskUtil::IsSafePathComponent(key)) return {};
  return (m_strResourcesFolder.empty() ? m_strTempFolder : m_strResourcesFolder) + "/" + key;
}

// Finds the local source of a file that is being sent as a multipart part, by its hex MD5.
// SendUploadRequest adds these entries, and they go when the part is filed or the upload finishes.
// Raw uploads have no part_files and so do not appear here.
std::string CResourcesMgr::GetUploadingFile(const std::string& md5) const {
  auto found = m_UploadingFiles.find(md5);
  return found == m_UploadingFiles.end() ? std::string() : found->second;
}

// Looks through the three places an upload can be in: being prepared, queued, or in an exchange.
// The tag is compared by pointer, so a copy with the same content does not count.
bool CResourcesMgr::IsUploading(const CQVResponseTagPtr& tag) const {
  if (!tag) return false;
  const auto carries = [&](const ResourceUploadItemPtr& item) { return item && item->tag == tag; };
  return std::any_of(m_PreparingItems.begin(), m_PreparingItems.end(), carries) ||
         std::any_of(m_UploadRequestItemsQueue.begin(), m_UploadRequestItemsQueue.end(), carries) ||
         std::any_of(m_UploadPendingRequestItemsMap.begin(), m_UploadPendingRequestItemsMap.end(),
                     [&](const auto& entry) { return carries(entry.second); });
}

// ---- Builders ----

ResourceUploadBuilder CResourcesMgr::Builder() const {
  // Made anew at each call, so it works with the current addresses and the current user's folders.
  // The domain address stands in when no resource address is set.
  return ResourceUploadBuilder(g_strResourceURL.empty() ? g_strDomainUrl : g_strResourceURL,
                               {m_strTempFolder, m_strResourcesFolder});
}

// This and the builders below differ only in how the item is made; Prepare does the rest. A null
// request makes a null item, which Prepare answers with QV_RESULT_FAILED and without calling the
// delegate.
long CResourcesMgr::UploadPage(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                               IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(request ? Builder().Page(request) : nullptr, tag, request, std::move(delegate));
}

long CResourcesMgr::UploadPageComment(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                                      IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(request ? Builder().PageComment(request) : nullptr, tag, request, std::move(delegate));
}

long CResourcesMgr::UploadTodoComment(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                                      IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(request ? Builder().TodoComment(request) : nullptr, tag, request, std::move(delegate));
}

long CResourcesMgr::UploadPageElement(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                                      IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(request ? Builder().PageElement(request) : nullptr, tag, request, std::move(delegate));
}

long CResourcesMgr::UploadUserPicture(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                                      IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(request ? Builder().UserPicture(request) : nullptr, tag, request, std::move(delegate));
}

long CResourcesMgr::UploadComment(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                                  IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(request ? Builder().Comment(request) : nullptr, tag, request, std::move(delegate));
}

long CResourcesMgr::UploadAppConfigByAccessToken(const std::string& access_token, CQVResponseTagPtr& tag,
                                                 ClientRequestPtr& request,
                                                 IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(request ? Builder().AppConfigByAccessToken(access_token, request) : nullptr, tag, request,
                 std::move(delegate));
}

long CResourcesMgr::UploadSignatureImage(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                                         IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(request ? Builder().SignatureImage(request) : nullptr, tag, request, std::move(delegate));
}

long CResourcesMgr::UploadBoardResource(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                                        IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(request ? Builder().BoardResource(request) : nullptr, tag, request, std::move(delegate));
}

long CResourcesMgr::UploadFlowCommentResource(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                                              IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(request ? Builder().FlowCommentResource(request) : nullptr, tag, request, std::move(delegate));
}

long CResourcesMgr::UploadPageResource(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                                       IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(request ? Builder().PageResource(request, tag) : nullptr, tag, request, std::move(delegate));
}

// Unlike the builders above this takes a null request: the file and the path come as arguments,
// and a failure answer then carries no sequence.
long CResourcesMgr::UploadFile(CQVResponseTagPtr& tag, ClientRequestPtr& request, const std::string& file,
                               const std::string& url_path, bool delete_after_success,
                               IResourcesManagerDelegateWeakPtr delegate) {
  return Prepare(Builder().GenericFile(file, url_path, delete_after_success), tag, request, std::move(delegate));
}

// Readies the item on the file thread and queues it from the closure that the task returns. After
// QV_RESULT_PENDING the outcome, a local file failure included, comes through the delegate; after
// QV_RESULT_FAILED the delegate hears nothing. While the file work runs the item stands in
// m_PreparingItems, where IsUploading and CancelUpload find it.
long CResourcesMgr::Prepare(ResourceUploadItemPtr item, const CQVResponseTagPtr& tag,
                            const ClientRequestPtr& request, IResourcesManagerDelegateWeakPtr delegate) {
  if (!item) return QV_RESULT_FAILED;
  item->tag = tag;
  item->request = request;
  item->delegate = std::move(delegate);
  m_PreparingItems.push_back(item);
  // Read only here until the closure runs: the results travel in the closure.
  m_Files.Post([this, item]() -> FileTaskThread::Done {
    std::string hex, base64;
    std::map<std::string, std::string> part_files;
    // A multipart body is written from the request and its parts, and their MD5s are taken on the
    // way. For the other kinds the file is sent as it is and only hashed.
    const bool prepared = item->kind == ResourceUploadItem::kMultipart ? WriteMultipartBody(*item, part_files)
                                                                        : HashFile(item->file, hex, base64);
    return [this, item, prepared, hex, base64, part_files] {
      // The item's place in the list is the sign that it is still wanted. CancelUpload removes it
      // and answers at once, so going on here would answer the requester twice.
      auto found = std::find(m_PreparingItems.begin(), m_PreparingItems.end(), item);
      if (found == m_PreparingItems.end()) return;  // cancelled meanwhile
      m_PreparingItems.erase(found);
      if (!prepared) {
        QV_LOG_ERROR("upload file cannot be read or written: %s", GetFileNameFromPath(item->file.c_str()).c_str());
        auto response = std::make_shared<ClientResponse>();
        response->set_code(RESPONSE_ERROR_FAILED);
        if (item->request) response->set_sequence(item->request->sequence());
        FailUpload(item, kErrorLocalFile, 0, std::string(), response);
        return;
      }
      if (item->kind != ResourceUploadItem::kMultipart) {
        // The content's MD5 names the exchange, so two uploads of the same bytes share a uuid and
        // SendNextUploadRequest runs them one after the other. A multipart item keeps the uuid it
        // was built with.
        item->uuid = hex;
        item->content_md5 = base64;
      }
      item->part_files = part_files;
      AddUploadRequest(item);
    };
  });
  return QV_RESULT_PENDING;
}

// ---- The queue ----

void CResourcesMgr::AddUploadRequest(const ResourceUploadItemPtr& item) {
  // Without a uuid the answers could not be matched to the item, and without a url there is
  // nowhere to send it; such an item is dropped here without an answer.
  if (!item || item->uuid.empty() || item->url.empty()) return;
  m_UploadRequestItemsQueue.push_back(item);
  SendNextUploadRequest();
}

// Starts at most one upload, the head of the queue. It runs after each addition and after each
// finished upload, so uploads with different uuids can be under way together. A head whose uuid is
// busy also holds back those behind it, which keeps their order.
void CResourcesMgr::SendNextUploadRequest() {
  if (m_UploadRequestItemsQueue.empty()) return;
  const ResourceUploadItemPtr head = m_UploadRequestItemsQueue.front();
  // One exchange per uuid: a second waits at the head until the first ends.
  if (m_UploadPendingRequestItemsMap.count(head->uuid)) {
    QV_LOG_ERROR(
        "CResourcesMgr::AddUploadRequest m_UploadPendingRequestItemsMap has existed current uuid uuid is %s "
        "m_UploadRequestItemsQueue size is %d",
        head->uuid.c_str(), static_cast<int>(m_UploadRequestItemsQueue.size()));
    return;
  }
  // Taken off the queue before sending: a send that fails at once comes back into this method
  // through FinishUpload and must find the next item at the head.
  m_UploadRequestItemsQueue.pop_front();
  SendUploadRequest(head);
}

void CResourcesMgr::SendUploadRequest(const ResourceUploadItemPtr& item) {
  const std::string mime =
      GetMimeTypeByExtension(GetLowercaseFileExtension(GetFileNameFromPath(item->file.c_str()).c_str()));
  // Zeroed, so the header slots that are not filled below stay empty.
  QV_TPHTTPCONFIG record{};
  QvSetRecordText(record.wszUuid, item->uuid);
  QvSetRecordText(record.wszUrl, item->url);
  QvSetRecordText(record.wszFilePath, item->file);
  QvSetRecordText(record.wszUserAgent, fmt::format("{}/{}", g_strAppName, m_strUserId));
  QvSetRecordText(record.wszCookie, m_strCookie);
  size_t used = 0;
  SetHeader(record.headers, used, "Content-Type", mime);
  SetHeader(record.headers, used, "Content-Length", std::to_string(GetFileSize(item->file)));
  SetHeader(record.headers, used, "Accept", kProtobuf);
  // The Base64 digest lets the receiver check the body. A multipart item has none, because Prepare
  // records digests for its parts and not for the body as a whole.
  if (item->kind != ResourceUploadItem::kMultipart) SetHeader(record.headers, used, "Content-MD5", item->content_md5);
  // A stalled transfer fails instead of holding its requester and the queue.
  record.nTimeout = m_nTransferIdleTimeout;

  // Entered before the transport is asked, because the handlers find an upload by its uuid in this
  // map and ignore one they do not find. The failure just below already depends on it.
  m_UploadPendingRequestItemsMap[item->uuid] = item;
  for (const auto& [path, md5] : item->part_files) m_UploadingFiles[md5] = path;
  HttpConnectionMgr* http = quorvel::Singleton<HttpConnectionMgr>::Instance();
  if (!http) {
    // Handled on the spot: for an item from Prepare the caller has long had its pending result.
    // The handler ends in FinishUpload, so without a transport the queued items fail one after
    // another within this call.
    HandleUploadError(item->uuid, HttpConnectionMgr::kNoTransport, HttpConnectionMgr::kCodeTypeStartFailed,
                      std::string());
    return;
  }
  // A start that fails is reported back like any failed exchange. Uploads
  // take the configured proxy as downloads do.
  http->UploadFile(&record, g_pNetworkProxy, weak_from_this(), item->uuid);
}

// Finds the upload by the "item" variant of its tag. QV_RESULT_PENDING means an exchange was told
// to stop and its failure is still to come. QV_RESULT_ANSWERED means that nothing more will come
// from this call: either the waiting item has just been failed, or no upload carried that id.
long CResourcesMgr::CancelUpload(const std::string& item_id) {
  auto holds = [&](const ResourceUploadItemPtr& item) {
    return item->tag && item->tag->GetVariant("item").StringValue() == item_id;
  };
  for (const auto& [uuid, item] : m_UploadPendingRequestItemsMap) {
    HttpConnectionMgr* http = quorvel::Singleton<HttpConnectionMgr>::Instance();
    if (!holds(item) || !http) continue;
    // The cancellation comes back as a failure, which answers and moves the queue.
    http->CancelHttpRequest(uuid);
    return QV_RESULT_PENDING;
  }
  for (std::list<ResourceUploadItemPtr>* waiting : {&m_PreparingItems, &m_UploadRequestItemsQueue}) {
    auto found = std::find_if(waiting->begin(), waiting->end(), holds);
    if (found == waiting->end()) continue;
    // A copy of the pointer, because erase destroys the list's own and the item is still needed
    // for the answer.
    const ResourceUploadItemPtr item = *found;
    waiting->erase(found);
    // The item has left its list by now, so a delegate that calls back into the manager no longer
    // finds it. One cancelled while being hashed has no MD5 as uuid yet; the requester knows it by
    // request and tag.
    FailUpload(item, 0, 0, std::string(), qvkit::MakeClientFailure(SequenceOf(*item)));
    return QV_RESULT_ANSWERED;
  }
  return QV_RESULT_ANSWERED;
}

// Tells the requester and nothing else; maps and queue are the caller's business. A requester that
// no longer exists is passed over silently.
void CResourcesMgr::FailUpload(const ResourceUploadItemPtr& item, int error, uint32_t code_type,
                               const std::string& body, ClientResponsePtr response) {
  if (auto delegate = item->delegate.lock()) {
    delegate->OnResourceUploadError(item->uuid, error, code_type, body, item->request, response, item->tag);
  }
}

// Ends an exchange, whatever its outcome, after the requester has been told. An unknown uuid is
// ignored, so a second answer for the same upload does no harm.
void CResourcesMgr::FinishUpload(const std::string& uuid) {
  auto found = m_UploadPendingRequestItemsMap.find(uuid);
  if (found == m_UploadPendingRequestItemsMap.end()) return;
  for (const auto& [path, md5] : found->second->part_files) m_UploadingFiles.erase(md5);
  // Must come before the next send: the head may have the same uuid, for example the same file
  // queued twice, and would find it still taken.
  m_UploadPendingRequestItemsMap.erase(found);
  SendNextUploadRequest();
}

// ---- Answers ----

void CResourcesMgr::OnHttpComplete(std::string uuid, bool upload, Headers& headers, const std::string& body) {
  QV_SLOG_INFO("client_uuid = %s", uuid.c_str());
  // For an upload the uuid is the item's own, for a download it is the cache key, as
  // AddDownloadRequest names the exchange.
  if (upload) {
    HandleUploadComplete(uuid, headers, body);
  } else {
    HandleDownloadComplete(uuid);
  }
}

// Logs what the answer says and passes the raw body on; the response parsed here serves the log
// and is then dropped. The protobuf type has to match exactly, while for a page whatever follows a
// semicolon is cut off: "text/html; charset=utf-8" counts as "text/html". A type without a
// semicolon is taken whole.
void CResourcesMgr::OnHttpError(std::string uuid, bool upload, int error, uint32_t code_type, Headers& headers,
                                const std::string& body) {
  QV_LOG_ERROR("client_uuid = %s, error = %d, codeType =%d", uuid.c_str(), error, static_cast<int>(code_type));
  auto type = headers.find("Content-Type");
  if (type != headers.end() && type->second == kProtobuf) {
    ClientResponse response;
    if (response.ParseFromString(body)) {
      QV_LOG_ERROR("OnHttpError from server:sequence=%s, code=%s, server=%s, message=%s, timestamp=%llu",
                   response.sequence().c_str(), ClientResponseCode_Name(response.code()).c_str(),
                   response.server().c_str(), response.message().c_str(),
                   static_cast<unsigned long long>(CCacheUtil::GetCurrentTimeMillis()));
    } else {
      QV_LOG_ERROR("Fail to parse http error data!");
    }
  } else if (type != headers.end() && type->second.substr(0, type->second.find(';')) == "text/html") {
    // A proxy or web server in front of the service answers with a page,
    // mostly with its character set named after the type.
    QV_LOG_ERROR("OnHttpError: %s", body.c_str());
  }
  if (upload) {
    HandleUploadError(uuid, error, code_type, body);
  } else {
    HandleDownloadError(uuid, error, code_type, body);
  }
}

void CResourcesMgr::OnHttpProgress(std::string uuid, bool upload, uint64_t total, uint64_t current) {
  // The transport reports the total first and the current count second; the delegates take them
  // the other way round.
  if (!upload) return HandleDownloadProgress(uuid, total, current);
  HandleUploadProgress(uuid, total, current);
}

void CResourcesMgr::HandleUploadProgress(const std::string& uuid, uint64_t total, uint64_t current) {
  // A total of 0 gives the requester nothing to measure progress against, so the report is
  // dropped.
  if (total == 0 || uuid.empty()) return;
  auto found = m_UploadPendingRequestItemsMap.find(uuid);
  if (found == m_UploadPendingRequestItemsMap.end()) return;
  const ResourceUploadItemPtr item = found->second;
  if (auto delegate = item->delegate.lock()) {
    delegate->OnResourceUploadProgress(uuid, static_cast<long>(current), static_cast<long>(total), item->request,
                                       nullptr, item->tag);
  }
}

// The HTTP exchange succeeded, but the response in its body may still refuse the upload, so the
// response's own code decides. Success files the content, then tells the requester, then frees the
// uuid. A refusal tells the requester and frees the uuid, and nothing reaches the cache.
void CResourcesMgr::HandleUploadComplete(const std::string& uuid, Headers& headers, const std::string& body) {
  auto response = std::make_shared<ClientResponse>();
  auto type = headers.find("Content-Type");
  const std::string mime = type == headers.end() ? std::string() : type->second;
  if (mime == kProtobuf) {
    response->ParseFromString(body);
  } else if (mime != "application/json" && mime != "text/html") {
    QV_LOG_ERROR("upload response unsupported mime type, mime type=%s", mime.c_str());
  }
  // Board activity that an upload caused reaches the audit log, whether or
  // not the upload is still known here.
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (response->code() == RESPONSE_SUCCESS && manager && !manager->IsDestroying()) {
    // The audit gets an empty request and tag because the upload has not been looked up yet and
    // may be gone.
    ClientRequestPtr request = std::make_shared<ClientRequest>();
    CQVResponseTagPtr tag = std::make_shared<CQVResponseTag>();
    manager->OnClientResponseForAudit(response, request, tag);
  }
  auto found = m_UploadPendingRequestItemsMap.find(uuid);
  if (found == m_UploadPendingRequestItemsMap.end()) return;
  const ResourceUploadItemPtr item = found->second;
  const int code = response->code();
  // Any code from 200 to 299 counts as success; 199 or 300 is failed.
  if (code < 200 || code > 299) {
    if (item->kind == ResourceUploadItem::kMultipart || item->delete_after_success) std::remove(item->file.c_str());
    if (code == RESPONSE_ERROR_EXCEED_LIMIT && m_pStorageDelegate) {
      m_pStorageDelegate->OnExceedCloudStorageLimitation(response);
    }
    QV_LOG_INFO("upload resource failed, server response code = [%s], response sequence = [%s], server = [%s]",
                ClientResponseCode_Name(response->code()).c_str(), response->sequence().c_str(),
                response->server().c_str());
    // The response's code goes out as the error with a code type of 0, since no transport failure
    // lies behind it. The item is still in the pending map during this call, so IsUploading says
    // true to a delegate that asks.
    FailUpload(item, code, 0, body, response);
    FinishUpload(uuid);
    return;
  }
  // The server holds the upload whatever the cache makes of it: answered as
  // failed, it would be sent again by a requester that retries.
  FileUploadedContent(*item);
  if (auto delegate = item->delegate.lock()) {
    delegate->OnResourceUploadReady(uuid, item->file, item->request, response, item->tag);
  }
  FinishUpload(uuid);
}

// Runs before the requester is told, because for a raw file it may change item.file to the cached
// copy. Raw files and multipart parts are filed in the cache; for the remaining kinds there is
// just the source to remove, if that was asked for.
void CResourcesMgr::FileUploadedContent(ResourceUploadItem& item) {
  // Copies a sent file into the cache under its MD5 and indexes it; one that
  // cannot be filed is left where it is, and only downloaded again when it
  // is next needed.
  auto file = [&](const std::string& source, const std::string& md5, bool remove_source) {
    const std::string target = GetCachePath(md5);
    if (target.empty() || !Exists(source) || (source != target && !PrivateFiles::copyFile(source, target))) {
      QV_LOG_ERROR("file operation failed, error message = [%s]", "cannot file the uploaded content");
      return false;
    }
    // When source and target are one file nothing was copied, and removing the source would delete
    // the cached file itself.
    if (source != target && remove_source) std::remove(source.c_str());
    m_Index.Add(MakeIndexEntry(md5, target));
    // From here the index answers for this MD5. Entries of parts that could not be filed stay
    // until FinishUpload drops them.
    m_UploadingFiles.erase(md5);
    return true;
  };
  switch (item.kind) {
    case ResourceUploadItem::kRaw:
      // Nobody signed in (a board opened through a view token): the content
      // is filed in the anonymous user's folder.
      if (m_strResourcesFolder.empty()) UseAnonymousUserFolder();
      if (item.file == GetCachePath(item.uuid)) {
        QV_LOG_WARN("src file path is the same with dst file path, path = [%s]", item.file.c_str());
      }
      // The source may be gone now, so the item points to the cached copy and
      // OnResourceUploadReady reports a path that exists. When filing fails the old path stays.
      if (file(item.file, item.uuid, item.delete_after_success)) item.file = GetCachePath(item.uuid);
      return;
    case ResourceUploadItem::kMultipart:
      // A part that fails to be filed does not stop the others. The body is removed in either
      // case, as it was written for this one send.
      for (const auto& [path, md5] : item.part_files) file(path, md5, item.delete_after_success);
      std::remove(item.file.c_str());
      return;
    default:
      if (item.delete_after_success) std::remove(item.file.c_str());
      return;
  }
}

// Does nothing without a manager or an anonymous user with an id. The resources folder then stays
// empty, and GetCachePath goes on placing files in the temporary folder.
void CResourcesMgr::UseAnonymousUserFolder() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  auto anonymous = std::dynamic_pointer_cast<QVContainerObject>(manager ? manager->GetAnonymousUser() : nullptr);
  if (anonymous && !anonymous->GetObjectId().empty()) SetUserId(anonymous->GetObjectId());
}

// Serves failed exchanges and refused starts alike. The server's response is kept when the body
// parses as one; otherwise a new one carries the request's sequence, so that the requester can
// match it. Its code is then set by who failed, whatever the body said.
void CResourcesMgr::HandleUploadError(const std::string& uuid, int error, uint32_t code_type,
                                      const std::string& body) {
  auto found = m_UploadPendingRequestItemsMap.find(uuid);
  if (found == m_UploadPendingRequestItemsMap.end()) return;
  const ResourceUploadItemPtr item = found->second;
  auto response = std::make_shared<ClientResponse>();
  if (!response->ParseFromString(body)) response->set_sequence(SequenceOf(*item));
  switch (UploadFailureOf(error, code_type)) {
    case UploadFailure::kConnection:
      response->set_code(RESPONSE_ERROR_DISCONNECTED);
      break;
    case UploadFailure::kRefusedStart:
      // Refused again at every resend: a failure of this request, so that
      // its requester ends it and the next one runs.
      response->set_code(RESPONSE_ERROR_FAILED);
      // The delegate gets this error instead of the transport's number.
      error = QV_RESULT_FAILED;
      break;
    case UploadFailure::kMadeOnClient:
      response->set_code(RESPONSE_ERROR_FAILED);
      // Marks the response so that it can be told from an answer the server sent, although both
      // carry RESPONSE_ERROR_FAILED.
      qvkit::MarkMadeOnClient(*response);
      break;
    case UploadFailure::kServer:
      response->set_code(RESPONSE_ERROR_FAILED);
      break;
  }
  // The limits are read from error, because the response's code was overwritten in the switch
  // above.
  if (m_pStorageDelegate && error == RESPONSE_ERROR_EXCEED_LIMIT) {
    m_pStorageDelegate->OnExceedCloudStorageLimitation(response);
  } else if (m_pStorageDelegate && error == 150) {
    m_pStorageDelegate->OnExceedCloudStorageMonthlyLimitation(response);
  }
  // A multipart body is written anew for each send, so none is kept for a
  // send again; the files it was made of stay for it.
  if (item->kind == ResourceUploadItem::kMultipart) std::remove(item->file.c_str());
  QV_LOG_INFO("upload resource failed, server response code = [%s], response sequence = [%s], server = [%s]",
              ClientResponseCode_Name(response->code()).c_str(), response->sequence().c_str(),
              response->server().c_str());
  // The requester hears of the failure first; FinishUpload then frees the uuid and starts the next
  // item.
  FailUpload(item, error, code_type, body, response);
  FinishUpload(uuid);
}

// ---- Downloads ----

bool CResourcesMgr::IsMD5String(const std::string& text) {
  // A test of shape: 32 letters or digits. The parameter is an unsigned char because isalnum is
  // undefined for the negative values a plain char can hold.
  return text.size() == 32 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c); });
}

// Compares a cached file with the MD5 in its name, but just once per key: a match is remembered
// and later calls skip reading the file. A key that does not look like an MD5, such as
// "logo_small", says nothing about the content and passes unchecked.
bool CResourcesMgr::IsCacheFileValid(const std::string& key, const std::string& path) {
  if (!IsMD5String(key) || m_VerifiedKeys.count(key)) return true;
  if (GetFileMD5Hex(path.c_str()) == key) {
    m_VerifiedKeys.insert(key);
    return true;
  }
  QV_LOG_ERROR("CacheFile is invalid:%s", key.c_str());
  return false;
}

// Looks up a key and tidies the index on the way. A good entry gets a new access time; one whose
// file is missing or does not match its MD5 is removed, so the caller has to fetch it again.
ResourceCacheIndex::ItemPtr CResourcesMgr::UsableEntry(const std::string& key, const std::string& path) {
  ResourceCacheIndex::ItemPtr entry = m_Index.Get(key);
  if (!entry) return nullptr;
  if (Exists(path) && IsCacheFileValid(key, path)) {
    m_Index.UpdateAccessedTime(entry);
    return entry;
  }
  m_Index.Remove(entry);
  return nullptr;
}

// Has three outcomes. QV_RESULT_FAILED refuses the arguments, QV_RESULT_ANSWERED comes with
// file_path filled in, and QV_RESULT_PENDING promises an answer through the delegate. In the first
// two cases the delegate is not called.
long CResourcesMgr::DownloadResource(const std::string& key, const std::string& url, const std::string& context,
                                     std::string& file_path, int report_progress,
                                     IResourcesManagerDelegateWeakPtr delegate) {
  // The key names a file in the Resources folder: a single path component only.
  // The url is a path on the configured domain: one that does not begin with
  // "/" could name another host ("@host/..." or ".host/...").
  const std::string path = GetCachePath(key);
  if (url.empty() || url.front() != '/' || m_strCacheRoot.empty() || path.empty() ||
      key.size() > kMaxDownloadKeyLength) {
    return QV_RESULT_FAILED;
  }
  // Read before UsableEntry, which may remove the entry. A key that was indexed with a bad file
  // goes straight to a new download; one the index did not know may be answered from a file being
  // uploaded.
  const bool indexed = m_Index.Get(key) != nullptr;
  if (UsableEntry(key, path)) {
    file_path = path;
    return QV_RESULT_ANSWERED;
  }
  if (!indexed) {
    // The key is taken as an MD5 here: a part still on its way to the server is already on this
    // device, so it need not be fetched.
    const std::string uploading = GetUploadingFile(key);
    if (Exists(uploading)) {
      file_path = uploading;
      return QV_RESULT_ANSWERED;
    }
  }
  AddDownloadRequest(std::make_shared<ResourceDownloadItem>(
      ResourceDownloadItem{url, key, context, path, report_progress, std::move(delegate)}));
  return QV_RESULT_PENDING;
}

// Looks in the cache and starts no download. The result is the same for a hit and a miss; a miss
// leaves file_path as the caller passed it, so the caller should pass it empty.
long CResourcesMgr::GetResourceFromCache(const std::string& key, std::string& file_path) {
  const std::string path = GetCachePath(key);
  if (!m_strCacheRoot.empty() && !path.empty() && UsableEntry(key, path)) file_path = path;
  return QV_RESULT_ANSWERED;
}

// The one extra character is the terminating null. A key cut short in the record would come back
// under another name, and its requesters would not be found.
static_assert(CResourcesMgr::kMaxDownloadKeyLength + 1 == sizeof(QV_TPHTTPCONFIG::wszUuid) / sizeof(wchar_t),
              "a download key fills at most the exchange's name");

void CResourcesMgr::AddDownloadRequest(const ResourceDownloadItemPtr& item) {
  if (!item || item->url.empty() || item->key.empty()) return;
  // Searched before the new item goes in, or it would find itself. If another item already waits
  // under the key, its exchange serves this one too and no second is started. Adding to the map
  // leaves the found iterator valid.
  auto running = m_DownloadItems.find(item->key);
  m_DownloadItems.emplace(item->key, item);
  if (running != m_DownloadItems.end()) {
    if (item->report_progress) running->second->report_progress = item->report_progress;
    return;
  }
  QV_TPHTTPCONFIG record{};
  QvSetRecordText(record.wszUuid, item->key);
  // The url is appended directly to the address, which is why DownloadResource insists on a
  // leading "/".
  QvSetRecordText(record.wszUrl, (g_strResourceURL.empty() ? g_strDomainUrl : g_strResourceURL) + item->url);
  QvSetRecordText(record.wszFilePath, item->target);
  QvSetRecordText(record.wszUserAgent, fmt::format("{}/{}", g_strAppName, m_strUserId));
  QvSetRecordText(record.wszCookie, m_strCookie);
  // A stalled transfer fails instead of holding every requester of the key.
  record.nTimeout = m_nTransferIdleTimeout;
  if (HttpConnectionMgr* http = quorvel::Singleton<HttpConnectionMgr>::Instance()) {
    // A start that fails is reported back like any failed exchange.
    http->DownloadFile(&record, g_pNetworkProxy, weak_from_this(), item->key);
    return;
  }
  // Answered from the main loop, after the requester has seen the pending result.
  const std::string key = item->key;
  // There is no file work in this task; it is posted for the closure it returns. The key is copied
  // into it because the closure runs after this method has ended.
  m_Files.Post([this, key]() -> FileTaskThread::Done {
    return [this, key] {
      HandleDownloadError(key, HttpConnectionMgr::kNoTransport, kCodeTypeConnectionFailed, std::string());
    };
  });
}

// Removes the waiting items before any of them is told. A delegate that asks for the same key
// again during its answer therefore starts a new exchange instead of joining the finished one, and
// the caller's loop runs over a list that no callback changes.
std::vector<ResourceDownloadItemPtr> CResourcesMgr::TakeDownloadItems(const std::string& key) {
  auto [first, last] = m_DownloadItems.equal_range(key);
  std::vector<ResourceDownloadItemPtr> items;
  for (auto it = first; it != last; ++it) items.push_back(it->second);
  m_DownloadItems.erase(first, last);
  return items;
}

void CResourcesMgr::HandleDownloadComplete(const std::string& key) {
  QV_LOG_INFO("client_uuid: %s", key.c_str());
  const std::string path = GetCachePath(key);
  if (!Exists(path)) {
    // Written elsewhere (the user changed meanwhile) or gone: nobody may be
    // left waiting for a file that will not come.
    QV_LOG_ERROR("downloaded file not found: %s", key.c_str());
    return HandleDownloadError(key, kErrorLocalFile, 0, std::string());
  }
  // Indexed before the requesters are told, so that one of them asking for the key again already
  // finds the entry.
  m_Index.Add(MakeIndexEntry(key, path));
  for (const ResourceDownloadItemPtr& item : TakeDownloadItems(key)) {
    if (auto delegate = item->delegate.lock()) delegate->OnResourceDownloadReady(key, path, item->context);
  }
}

void CResourcesMgr::HandleDownloadError(const std::string& key, int error, uint32_t code_type,
                                        const std::string& body) {
  QV_LOG_INFO("client_uuid: %s", key.c_str());
  // Each requester of the key gets the same error with its own context. Nothing is left waiting
  // under the key, so the next request starts afresh.
  for (const ResourceDownloadItemPtr& item : TakeDownloadItems(key)) {
    if (auto delegate = item->delegate.lock()) {
      delegate->OnResourceDownloadError(key, error, code_type, body, item->context);
    }
  }
}

void CResourcesMgr::HandleDownloadProgress(const std::string& key, uint64_t total, uint64_t current) {
  if (total == 0 || key.empty()) return;
  auto [first, last] = m_DownloadItems.equal_range(key);
  for (auto it = first; it != last; ++it) {
    // One exchange may serve several requesters; those that did not ask for progress are skipped.
    if (!it->second->report_progress) continue;
    if (auto delegate = it->second->delegate.lock()) {
      delegate->OnResourceDownloadProgress(key, static_cast<long>(current), static_cast<long>(total),
                                           it->second->context);
    }
  }
}

}  // namespace quorvel::internal_sdk_core
