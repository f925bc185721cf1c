#include "QVHugePageHeap.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

constexpr char kTunable[] = "glibc.malloc.hugetlb=1";
// Marks the start made by restart(); holds the tunables the first start had.
constexpr char kRestartedMark[] = "QV_HEAP_RESTARTED";

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string ThpMode() {
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The variable as the first start had it: the mark holds its value, empty
// for a variable that was unset.
void PutBack(const char* name, const std::string& before) {
  if (before.empty()) {
    unsetenv(name);
  } else {
    setenv(name, before.c_str(), 1);
  }
}

}  // namespace

void QVHugePageHeap::restart(char* argv[]) {
  constexpr char kName[] = "GLIBC_TUNABLES";
  if (const std::optional<std::string> before = Environment(kRestartedMark)) {
    PutBack(kName, *before);
    unsetenv(kRestartedMark);
    return;
  }
  const std::optional<std::string> tunables = Environment(kName);
  const std::optional<std::string> restarted = tunablesForRestart(tunables, ThpMode());
  if (!restarted) return;
  // By its own path, not /proc/self/exe, whose name the process would take.
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  setenv(kRestartedMark, tunables.value_or(std::string()).c_str(), 1);
  setenv(kName, restarted->c_str(), 1);
  execv(program.c_str(), argv);
  // Not started again: this start goes on as it was.
  PutBack(kName, tunables.value_or(std::string()));
  unsetenv(kRestartedMark);
}

std::optional<std::string> QVHugePageHeap::tunablesForRestart(const std::optional<std::string>& tunables,
                                                              const std::string& thpMode) {
  // The kernel marks its mode in brackets: "always [madvise] never".
  if (thpMode.find("[never]") != std::string::npos || thpMode.find('[') == std::string::npos) {
    return std::nullopt;
  }
  if (!tunables || tunables->empty()) return std::string(kTunable);
  if (tunables->find("glibc.malloc.hugetlb") != std::string::npos) return std::nullopt;
  return *tunables + ":" + kTunable;
}
