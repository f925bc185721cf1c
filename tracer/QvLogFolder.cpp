#include "tracer/QvLogFolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long kMaxAgeSeconds = 3 * 24 * 3600;

std::string NonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : "";
}

}  // namespace

std::string getUserHome() {
  std::string home = NonEmptyEnv("HOME");
  if (!home.empty()) return home;
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

std::string GetLogFolder() {
  std::string state = NonEmptyEnv("XDG_STATE_HOME");
  if (state.empty() || state.front() != '/') {
    std::string home = getUserHome();
    if (home.empty()) return {};
    state = home + "/.local/state";
  }
  return state + "/Quorvel";
}

bool MakeLogFolder(const std::string& folder) {
  // Parents are made one by one so that each new one gets 0700 as well.
  std::string path;
  for (size_t start = 0; start <= folder.size();) {
    size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    path = folder.substr(0, slash);
    if (!path.empty()) mkdir(path.c_str(), 0700);
    start = slash + 1;
  }
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  // The client's own log folder is narrowed; a link's target or another
  // user's folder is no folder the client made, and keeps its mode.
  struct stat own;
  if (lstat(folder.c_str(), &own) == 0 && S_ISDIR(own.st_mode) && own.st_uid == geteuid() &&
      (own.st_mode & 0777) != 0700) {
    chmod(folder.c_str(), 0700);
  }
  return true;
}

void clean3DayOldLogFile(const std::string& folder, const char* prefix, const timespec& now) {
  if (folder.empty() || !prefix || !*prefix) return;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().find(prefix) == std::string::npos) continue;
    struct stat info;
    if (lstat(it->path().c_str(), &info) != 0) continue;
    // The interval is cut to whole seconds, so an entry exactly three days old stays.
    long long nanoseconds = (static_cast<long long>(now.tv_sec) - info.st_mtim.tv_sec) * 1000000000LL +
                            (now.tv_nsec - info.st_mtim.tv_nsec);
    if (nanoseconds / 1000000000LL > kMaxAgeSeconds) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}
