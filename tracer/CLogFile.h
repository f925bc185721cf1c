// The two log files of one process: the application log ("qvmeet-app.<pid>.log",
// text lines) and the real-time data log ("qvmeet-rtc.<pid>.log", records of a
// 4-byte little-endian length and that many bytes), in the log folder.
//
// Each log is rotated when it grows past its limit: the file becomes
// "<name>.1" (replacing an older one) and a new file starts, so the previous
// generation stays whole and a crash file can still hold the last 257,024
// bytes. Records are never split across generations.
//
// Writes may come from any thread; one recursive lock serialises them. The
// crash operations at the end are async-signal-safe and never block on the
// lock (they try it for a bounded time): only the crashing thread calls them,
// once, after claiming the crash.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "base/CriticalSectionLock.h"

class CLogFile {
 public:
  // A rotated application log holds at least as much as a crash report returns.
  static constexpr off_t kAppLogLimit = 251 * 1024;
  static constexpr off_t kRtcLogLimit = 16 * 1024 * 1024;

  CLogFile() = default;
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // Creates the log folder (0700), removes logs older than three days and
  // opens this process's two logs (0600), truncating leftovers of an earlier
  // process with the same id. A log that cannot be opened stays closed.
  void Open();
  // Ends the application log with the end marker and closes both logs; every
  // later write does nothing.
  void Close();
  bool IsOpen() const { return m_appFd.load(std::memory_order_relaxed) >= 0; }

  // Appends text as it is (the caller supplies the line end).
  void WriteText(const char* text, size_t length);
  // Appends one record; data must hold length bytes (may be null when length is 0).
  void WriteRtcData(uint32_t length, const void* data);

  // A null or empty text keeps the last value; longer texts are cut.
  void SetModelVersion(const char* model, const char* version);
  void SetMeetInfo(const char* meetId, const char* rosterId);
  // The newest crash file of the model set last, or "" (also when none is set).
  std::string GetCrashFilePath();
  const std::string& Folder() const { return m_folder; }

  // The crash sequence, in this order. BeginCrash stops all other writes (it
  // waits for one under way and keeps the lock) and returns the application
  // log's descriptor for the crash texts (-1 when closed).
  int BeginCrash();
  // "[model] [version] \nMeetId: [id] \nRosterId: [id]\n\n", cut to 511 bytes.
  void WriteCrashHeader();
  // Writes the end marker and renames the application log (after the previous
  // generation, when there is one) to "native.crash.mac.<model>.<version>.<time>.exception".
  // The logs stay open: other threads may be writing, and the process is ending.
  void RenameToCrashFile(time_t now, long utcOffset);

 private:
  int OpenLog(const char* name);
  // Rotates the log of fd under name when it has passed limit; returns the
  // descriptor to write to (-1 when the new file could not be opened).
  int RotateIfFull(std::atomic<int>& fd, off_t& size, off_t limit, const char* name,
                   const char* previousName);
  static void CopyText(char* target, size_t capacity, const char* text);

  std::string m_folder;
  int m_dirFd = -1;
  std::atomic<int> m_appFd{-1};
  std::atomic<int> m_rtcFd{-1};
  off_t m_appSize = 0;
  off_t m_rtcSize = 0;
  std::atomic<bool> m_hasPrevious{false};
  std::atomic<bool> m_crashing{false};
  char m_szAppLogName[64] = {};
  char m_szAppPreviousName[64] = {};
  char m_szRtcLogName[64] = {};
  char m_szRtcPreviousName[64] = {};
  // Fixed buffers: the crash handler reads them and may not allocate. Model and
  // version are short enough that the crash file name stays below 255 bytes.
  char m_strModel[64] = {};
  char m_strVersion[64] = {};
  char m_strMeetId[128] = {};
  char m_strRosterId[128] = {};
  CriticalSectionLock m_lock;
};
