/*
 * Picks the newest crash file of a model and turns its end into a report buffer, deleting the file
 * once it is read. ReadCrashReport takes the path that getQuorvelLastExceptionFile returns, and
 * because a successful read removes the file, repeating the pair works back from the newest crash
 * to the oldest.
 */
#include "tracer/QvCrashReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "base/CQVBinaryData.h"

namespace fs = std::filesystem;

namespace {

// Room behind the file bytes: the NUL and zeroes, as readers of the report expect.
constexpr size_t kReportPadding = 129;

// Loops because pread may return fewer bytes than asked. Reaching the end of the file early counts
// as failure; a length of 0 succeeds at once.
bool ReadAllAt(int fd, uint8_t* target, size_t length, off_t offset) {
  while (length > 0) {
    ssize_t n = pread(fd, target, length, offset);
    if (n <= 0) return false;
    target += n;
    length -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

}  // namespace

std::string getQuorvelLastExceptionFile(const std::string& folder, const std::string& model) {
  if (folder.empty() || model.empty()) return {};
  std::string prefix = std::string(kCrashFilePrefix) + model + ".";
  std::string suffix = kCrashFileSuffix;
  std::string newest;
  timespec newestTime{};
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    // The length test stops prefix and suffix from sharing a dot: native.crash.mac.A.exception has
    // 28 characters, one short of the 29 that model A needs. It also keeps the subtraction below
    // from wrapping.
    if (name.size() < prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    struct stat info;
    if (stat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const timespec& time = info.st_mtim;
    bool newer =
        newest.empty() || time.tv_sec > newestTime.tv_sec ||
        (time.tv_sec == newestTime.tv_sec &&
         (time.tv_nsec > newestTime.tv_nsec || (time.tv_nsec == newestTime.tv_nsec && name > newest)));
    if (newer) {
      newest = name;
      newestTime = time;
    }
  }
  return newest.empty() ? std::string() : folder + "/" + newest;
}

CQVBinaryData* ReadCrashReport(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return nullptr;
  std::string name = path.substr(slash + 1);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  CQVBinaryData* report = nullptr;
  if (fstat(fd, &info) == 0) {
    auto size = static_cast<size_t>(info.st_size);
    size_t count = size < kCrashReportTail ? size : kCrashReportTail;
    report = new CQVBinaryData(nullptr, static_cast<uint32_t>(name.size() + 1 + count + kReportPadding));
    std::memcpy(report->m_pData, name.data(), name.size());
    report->m_pData[name.size()] = '*';
    // A file of 300,000 bytes has a count of 257,024 and is read from offset 42,976.
    if (!ReadAllAt(fd, report->m_pData + name.size() + 1, count, static_cast<off_t>(size - count))) {
      report->Release();
      report = nullptr;
    }
  }
  close(fd);
  // Removed only once the report is complete, so a failed read leaves the file for another try.
  if (report) unlink(path.c_str());
  return report;
}
