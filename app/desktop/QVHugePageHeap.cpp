#include "app/desktop/QVHugePageHeap.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr char kTunables[] = "GLIBC_TUNABLES";
constexpr char kTunable[] = "glibc.malloc.hugetlb=1";

// Marks the start made by restart() for one process: the pid, which exec
// keeps, is in the variable's name, so that a mark a parent passed on is not
// taken for this process's own. It holds the process's name and the tunables
// the first start had: "<name>/<tunables>" (the kernel names a process after
// the last part of the path it ran, which holds no '/').
std::string MarkName() {
  return "QV_HEAP_RESTARTED_" + std::to_string(getpid());
}

std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string ThpMode() {
  std::ifstream file("/sys/kernel/mm/transparent_hugepage/enabled");
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The variable as the first start had it: empty for a variable that was unset.
void PutBack(const char* name, const std::string& before) {
  if (before.empty()) {
    unsetenv(name);
  } else {
    setenv(name, before.c_str(), 1);
  }
}

// Whether the running file is the program itself. Started as
// "ld.so <program>", the running file is the dynamic loader, which would take
// the program's first argument for the program to run. The program's headers
// as it lies in memory are those of the file only when the file is the program.
bool IsTheProgram(int file) {
  ElfW(Ehdr) header;
  if (pread(file, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_phentsize != sizeof(ElfW(Phdr))) {
    return false;
  }
  // The first object the loader lists is the program.
  dl_phdr_info program{};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* first) {
        *static_cast<dl_phdr_info*>(first) = *info;
        return 1;
      },
      &program);
  if (program.dlpi_phnum != header.e_phnum) return false;
  std::vector<ElfW(Phdr)> onFile(header.e_phnum);
  const size_t size = onFile.size() * sizeof(ElfW(Phdr));
  return pread(file, onFile.data(), size, static_cast<off_t>(header.e_phoff)) == static_cast<ssize_t>(size) &&
         std::memcmp(onFile.data(), program.dlpi_phdr, size) == 0;
}

}  // namespace

void QVHugePageHeap::restart(char* argv[]) {
  restart(argv, ThpMode());
}

void QVHugePageHeap::restart(char* argv[], const std::string& thpMode) {
  const std::string mark = MarkName();
  if (const std::optional<std::string> restarted = Environment(mark.c_str())) {
    const size_t end = restarted->find('/');
    if (end != std::string::npos) {
      // Run from a file descriptor, the process was named after its number.
      prctl(PR_SET_NAME, restarted->substr(0, end).c_str());
      PutBack(kTunables, restarted->substr(end + 1));
    }
    unsetenv(mark.c_str());
    return;
  }
  const std::optional<std::string> tunables = Environment(kTunables);
  const std::optional<std::string> restarted = tunablesForRestart(tunables, thpMode);
  if (!restarted) return;
  // The file the kernel started, also when its path was removed or names
  // another file since.
  const int program = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  if (program < 0) return;
  char name[16] = {};
  if (IsTheProgram(program) && prctl(PR_GET_NAME, name) == 0) {
    setenv(mark.c_str(), (std::string(name) + "/" + tunables.value_or(std::string())).c_str(), 1);
    setenv(kTunables, restarted->c_str(), 1);
    fexecve(program, argv, environ);
    // Not started again: this start goes on as it was.
    PutBack(kTunables, tunables.value_or(std::string()));
    unsetenv(mark.c_str());
  }
  close(program);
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
