// The meeting-log manager: collects the meet log lines of the core and of the
// model layer, writes them to files of the resource manager's "meetlogs"
// folder and uploads those files one after the other.
//
// One per process, kept in quorvel::Singleton<QVMeetLogMgr>. The lines may be
// added from any thread (guarded by m_linesLock); everything else runs on the
// main thread.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/QvAppThread.h"
#include "json/JsonValuePtr.h"
#include "net/IResourcesMgrDelegate.h"

class QVMeetLogMgr : public quorvel::internal_sdk_core::IResourcesMgrDelegate,
                     public std::enable_shared_from_this<QVMeetLogMgr>,
                     public QvAppThread {
 public:
  // Messages the manager posts to itself.
  static constexpr unsigned int kFlushCachedLogsMessage = 1144;
  static constexpr unsigned int kUploadNextLogFileMessage = 1145;

  QVMeetLogMgr();

  // Downloads are never asked for: these three do nothing.
  void OnResourceDownloadProgress(const std::string& key, long current, long total,
                                  const std::string& context) override;
  void OnResourceDownloadReady(const std::string& key, const std::string& file_path,
                               const std::string& context) override;
  void OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string& body,
                               const std::string& context) override;
  void OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr request,
                                ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadReady(const std::string& uuid, const std::string& file_path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string& body,
                             ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) override;
  ~QVMeetLogMgr() override;

  // QV_RESULT_FAILED, nothing written, for a null request.
  long HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response);

 protected:
  long MainThreadHelperProc(unsigned int message, long wparam, long lparam) override;

 private:
  std::list<std::string> m_pendingFiles;  // full paths; the front is uploaded next
  std::list<std::string> m_cachedLines;
  uint64_t m_appLineCount = 0;
  uint64_t m_lineCount = 0;
  std::mutex m_linesLock;
  std::vector<std::string> m_unsentLines;  // lines that came without a meeting key
  std::string m_uploadInFlight;            // empty when none
  std::map<std::string, bool> m_stopFlags;  // meeting key -> lines dropped
  uint64_t m_cachedBytes = 0;
};
