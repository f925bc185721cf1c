// Crash reports. The tracing library catches the crash itself and turns the
// crashed process's log into a crash file; nothing more runs while the process
// dies. The next start composes "lastcrash.exception" from it (a product
// header, the log's last 500 lines, the crash description) and moves that to a
// dated name; once signed in, the application hands every such archived file
// to the core to upload, and removes each the server took. Both files stay in a
// folder of the user's data that only the user may enter, so that no other
// user reads the log or plants a file under the name that is sent.
#pragma once

#include <optional>
#include <string>
#include <vector>

class QVCrashCatcher {
 public:
  // Names this application's crash files, so that the next start finds them.
  static void enableCrashCatcher();
  // The previous run's crash, composed and archived: the archived file's path,
  // or empty when there was no crash. Main thread, during set-up.
  static std::string archiveLastCrashReport();
  // Every archived crash file: an archived file stays until the server took
  // it (a refused upload leaves it for the next start). Oldest version first.
  static std::vector<std::string> unsentCrashReports();
  // The server took the report: its file goes.
  static void crashReportSent(const std::string& path);

  // The folder of both crash files (0700, made on first use).
  static std::string crashFolderPath();
  // A crash file split into the log before the crash and the description the
  // crash handler wrote (from its banner on).
  struct CrashFile {
    std::string log;
    std::string stack;
  };
  static CrashFile splitCrashFile(const std::string& text);
  // The last 500 pieces of text split at line feeds, joined again; a text of
  // at most 500 pieces whole.
  static std::string logTail(const std::string& log);
  // "lastcrash.exception": header, log section (when the tail is not empty),
  // stack separator and stack.
  static std::string composeCrashReport(const std::string& logTail, const std::string& stack, const std::string& date);
  // The current time for file names: "yyyy-MM-dd.HH.mm.ss" with blanks and
  // colons as "_" and commas dropped.
  static std::string timeStamp();
};
