// The core's manager of resource files: the per-user folders, the cache index
// of uploaded and downloaded files ("resources.pb"), the upload queue and the
// downloads by key. Every upload ends in exactly one answer to its requester
// (ready or error), including uploads whose files cannot be read, that the
// transport refuses, that stall (the transfer's idle timeout) or that cannot
// be filed; the next waiting upload then runs. Every download request that is
// not answered at once gets exactly one answer the same way, and a failed
// download leaves its key free for the next request.
//
// One per core, kept in quorvel::Singleton<CResourcesMgr> and held by shared
// pointer (the HTTP connection manager holds it weakly). Main thread only,
// except the index, which a timer thread saves.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/interfaces/IHttpConnectionMgrDelegate.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/resource/FileTaskThread.h"
#include "core/resource/ResourceCacheIndex.h"
#include "core/resource/ResourceUploadBuilder.h"
#include "core/resource/ResourceUploadItem.h"
#include "core/resource/TimerAsync.h"

class ICloudStorageUsageStatusDelegate;

namespace quorvel::internal_sdk_core {

// One requester of a download, waiting for the exchange of its key.
struct ResourceDownloadItem {
  std::string url;      // path on the server, appended to the base URL
  std::string key;      // file name in the cache and request id of the exchange
  std::string context;  // the requester's own text, handed back in every callback
  std::string target;   // where the download is written
  int32_t report_progress = 0;
  IResourcesManagerDelegateWeakPtr delegate;
};
using ResourceDownloadItemPtr = std::shared_ptr<ResourceDownloadItem>;

class CResourcesMgr : public IHttpConnectionMgrDelegate,
                      public IQVResourceFiles,
                      public std::enable_shared_from_this<CResourcesMgr> {
 public:
  static constexpr std::chrono::milliseconds kSaveInterval{5000};
  // Seconds a transfer may go without any bytes moving before it fails.
  static constexpr int kTransferIdleTimeout = 60;
  // The error of a transfer whose local file cannot be read, written or found.
  static constexpr int kErrorLocalFile = -1;
  // A download key names its exchange, and every answer of the transport
  // finds the key's requesters by that name: a longer key would come back cut
  // and answer nobody.
  static constexpr size_t kMaxDownloadKeyLength = 63;
  static constexpr char kMultipartBoundary[] = "simpleboundaryradnuobelpmis";

  // storage_delegate (the core) may be null; otherwise it outlives the manager.
  CResourcesMgr(const std::string& cache_path, ICloudStorageUsageStatusDelegate* storage_delegate);
  ~CResourcesMgr() override;
  CResourcesMgr(const CResourcesMgr&) = delete;
  CResourcesMgr& operator=(const CResourcesMgr&) = delete;

  // ---- Folders and the index ----
  bool SetUserId(const std::string& user_id) override;
  const std::string& GetUserId() const { return m_strUserId; }
  void SetCookie(const std::string& cookie) override { m_strCookie = cookie; }
  const std::string& GetCookie() const { return m_strCookie; }
  void SetAWSELBCookie(const std::string& value) override;
  const std::string& GetMeetLogsFolder() const override { return m_strMeetLogsFolder; }
  const std::string& GetTempFolder() const { return m_strTempFolder; }
  // Empty while no user is set.
  const std::string& GetResourcesFolder() const { return m_strResourcesFolder; }
  std::string GetLocalFilePath(const std::string& path) const override;
  // Copies the file into the temporary folder; its path there, or "".
  std::string CopyToResourceFolder(const std::string& source) override;
  // Where the file of a key lies: <Resources folder>/<key>, <temporary
  // folder>/<key> while no user is set; "" for a key that is not a single
  // path component.
  std::string GetCachePath(const std::string& key) const override;
  ResourceCacheIndex& Index() { return m_Index; }
  // Writes the index when it is due.
  void SaveResourceItemsToDisk() { m_Index.Save(); }

  // ---- Upload builders: QV_RESULT_PENDING when the upload is on its way
  // (its answer comes through the delegate), QV_RESULT_FAILED when the
  // request cannot be uploaded. ----
  long UploadPage(CQVResponseTagPtr& tag, ClientRequestPtr& request, IResourcesManagerDelegateWeakPtr delegate);
  long UploadPageComment(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                         IResourcesManagerDelegateWeakPtr delegate);
  long UploadTodoComment(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                         IResourcesManagerDelegateWeakPtr delegate);
  long UploadPageElement(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                         IResourcesManagerDelegateWeakPtr delegate);
  long UploadUserPicture(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                         IResourcesManagerDelegateWeakPtr delegate);
  long UploadComment(CQVResponseTagPtr& tag, ClientRequestPtr& request, IResourcesManagerDelegateWeakPtr delegate);
  long UploadAppConfigByAccessToken(const std::string& access_token, CQVResponseTagPtr& tag,
                                    ClientRequestPtr& request, IResourcesManagerDelegateWeakPtr delegate) override;
  long UploadSignatureImage(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                            IResourcesManagerDelegateWeakPtr delegate);
  long UploadBoardResource(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                           IResourcesManagerDelegateWeakPtr delegate) override;
  long UploadFlowCommentResource(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                                 IResourcesManagerDelegateWeakPtr delegate);
  long UploadPageResource(CQVResponseTagPtr& tag, ClientRequestPtr& request,
                          IResourcesManagerDelegateWeakPtr delegate);
  // Never refused: a file that cannot be read is answered through the delegate.
  long UploadFile(CQVResponseTagPtr& tag, ClientRequestPtr& request, const std::string& file,
                  const std::string& url_path, bool delete_after_success,
                  IResourcesManagerDelegateWeakPtr delegate) override;

  // ---- The queue ----
  // Queues a prepared item and sends the head when its uuid is not in flight.
  void AddUploadRequest(const ResourceUploadItemPtr& item);
  void SendNextUploadRequest();
  // QV_RESULT_PENDING when an upload in flight was cancelled (its requester
  // hears of it later), else QV_RESULT_ANSWERED.
  long CancelUpload(const std::string& item_id);
  // Tests set a short idle timeout.
  void SetTransferIdleTimeout(int seconds) { m_nTransferIdleTimeout = seconds; }
  size_t WaitingUploads() const { return m_UploadRequestItemsQueue.size(); }
  size_t UploadsInFlight() const { return m_UploadPendingRequestItemsMap.size(); }
  // Uploads whose files are still being hashed or written off the main thread.
  size_t PreparingUploads() const { return m_PreparingItems.size(); }
  // The local file of a running upload's part by its hex MD5; "" when none.
  std::string GetUploadingFile(const std::string& md5) const;
  bool IsUploading(const CQVResponseTagPtr& tag) const override;

  // ---- Downloads: QV_RESULT_ANSWERED with file_path set when a usable file
  // is at hand; QV_RESULT_PENDING when the download of the key was started or
  // joined (the answer comes through the delegate); QV_RESULT_FAILED for an
  // empty key or url, a key that is not a single path component or is longer
  // than kMaxDownloadKeyLength, or a manager without cache root. ----
  long DownloadResource(const std::string& key, const std::string& url, const std::string& context,
                        std::string& file_path, int report_progress,
                        IResourcesManagerDelegateWeakPtr delegate) override;
  // Sets file_path when the key's cached file is usable; always QV_RESULT_ANSWERED.
  long GetResourceFromCache(const std::string& key, std::string& file_path) override;
  // Keys that are MD5 texts must match the file's content; other keys carry
  // no checksum. A key that matched once is not hashed again.
  bool IsCacheFileValid(const std::string& key, const std::string& path);
  // 32 letters and digits.
  static bool IsMD5String(const std::string& text);
  // Records the item and starts the exchange of its key when none runs.
  void AddDownloadRequest(const ResourceDownloadItemPtr& item);
  size_t PendingDownloads() const { return m_DownloadItems.size(); }

  // ---- IHttpConnectionMgrDelegate ----
  void OnHttpComplete(std::string uuid, bool upload, Headers& headers, const std::string& body) override;
  void OnHttpError(std::string uuid, bool upload, int error, uint32_t code_type, Headers& headers,
                   const std::string& body) override;
  void OnHttpProgress(std::string uuid, bool upload, uint64_t total, uint64_t current) override;
  void OnHttpRedirect(std::string, Headers&, const std::string&) override {}

 private:
  ResourceUploadBuilder Builder() const;
  // Stores the requester's context in the item and prepares it off the main
  // thread; QV_RESULT_FAILED for a null item.
  long Prepare(ResourceUploadItemPtr item, const CQVResponseTagPtr& tag, const ClientRequestPtr& request,
               IResourcesManagerDelegateWeakPtr delegate);
  void SendUploadRequest(const ResourceUploadItemPtr& item);
  void HandleUploadComplete(const std::string& uuid, Headers& headers, const std::string& body);
  void HandleUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string& body);
  // Told only while the upload is in flight and its size is known.
  void HandleUploadProgress(const std::string& uuid, uint64_t total, uint64_t current);
  // Files what a successful upload sent into the cache, as far as the file
  // operations succeed; the raw upload's file becomes its cache copy.
  void FileUploadedContent(ResourceUploadItem& item);
  // Sets the object manager's anonymous user, when there is one, as the
  // user whose folders hold the cache.
  void UseAnonymousUserFolder();
  // Answers the requester with an error, once, and ends the item.
  void FailUpload(const ResourceUploadItemPtr& item, int error, uint32_t code_type, const std::string& body,
                  ClientResponsePtr response);
  // Takes the item out of flight and lets the next waiting one go.
  void FinishUpload(const std::string& uuid);
  // The index entry of a key whose cached file is usable, its access time
  // refreshed; otherwise the entry (if any) is dropped and null returned.
  ResourceCacheIndex::ItemPtr UsableEntry(const std::string& key, const std::string& path);
  // Removes the key's requesters (freeing the key) and hands them over, in request order.
  std::vector<ResourceDownloadItemPtr> TakeDownloadItems(const std::string& key);
  void HandleDownloadComplete(const std::string& key);
  // Answers every requester of the key once, in request order, and frees the key.
  void HandleDownloadError(const std::string& key, int error, uint32_t code_type, const std::string& body);
  void HandleDownloadProgress(const std::string& key, uint64_t total, uint64_t current);

  std::string m_strCacheRoot;
  std::string m_strSharedResourcesFolder;
  std::string m_strResourcesFolder;
  std::string m_strMeetLogsFolder;
  std::string m_strTempFolder;
  std::list<ResourceUploadItemPtr> m_UploadRequestItemsQueue;
  std::map<std::string, ResourceUploadItemPtr> m_UploadPendingRequestItemsMap;
  std::list<ResourceUploadItemPtr> m_PreparingItems;  // being hashed or written off the main thread
  std::map<std::string, std::string> m_UploadingFiles;  // hex MD5 -> local file of a running upload
  std::multimap<std::string, ResourceDownloadItemPtr> m_DownloadItems;  // key -> requesters, in request order
  std::set<std::string> m_VerifiedKeys;  // MD5 keys whose file matched once
  ResourceCacheIndex m_Index;
  std::string m_strCookie;
  std::string m_strUserId;
  std::string m_strAWSELB;
  int m_nTransferIdleTimeout = kTransferIdleTimeout;
  ICloudStorageUsageStatusDelegate* m_pStorageDelegate;
  FileTaskThread m_Files;
  std::unique_ptr<quorvel::TimerAsync> m_pSaveTimer;  // last: stopped first
};

}  // namespace quorvel::internal_sdk_core
