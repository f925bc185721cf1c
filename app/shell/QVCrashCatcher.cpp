/*
 * Turns the previous run's crash into a readable report and keeps it on disk until the server has
 * it. archiveLastCrashReport takes the tracer's raw report, splits it into log and stack, writes a
 * fixed-name file and renames that to a unique archive name. unsentCrashReports finds archives by
 * that name pattern, and crashReportSent deletes one, so the folder itself is the record of what
 * is still to be sent.
 */
#include "app/shell/QVCrashCatcher.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "app/config/QVAppPaths.h"
#include "app/text/QVDateFormatter.h"
#include "base/CQVBinaryData.h"
#include "base/QvTracerClient.h"
#include "model/common/QVPrivateFile.h"
#include "model/common/QVPrivateFolder.h"

namespace {

// Does not start with the archive prefix, so unsentCrashReports passes over a crash that is not
// archived yet.
constexpr char kLastCrash[] = "lastcrash.exception";
// An archived crash file: the prefix, the version, ".crash.", a time stamp
// and the suffix.
constexpr char kArchivedPrefix[] = "osx.desktop.";
constexpr char kArchivedSuffix[] = ".exception";
constexpr size_t kLogTailPieces = 500;
// The crash handler's banners that open the description of a signal and of
// an uncaught exception.
constexpr const char* kCrashBanners[] = {"******** uninstallUncaughtExceptionHandler ********",
                                         "******** HandleException !!! ********"};

// The crash file's text out of the tracer's report: its name, "*", the file's
// last bytes, zeros behind them.
std::optional<std::string> ReportText(CQVBinaryData* report) {
  // Example: "name*abc" followed by two zeros has the star at 4 and the last non-zero byte at 7,
  // so 3 characters from 5 on are taken: "abc". Nothing but zeros behind the star gives an empty
  // text, which still counts as a report; no star at all gives none.
  if (!report || !report->m_pData) return std::nullopt;
  const std::string data(reinterpret_cast<const char*>(report->m_pData), report->m_nLength);
  const size_t star = data.find('*');
  if (star == std::string::npos) return std::nullopt;
  const size_t end = data.find_last_not_of('\0');
  return end == std::string::npos || end <= star ? std::string() : data.substr(star + 1, end - star);
}

}  // namespace

void QVCrashCatcher::enableCrashCatcher() {
  CQvtracerModelVersion(QVAppPaths::appNameWithPlatform().c_str(), QVAppPaths::appShortVersion().c_str());
}

std::string QVCrashCatcher::crashFolderPath() { return QVAppPaths::userDataPath() + "/Crashes"; }

// Cuts at the last banner of either kind, so banners further up stay in the log part. The banner
// itself opens the stack part. Without a banner the whole text is log and the stack is empty.
QVCrashCatcher::CrashFile QVCrashCatcher::splitCrashFile(const std::string& text) {
  size_t at = std::string::npos;
  for (const char* banner : kCrashBanners) {
    const size_t found = text.rfind(banner);
    if (found != std::string::npos && (at == std::string::npos || found > at)) at = found;
  }
  if (at == std::string::npos) return {text, std::string()};
  return {text.substr(0, at), text.substr(at)};
}

std::string QVCrashCatcher::logTail(const std::string& log) {
  // The start of the last kLogTailPieces pieces: just behind the 500th line
  // feed from the end.
  size_t start = log.size();
  for (size_t feeds = 0; feeds < kLogTailPieces; ++feeds) {
    // Covers an empty log and a line feed at position 0; start - 1 would wrap around here and
    // search from the end again.
    if (start == 0) return log;
    const size_t feed = log.rfind('\n', start - 1);
    if (feed == std::string::npos) return log;
    start = feed;
  }
  // With a limit of 2, "a\nb\nc" would stop at the feed at 1 and return "b\nc". A log with fewer
  // feeds than the limit was returned whole above.
  return log.substr(start + 1);
}

std::string QVCrashCatcher::composeCrashReport(const std::string& tail, const std::string& stack,
                                               const std::string& date) {
  std::ostringstream out;
  out << "ProductName: [" << QVAppPaths::appNameWithPlatform() << "]\n"
      << "Product Version: [" << QVAppPaths::appShortVersion() << "]\n"
      << "Product Builder Number: [" << QVAppPaths::appBuildVersion() << "]\n"
      << "Date: [" << date << "]\n\n\n\n";
  if (!tail.empty()) out << " --- LOG ---\n" << tail;
  out << "\n\n\n\n\n --- STACK ---\n" << stack;
  return out.str();
}

// Makes the date fit for a file name: commas go, spaces and colons become underscores. "5 May,
// 10:20" would become "5_May_10_20".
std::string QVCrashCatcher::timeStamp() {
  std::string stamp;
  for (const char c : QVDateFormatter::getDateTimeStringForName()) {
    if (c == ',') continue;
    stamp += c == ' ' || c == ':' ? '_' : c;
  }
  return stamp;
}

std::string QVCrashCatcher::archiveLastCrashReport() {
  const std::string folder = crashFolderPath();
  if (!QVPrivateFolder::make(folder)) return std::string();
  CQVBinaryData* report = CQvtracerCrashReport();
  const std::optional<std::string> text = ReportText(report);
  // ReportText has copied the bytes into its own string, so the report can be released before the
  // text is used.
  if (report) report->Release();
  if (text) {
    const CrashFile crash = splitCrashFile(*text);
    QVPrivateFile::write(folder, kLastCrash, composeCrashReport(logTail(crash.log), crash.stack, timeStamp()));
  }
  // Looks at the disk, not at the text just read: a crash left behind by an earlier failed move is
  // archived now even when the tracer reports nothing new.
  const std::string last = folder + "/" + kLastCrash;
  std::error_code error;
  if (!std::filesystem::exists(last, error)) return std::string();
  const std::string archived = folder + "/" + kArchivedPrefix + QVAppPaths::appShortVersion() + ".crash." +
                               timeStamp() + kArchivedSuffix;
  // A failed move leaves the crash for the next start; the caller finds the
  // archived name missing and sends nothing.
  std::filesystem::rename(last, archived, error);
  return archived;
}

std::vector<std::string> QVCrashCatcher::unsentCrashReports() {
  std::vector<std::string> reports;
  std::error_code error;
  // With the error code passed, a missing folder gives an empty list instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(crashFolderPath(), error)) {
    const std::string name = entry.path().filename().string();
    std::error_code ignored;
    // The length test comes before the compare because the subtraction would wrap around for a
    // name shorter than the suffix.
    if (entry.is_regular_file(ignored) && name.rfind(kArchivedPrefix, 0) == 0 &&
        name.size() > sizeof(kArchivedSuffix) - 1 &&
        name.compare(name.size() - (sizeof(kArchivedSuffix) - 1), std::string::npos, kArchivedSuffix) == 0) {
      reports.push_back(entry.path().string());
    }
  }
  // Directory order is unspecified; sorting by path makes the result repeatable.
  std::sort(reports.begin(), reports.end());
  return reports;
}

// Deleting the file is what marks it as sent. A failed removal is ignored, and the file then stays
// in the unsent list.
void QVCrashCatcher::crashReportSent(const std::string& path) {
  std::error_code error;
  std::filesystem::remove(path, error);
}
