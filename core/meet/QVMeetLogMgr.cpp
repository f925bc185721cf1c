/*
 * Caches meet log lines in memory, writes them in batches to files and uploads the files one at a
 * time. AppendLog may run on any thread: it caches a line under m_linesLock and posts a message,
 * so file and upload work happens on the main thread in MainThreadHelperProc. A flush copies the
 * cache, writes a new file, queues its path in m_pendingFiles and calls UploadNextLogFile, which
 * marks one file as in flight. The upload's answer clears that mark; success deletes the file and
 * starts the next, while a failure in transport requeues it and pauses. Files left on disk are
 * queued again by the constructor.
 */
#include "core/meet/QVMeetLogMgr.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <ctime>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/cache/CCacheDiskUtil.h"
#include "core/interfaces/IHttpConnectionMgrDelegate.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/IQVMeetHost.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVReply.h"
#include "core/util/CCacheUtil.h"
#include "platform/MainLoop.h"

namespace {

// Ends the name of a file still being written, so the constructor can tell half-written leftovers
// from logs.
constexpr const char* kTempSuffix = ".part";
constexpr uint64_t kCounterLineEvery = 30;
// At a count of 10001 both line totals go back to 0; 10000 is still kept.
constexpr uint64_t kCounterReset = 10000;
constexpr uint32_t kTransportFailure = 20;

std::string LogTimeStamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm local{};
  // The reentrant form is needed because AppendLog calls this from any thread before it takes the
  // lock.
  localtime_r(&now.tv_sec, &local);
  // tm_year counts from 1900 and tm_mon from 0. Microseconds are cut, not rounded: 42999 prints as
  // 042.
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:03d}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000));
}

// Empty without a resource manager; old files are then not looked for, and a flush fails and
// leaves its lines cached.
std::string DefaultFolder() {
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  return resources ? resources->GetMeetLogsFolder() : std::string();
}

bool EndsWith(const std::string& text, const std::string& end) {
  // The size test comes first, as the subtraction would wrap around for a text shorter than the
  // ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

QVMeetLogMgr::QVMeetLogMgr(std::string folder) : m_folder(folder.empty() ? DefaultFolder() : std::move(folder)) {
  QV_LOG_INFO("");
  std::list<boost::filesystem::path> files;
  if (!m_folder.empty()) CCacheDiskUtil::GetFiles(m_folder, files, false);
  for (const boost::filesystem::path& file : files) {
    // A flush that stopped half-way leaves a partial file: it is not a log.
    if (EndsWith(file.string(), kTempSuffix)) {
      CCacheDiskUtil::RemoveFile(file.string());
      continue;
    }
    m_pendingFiles.push_back(file.string());
  }
  // The names carry the time in milliseconds, so with equally long numbers sorting by text puts
  // the oldest first.
  m_pendingFiles.sort();
  for (const std::string& file : m_pendingFiles) QV_LOG_INFO("pending meet log file: %s", file.c_str());
  Create();
}

QVMeetLogMgr::~QVMeetLogMgr() {
  QV_LOG_INFO("");
  Stop();
}

void QVMeetLogMgr::OnResourceDownloadProgress(const std::string&, long, long, const std::string&) {}

void QVMeetLogMgr::OnResourceDownloadReady(const std::string&, const std::string&, const std::string&) {}

void QVMeetLogMgr::OnResourceDownloadError(const std::string&, int, uint32_t, const std::string&,
                                           const std::string&) {}

void QVMeetLogMgr::OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr,
                                            ClientResponsePtr, CQVResponseTagPtr) {
  QV_LOG_INFO("uuid=%s, %ld/%ld", uuid.c_str(), current, total);
}

// Compares the tag object, not its contents. UploadNextLogFile makes a new tag for each upload, so
// a late answer to an earlier one does not match, even for the same file.
bool QVMeetLogMgr::IsUploadInFlight(const CQVResponseTagPtr& tag) const {
  if (tag && tag == m_uploadTag) return true;
  QV_LOG_INFO("answer of an upload no longer in flight");
  return false;
}

void QVMeetLogMgr::ClearUploadInFlight() {
  m_uploadInFlight.clear();
  m_uploadTag.reset();
}

void QVMeetLogMgr::OnResourceUploadReady(const std::string&, const std::string& file_path, ClientRequestPtr,
                                         ClientResponsePtr, CQVResponseTagPtr tag) {
  if (!IsUploadInFlight(tag)) return;
  // The file sent is the one in flight; the resource manager's path is only
  // taken when the tag does not name it.
  std::string path = tag->GetVariant("LOG_FILE_PATH").StringValue();
  if (path.empty()) path = file_path;
  QV_LOG_INFO("meet log file [%s] has been uploaded successfully.", path.c_str());
  CCacheDiskUtil::RemoveFile(path);
  // Must come before UploadNextLogFile, which starts nothing while a file is marked in flight.
  ClearUploadInFlight();
  UploadNextLogFile();
}

void QVMeetLogMgr::OnResourceUploadError(const std::string&, int error, uint32_t code_type, const std::string&,
                                         ClientRequestPtr, ClientResponsePtr response, CQVResponseTagPtr tag) {
  QV_LOG_INFO("error=%d, codeType=%u", error, code_type);
  if (!IsUploadInFlight(tag)) return;
  ClearUploadInFlight();
  if (tag && response) {
    const std::string path = tag->GetVariant("LOG_FILE_PATH").StringValue();
    if (path.empty()) return;
    QV_LOG_WARN("upload meet log file [%s] failed, server code = [%d], code type = [%d] nError = [%d] message = [%s]",
                path.c_str(), static_cast<int>(response->code()), static_cast<int>(code_type), error,
                response->message().c_str());
    IQVMeetHost* host = IQVMeetHost::Get();
    // A file that was not sent is kept, as is one that failed without a connection or host. On a
    // live connection, other failures count as final.
    const bool not_sent = code_type == kTransportFailure ||
                          code_type == IHttpConnectionMgrDelegate::kCodeTypeStartFailed;
    if (not_sent || !host || !host->IsNetworkConnected()) {
      // Tried again first, after a pause: a failure that comes at once must
      // not turn into a loop.
      m_pendingFiles.push_front(path);
      ScheduleRetry();
      return;
    }
    // Left on disk, the file would be queued again by the constructor at the next start.
    CCacheDiskUtil::RemoveFile(path);
  }
  UploadNextLogFile();
}

// While m_retryScheduled is set UploadNextLogFile starts nothing, so new log lines cannot cut the
// pause short. Without a main loop there is no pause, and the file waits at the front for the next
// call.
void QVMeetLogMgr::ScheduleRetry() {
  std::shared_ptr<MainLoop> loop = MainLoop::Current();
  if (!loop || m_retryScheduled) return;
  m_retryScheduled = true;
  // Weak, so the delayed task does not keep the manager alive and does nothing once it is gone.
  std::weak_ptr<QVMeetLogMgr> weak = weak_from_this();
  loop->PostDelayed(kRetryPause, [weak] {
    if (std::shared_ptr<QVMeetLogMgr> self = weak.lock()) {
      // Cleared before posting, or the upload asked for would be turned away.
      self->m_retryScheduled = false;
      self->PostMessage(kUploadNextLogFileMessage, 0, 0);
    }
  });
}

// ---- Requests ----

long QVMeetLogMgr::HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response) {
  if (!request) return QV_RESULT_FAILED;
  const JsonRequestParameters params(request);
  if (params.type == "POST_LOG") return HandlePostLogRequest(params, request, response);
  if (params.type == "RESET_MEET_LOG_SEND_STATUS") return HandleResetMeetLogRequest(params, request, response);
  QVReply reply(request, response, QVCoreServices::Poster());
  QV_LOG_ERROR("unsupport request type, type=%s", params.type.c_str());
  return reply.Fail(QVDetailCode::kNotFound, "object not found");
}

long QVMeetLogMgr::HandlePostLogRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                        JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  IQVMeetHost* host = IQVMeetHost::Get();
  std::string meet_key = QVJsonUtility::GetString(params.data, "meet_key");
  if (meet_key.empty() && host) {
    // An object id that is no meeting does not fall back to the current meeting: the key stays
    // empty and AppendLog holds the lines back.
    meet_key = !params.object_id.empty() ? host->GetMeetKeyOfObject(params.object_id) : host->GetCurrentMeetKey();
  }
  const Json::Value* lines = params.data ? QVJsonUtility::FindMember(*params.data, "log") : nullptr;
  if (lines && lines->isArray()) {
    for (const Json::Value& line : *lines) {
      const Json::Value* message = line.isObject() ? QVJsonUtility::FindMember(line, "message") : nullptr;
      const Json::Value* platform = line.isObject() ? QVJsonUtility::FindMember(line, "platform") : nullptr;
      // A missing or non-string field becomes empty text and the line is still logged. The final
      // true counts it as an app line.
      AppendLog(message && message->isString() ? message->asString() : std::string(),
                platform && platform->isString() ? platform->asString() : std::string(), meet_key, true);
    }
  }
  return reply.Succeed();
}

long QVMeetLogMgr::HandleResetMeetLogRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                             JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  const Json::Value* stop = params.data ? QVJsonUtility::FindMember(*params.data, "is_stop") : nullptr;
  if (!stop) {
    QV_LOG_ERROR("not stop flag");
    return reply.Fail(QVDetailCode::kBadRequest, "no stop flag");
  }
  std::string meet_key = QVJsonUtility::GetString(params.data, "meet_key");
  IQVMeetHost* host = IQVMeetHost::Get();
  if (meet_key.empty() && host) meet_key = host->GetCurrentMeetKey();
  // An empty key must not get a flag: AppendLog checks the flag before it tests for an empty key,
  // so lines waiting for a key would be dropped.
  if (meet_key.empty()) {
    QV_LOG_ERROR("not meet key existed");
    return reply.Fail(QVDetailCode::kBadRequest, "not meet key existed");
  }
  {
    std::lock_guard<std::mutex> lock(m_linesLock);
    // A false value stays in the map; AppendLog treats it like no entry.
    m_stopFlags[meet_key] = QVJsonUtility::ParseBool(*stop);
  }
  return reply.Succeed();
}

// ---- Lines ----

void QVMeetLogMgr::AppendLog(const std::string& message, const std::string& platform, const std::string& meet_key,
                             bool app) {
  // The connection sequence of the authenticate answer is the session id the
  // core keeps and sends as the long poll's "sessionid=" cookie: a session
  // credential, so it stays out of the log and its field stays empty.
  const std::string sequence;
  const std::string stamp = LogTimeStamp();
  // Key K, platform p and message hi give K..p.stamp.hi, the two dots enclosing the empty
  // sequence.
  const std::string line = fmt::format("{}.{}.{}.{}.{}", meet_key, sequence, platform, stamp, message);
  bool flush = false;
  {
    std::lock_guard<std::mutex> lock(m_linesLock);
    auto stop = m_stopFlags.find(meet_key);
    // Lines of a stopped meeting are neither counted nor cached, and the waiting lines stay for
    // another meeting's line.
    if (stop != m_stopFlags.end() && stop->second) return;
    if (meet_key.empty()) {
      if (m_unsentLines.size() >= kMaxUnsentLines) m_unsentLines.pop_front();
      // Stored without key and sequence, which are put in front once a line with a key arrives.
      m_unsentLines.push_back(fmt::format("{}.{}.{}.{}", platform, stamp, message, "no meet key"));
      return;
    }
    // The waiting lines take this line's key and go ahead of it, in the order they came.
    for (const std::string& unsent : m_unsentLines) {
      if (unsent.empty()) continue;
      ++m_lineCount;
      std::string moved = fmt::format("{}.{}.{}", meet_key, sequence, unsent);
      m_cachedBytes += moved.size();
      m_cachedLines.push_back(std::move(moved));
    }
    m_unsentLines.clear();
    ++m_lineCount;
    m_cachedBytes += line.size();
    m_cachedLines.push_back(line);
    if (app) ++m_appLineCount;
    // With 29 lines counted, the next makes 30 and brings a totals line. That line adds to
    // m_cachedBytes but not to m_lineCount.
    if (m_lineCount % kCounterLineEvery == 0) {
      std::string counter = fmt::format("{}.{}.{}.{}.{}{}{}{}", meet_key, sequence, platform, stamp,
                                        "record meet log num is ", m_lineCount, " record app meet log num is ",
                                        m_appLineCount);
      m_cachedBytes += counter.size();
      m_cachedLines.push_back(std::move(counter));
    }
    if (m_lineCount > kCounterReset) {
      m_lineCount = 0;
      m_appLineCount = 0;
    }
    // The oldest lines go when no flush could write them away.
    while (m_cachedLines.size() > kMaxCachedLines || m_cachedBytes > kMaxCachedBytes) {
      // m_cachedBytes is the sum of the cached line sizes without newlines; the min keeps it from
      // wrapping. A single line above kMaxCachedBytes removes itself too, leaving the cache empty.
      m_cachedBytes -= std::min<uint64_t>(m_cachedBytes, m_cachedLines.front().size());
      m_cachedLines.pop_front();
      ++m_droppedLines;
      ++m_droppedInAll;
    }
    flush = m_cachedLines.size() >= kFlushLines || m_cachedBytes > kFlushBytes;
  }
  // Posted after the lock is released. Below the flush limits the message still gives waiting
  // files another chance, for example once the network is back.
  PostMessage(flush ? kFlushCachedLogsMessage : kUploadNextLogFileMessage, 0, 0);
}

std::string QVMeetLogMgr::NewLogFilePath(uint64_t now_ms) const {
  const boost::filesystem::path folder(m_folder);
  std::string path = (folder / fmt::format("meet_log_{}.txt", now_ms)).string();
  // A second flush in the same millisecond must not replace the first file,
  // pending or in flight. The suffix sorts after the plain name, so the order
  // of writing survives a restart.
  for (int suffix = 1; CCacheDiskUtil::SafeFileExists(path) || path == m_uploadInFlight; ++suffix) {
    // Four digits keep the text order right: _0002 sorts before _0010.
    path = (folder / fmt::format("meet_log_{}_{:04d}.txt", now_ms, suffix)).string();
  }
  return path;
}

bool QVMeetLogMgr::WriteLogFile(const std::string& path, const std::list<std::string>& lines) {
  const std::string part = path + kTempSuffix;
  // Meeting logs are the user's own: readable by nobody else, whatever the umask.
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
  if (!file) {
    // fdopen takes over the descriptor only on success; after its failure the descriptor must be
    // closed here.
    if (fd >= 0) {
      ::close(fd);
      CCacheDiskUtil::RemoveFile(part);
    }
    return false;
  }
  bool written = true;
  for (const std::string& line : lines) {
    written = written && std::fwrite(line.data(), 1, line.size(), file) == line.size() && std::fputc('\n', file) != EOF;
  }
  // fclose writes out the buffered rest, so a full disk may show only here. It stands first, so
  // the file is closed even after a failed write.
  written = std::fclose(file) == 0 && written;
  boost::system::error_code error;
  // Both names lie in one folder, so the rename puts the finished file in place in one step.
  if (written) boost::filesystem::rename(part, path, error);
  if (!written || error) {
    QV_LOG_ERROR("QVMeetLogMgr::FlushCachedLogs ofstream::failure::exception, error=%s",
                 error ? error.message().c_str() : "write failed");
    CCacheDiskUtil::RemoveFile(part);
    return false;
  }
  return true;
}

void QVMeetLogMgr::FlushDueLogs() {
  {
    std::lock_guard<std::mutex> lock(m_linesLock);
    // Only flushes that come by message wait out the pause; a direct FlushCachedLogs ignores it.
    if (m_flushFailures > 0 && std::chrono::steady_clock::now() < m_nextFlush) return;
  }
  FlushCachedLogs();
}

void QVMeetLogMgr::FlushCachedLogs() {
  std::list<std::string> lines;
  uint64_t dropped = 0;
  uint64_t dropped_before = 0;
  {
    std::lock_guard<std::mutex> lock(m_linesLock);
    // Copied, not moved: the lines stay cached until the file is written, so a failed write loses
    // none. Other threads can go on logging during the write.
    lines = m_cachedLines;
    dropped = m_droppedLines;
    dropped_before = m_droppedInAll;
  }
  // Several flush messages can be queued at once; a later one may find nothing left and only tries
  // an upload.
  if (lines.empty()) {
    UploadNextLogFile();
    return;
  }
  // Counted before the notice about dropped lines is added, as that notice is not in the cache.
  const size_t cached = lines.size();
  QV_LOG_INFO("meet log start flush cached logs cache log size is %d", static_cast<int>(cached));
  if (dropped > 0) {
    lines.push_front(fmt::format("{} {} earlier meet log lines were dropped: the log could not be written",
                                 LogTimeStamp(), dropped));
  }
  const std::string path = m_folder.empty() ? std::string() : NewLogFilePath(CCacheUtil::GetCurrentTimeMillis());
  if (!path.empty()) QV_LOG_INFO("meet log start out put to log file from cache");
  if (path.empty() || !WriteLogFile(path, lines)) {
    QV_LOG_WARN("flush cache logs failed cause log file cannot open");
    std::lock_guard<std::mutex> lock(m_linesLock);
    // Failures in a row wait 1 s, 2 s, 4 s and so on, 256 s at the ninth, then 300 s. The cap on
    // the shift keeps the product in range.
    const std::chrono::milliseconds pause =
        std::min(kFlushRetryPause * (int64_t{1} << std::min(m_flushFailures, 20)), kLongestFlushRetryPause);
    ++m_flushFailures;
    m_nextFlush = std::chrono::steady_clock::now() + pause;
    return;
  }
  {
    // Lines added while the file was written stay cached for the next flush;
    // lines dropped meanwhile were among the oldest, the ones written.
    std::lock_guard<std::mutex> lock(m_linesLock);
    // Lines dropped during the write were at the front and are in this file. With 200 copied and 5
    // dropped since, the loop removes the remaining 195.
    const uint64_t dropped_since = m_droppedInAll - dropped_before;
    for (uint64_t i = dropped_since; i < cached && !m_cachedLines.empty(); ++i) {
      m_cachedBytes -= std::min<uint64_t>(m_cachedBytes, m_cachedLines.front().size());
      m_cachedLines.pop_front();
    }
    // Subtracts only the drops this file reported.
    m_droppedLines -= std::min(m_droppedLines, dropped);
    m_flushFailures = 0;
  }
  m_pendingFiles.push_back(path);
  UploadNextLogFile();
}

// ---- Uploads ----

long QVMeetLogMgr::UploadNextLogFile() {
  IQVMeetHost* host = IQVMeetHost::Get();
  // One upload at a time, none during a retry pause or without a network; the files stay queued
  // for a later call.
  if (m_pendingFiles.empty() || !m_uploadInFlight.empty() || m_retryScheduled || !host ||
      !host->IsNetworkReachable() || !host->IsNetworkConnected()) {
    return QV_RESULT_ANSWERED;
  }
  const std::string path = m_pendingFiles.front();
  m_pendingFiles.pop_front();
  if (!CCacheDiskUtil::SafeFileExists(path)) {
    QV_LOG_WARN("meet log file [%s] does not exist.", path.c_str());
    return QV_RESULT_FAILED;
  }
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "MEET_LOG";
  tag->SetVariant("LOG_FILE_PATH", CQVVariant(path));
  auto request = std::make_shared<ClientRequest>();
  request->set_sequence(CCacheUtil::NewUUIDString());
  // Marked before the start, so an answer finds its tag and StartUpload can undo the mark.
  m_uploadInFlight = path;
  m_uploadTag = tag;
  return StartUpload(tag, request, path);
}

long QVMeetLogMgr::StartUpload(CQVResponseTagPtr& tag, ClientRequestPtr& request, const std::string& path) {
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  if (!resources) {
    ClearUploadInFlight();
    m_pendingFiles.push_front(path);
    return QV_RESULT_FAILED;
  }
  // The listener is passed as a weak pointer, so this reference does not keep the manager alive.
  return resources->UploadFile(tag, request, path, "/user/log", true, weak_from_this());
}

// m_droppedInAll is kept, as only differences between two readings of it are used. An upload still
// running loses its mark, so its answer is ignored.
void QVMeetLogMgr::Reset() {
  {
    std::lock_guard<std::mutex> lock(m_linesLock);
    m_unsentLines.clear();
    m_cachedLines.clear();
    m_cachedBytes = 0;
    m_pendingFiles.clear();
    m_stopFlags.clear();
    m_droppedLines = 0;
    m_flushFailures = 0;
  }
  ClearUploadInFlight();
  m_lineCount = 0;
  m_appLineCount = 0;
}

void QVMeetLogMgr::RequeueUploadingFile() {
  if (m_uploadInFlight.empty()) return;
  // An upload that goes on is answered in its time: started again, its file
  // would reach the server twice.
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  if (resources && resources->IsUploading(m_uploadTag)) return;
  // Cut: no answer comes. Its file goes first again; a file that is gone
  // has nothing left to send, and its mark must not hold the uploads after it.
  const std::string cut = m_uploadInFlight;
  ClearUploadInFlight();
  if (CCacheDiskUtil::SafeFileExists(cut)) m_pendingFiles.push_front(cut);
}

// Without an entry AppendLog takes the meeting's lines again.
void QVMeetLogMgr::ClearStopFlag(const std::string& meet_key) {
  if (meet_key.empty()) return;
  std::lock_guard<std::mutex> lock(m_linesLock);
  m_stopFlags.erase(meet_key);
}

long QVMeetLogMgr::MainThreadHelperProc(unsigned int message, long /*wparam*/, long /*lparam*/) {
  // Goes through FlushDueLogs, so new lines do not repeat a failing write before its pause is
  // over.
  if (message == kFlushCachedLogsMessage) FlushDueLogs();
  if (message == kUploadNextLogFileMessage) UploadNextLogFile();
  return 0;
}
