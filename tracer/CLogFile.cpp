#include "tracer/CLogFile.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "tracer/QvCrashReport.h"
#include "tracer/QvLogFolder.h"
#include "tracer/QvSafeText.h"

namespace {

constexpr char kEndMarker[] = "\n\n       --------------> [ QVTRACER END ] <-------------------\n\n\n\n\n";
constexpr const char* kCleanedPrefixes[] = {"qvmeet-app", "qvmeet-rtc", "quorvel-app"};
constexpr size_t kCrashHeaderLimit = 511;

}  // namespace

void CLogFile::Open() {
  m_folder = GetLogFolder();
  if (m_folder.empty() || !MakeLogFolder(m_folder)) return;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  for (const char* prefix : kCleanedPrefixes) clean3DayOldLogFile(m_folder, prefix, now);
  m_dirFd = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_dirFd < 0) return;
  int pid = getpid();
  std::snprintf(m_szAppLogName, sizeof m_szAppLogName, "qvmeet-app.%d.log", pid);
  std::snprintf(m_szAppPreviousName, sizeof m_szAppPreviousName, "qvmeet-app.%d.log.1", pid);
  std::snprintf(m_szRtcLogName, sizeof m_szRtcLogName, "qvmeet-rtc.%d.log", pid);
  std::snprintf(m_szRtcPreviousName, sizeof m_szRtcPreviousName, "qvmeet-rtc.%d.log.1", pid);
  // A previous generation left by an earlier process with our id is not ours to merge.
  unlinkat(m_dirFd, m_szAppPreviousName, 0);
  unlinkat(m_dirFd, m_szRtcPreviousName, 0);
  m_appFd = OpenLog(m_szAppLogName);
  m_rtcFd = OpenLog(m_szRtcLogName);
}

int CLogFile::OpenLog(const char* name) {
  int fd = openat(m_dirFd, name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) fchmod(fd, 0600);
  return fd;
}

void CLogFile::Close() {
  CriticalSectionScope scope(m_lock);
  int app = m_appFd.exchange(-1);
  if (app >= 0) {
    WriteAll(app, kEndMarker, sizeof kEndMarker - 1);
    close(app);
  }
  int rtc = m_rtcFd.exchange(-1);
  if (rtc >= 0) close(rtc);
}

int CLogFile::RotateIfFull(std::atomic<int>& fd, off_t& size, off_t limit, const char* name,
                           const char* previousName) {
  int current = fd.load();
  if (size <= limit) return current;
  renameat(m_dirFd, name, m_dirFd, previousName);
  int next = OpenLog(name);
  fd.store(next);
  close(current);
  size = 0;
  return next;
}

void CLogFile::WriteText(const char* text, size_t length) {
  if (m_crashing.load()) return;  // before the lock, which the crash sequence takes
  CriticalSectionScope scope(m_lock);
  if (m_appFd.load() < 0 || m_crashing.load()) return;
  bool rotated = m_appSize > kAppLogLimit;
  int fd = RotateIfFull(m_appFd, m_appSize, kAppLogLimit, m_szAppLogName, m_szAppPreviousName);
  if (rotated) m_hasPrevious = true;
  if (fd < 0) return;
  WriteAll(fd, text, length);
  m_appSize += static_cast<off_t>(length);
}

void CLogFile::WriteRtcData(uint32_t length, const void* data) {
  if (m_crashing.load()) return;
  CriticalSectionScope scope(m_lock);
  if (m_rtcFd.load() < 0 || m_crashing.load()) return;
  int fd = RotateIfFull(m_rtcFd, m_rtcSize, kRtcLogLimit, m_szRtcLogName, m_szRtcPreviousName);
  if (fd < 0) return;
  // The record format stores the length in the platform's (little-endian) order.
  WriteAll(fd, &length, sizeof length);
  if (length > 0) WriteAll(fd, data, length);
  m_rtcSize += static_cast<off_t>(sizeof length + length);
}

void CLogFile::CopyText(char* target, size_t capacity, const char* text) {
  size_t length = std::strlen(text);
  if (length >= capacity) {
    length = capacity - 1;
    // Cut before a character, not inside one.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(target, text, length);
  target[length] = '\0';
}

void CLogFile::SetModelVersion(const char* model, const char* version) {
  CriticalSectionScope scope(m_lock);
  if (version && *version) CopyText(m_strVersion, sizeof m_strVersion, version);
  if (model && *model) CopyText(m_strModel, sizeof m_strModel, model);
}

void CLogFile::SetMeetInfo(const char* meetId, const char* rosterId) {
  CriticalSectionScope scope(m_lock);
  if (meetId && *meetId) CopyText(m_strMeetId, sizeof m_strMeetId, meetId);
  if (rosterId && *rosterId) CopyText(m_strRosterId, sizeof m_strRosterId, rosterId);
}

std::string CLogFile::GetCrashFilePath() {
  std::string model;
  {
    CriticalSectionScope scope(m_lock);
    model = m_strModel;
  }
  return getQuorvelLastExceptionFile(m_folder, model);
}

int CLogFile::BeginCrash() {
  if (!m_crashing.exchange(true)) {
    // A write under way (perhaps rotating the log and closing the descriptor
    // the crash texts would go to) ends first; the lock is then kept until the
    // process ends, so nothing lands between or behind the crash texts. The
    // crashing thread may hold it already (it is recursive); a holder that
    // never lets go (it crashed too) is waited for one second at most.
    for (int waited = 0; waited < 1000 && pthread_mutex_trylock(m_lock.GetMutexType()) != 0; ++waited) {
      timespec pause = {0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }
  return m_appFd.load();
}

void CLogFile::WriteCrashHeader() {
  QvSafeText header;
  header.Add("[").Add(m_strModel).Add("] [").Add(m_strVersion).Add("] \nMeetId: [").Add(m_strMeetId);
  header.Add("] \nRosterId: [").Add(m_strRosterId).Add("]\n\n");
  size_t length = header.size() < kCrashHeaderLimit ? header.size() : kCrashHeaderLimit;
  int fd = BeginCrash();
  if (fd >= 0) WriteAll(fd, header.c_str(), length);
}

void CLogFile::RenameToCrashFile(time_t now, long utcOffset) {
  int app = BeginCrash();
  if (app < 0 || m_dirFd < 0) return;
  WriteAll(app, kEndMarker, sizeof kEndMarker - 1);
  QvSafeText name;
  name.Add(kCrashFilePrefix).Add(m_strModel).Add(".").Add(m_strVersion).Add(".");
  name.AddTimeText(now, utcOffset).Add(kCrashFileSuffix);
  if (m_hasPrevious.load()) {
    // The crash file is the previous generation with this one behind it, so
    // that it holds at least as much as a crash report returns.
    int previous = openat(m_dirFd, m_szAppPreviousName, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (previous >= 0) {
      char chunk[4096];
      off_t offset = 0;
      ssize_t n;
      while ((n = pread(app, chunk, sizeof chunk, offset)) > 0 &&
             WriteAll(previous, chunk, static_cast<size_t>(n)))
        offset += n;
      close(previous);
      if (n == 0 && renameat(m_dirFd, m_szAppPreviousName, m_dirFd, name.c_str()) == 0) {
        unlinkat(m_dirFd, m_szAppLogName, 0);
        return;
      }
    }
  }
  renameat(m_dirFd, m_szAppLogName, m_dirFd, name.c_str());
}
