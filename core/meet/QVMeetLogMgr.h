// The meeting-log manager: collects the meet log lines of the core and of the
// model layer, writes them to files of the resource manager's "meetlogs"
// folder and uploads those files one after the other to "/user/log", deleting
// each once it is sent. Files that could not be sent are sent after the next
// start, oldest first.
//
// One per process, kept in quorvel::Singleton<QVMeetLogMgr>; made with
// QvAppThread::MakeShared, as the messages it posts to itself hold it too.
// Lines may be added from any thread (guarded by m_linesLock); everything
// else runs on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/interfaces/IResourcesMgrDelegate.h"
#include "core/json/JsonValuePtr.h"
#include "core/thread/QvAppThread.h"

struct JsonRequestParameters;

class QVMeetLogMgr : public quorvel::internal_sdk_core::IResourcesMgrDelegate,
                     public std::enable_shared_from_this<QVMeetLogMgr>,
                     public QvAppThread {
 public:
  // Messages the manager posts to itself.
  static constexpr unsigned int kFlushCachedLogsMessage = 1144;
  static constexpr unsigned int kUploadNextLogFileMessage = 1145;
  // A flush is due at this many cached lines, or beyond this many bytes.
  static constexpr size_t kFlushLines = 200;
  static constexpr uint64_t kFlushBytes = 100000;
  // Lines without a meeting key wait for one; beyond this many the oldest go.
  static constexpr size_t kMaxUnsentLines = 1000;
  // A file whose upload failed in transport is tried again after this pause.
  static constexpr std::chrono::milliseconds kRetryPause{5000};
  // While no file can be written the cache keeps at most this much, the
  // oldest lines going first.
  static constexpr size_t kMaxCachedLines = 10 * kFlushLines;
  static constexpr uint64_t kMaxCachedBytes = 10 * kFlushBytes;
  // After a flush that could not write, the flushes the lines call for wait
  // this long, doubled after each further failure up to the longest pause.
  static constexpr std::chrono::milliseconds kFlushRetryPause{1000};
  static constexpr std::chrono::milliseconds kLongestFlushRetryPause{300000};

  // The folder holds the files of earlier runs, which are queued oldest
  // first; an empty folder name: the resource manager's meet-logs folder.
  explicit QVMeetLogMgr(std::string folder = std::string());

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

  // "POST_LOG" and "RESET_MEET_LOG_SEND_STATUS"; QV_RESULT_FAILED, nothing
  // written, for a null request.
  long HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response);
  // Stamps the line and caches it; lines without a meeting key wait for the
  // first line that has one.
  void AppendLog(const std::string& message, const std::string& platform, const std::string& meet_key, bool app);
  // Writes the cached lines to a new file and queues it for upload; a file
  // written after lines were dropped says so first.
  void FlushCachedLogs();
  // QV_RESULT_ANSWERED when nothing was started, QV_RESULT_FAILED when the next
  // file is gone, else what the upload returns.
  long UploadNextLogFile();
  // Forgets everything held in memory; written files stay.
  void Reset();
  // At a log-in: the upload in flight goes first again when it was cut (the
  // resource manager carries it no more, so no answer will come); one that
  // goes on is left to its answer.
  void RequeueUploadingFile();
  void ClearStopFlag(const std::string& meet_key);

  const std::list<std::string>& PendingFiles() const { return m_pendingFiles; }
  const std::string& UploadInFlight() const { return m_uploadInFlight; }

 protected:
  // Through Release only: queued messages hold references.
  ~QVMeetLogMgr() override;
  long MainThreadHelperProc(unsigned int message, long wparam, long lparam) override;
  // The flush the cached lines call for: none while an earlier flush that
  // could not write waits out its pause.
  void FlushDueLogs();
  // Hands the file to the resource manager; tests replace it.
  virtual long StartUpload(CQVResponseTagPtr& tag, ClientRequestPtr& request, const std::string& path);
  // The file name of a flush: the time in milliseconds, with a suffix when a
  // file of that time exists already.
  std::string NewLogFilePath(uint64_t now_ms) const;

 private:
  long HandlePostLogRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleResetMeetLogRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  // Writes lines to a temporary file that becomes path; false when it fails.
  bool WriteLogFile(const std::string& path, const std::list<std::string>& lines);
  void ScheduleRetry();
  // Whether an upload's answer is the one in flight's: an answer of another
  // upload changes nothing (logged).
  bool IsUploadInFlight(const CQVResponseTagPtr& tag) const;
  void ClearUploadInFlight();

  std::string m_folder;
  std::list<std::string> m_pendingFiles;  // full paths; the front is uploaded next
  std::list<std::string> m_cachedLines;
  uint64_t m_appLineCount = 0;
  uint64_t m_lineCount = 0;
  std::mutex m_linesLock;
  std::list<std::string> m_unsentLines;  // lines that came without a meeting key
  std::string m_uploadInFlight;           // empty when none
  CQVResponseTagPtr m_uploadTag;          // the tag it was started under
  std::map<std::string, bool> m_stopFlags;  // meeting key -> lines dropped
  uint64_t m_cachedBytes = 0;
  // Cached lines dropped over the limits: since the last file that said so,
  // and in all (to know which cached lines a flush has written).
  uint64_t m_droppedLines = 0;
  uint64_t m_droppedInAll = 0;
  // Flushes that could not write, in a row, and when the next may try.
  int m_flushFailures = 0;
  std::chrono::steady_clock::time_point m_nextFlush;
  bool m_retryScheduled = false;
};
