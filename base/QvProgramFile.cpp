#include "base/QvProgramFile.h"

#include <elf.h>
#include <link.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

// An address in the code of the first object the dynamic loader lists,
// which is the program, also when the loader was started as a program; 0
// when it has none.
uintptr_t ProgramCode() {
  uintptr_t code = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& header = info->dlpi_phdr[i];
          if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0 && header.p_memsz > 0) {
            *static_cast<uintptr_t*>(found) = info->dlpi_addr + header.p_vaddr;
            break;
          }
        }
        return 1;
      },
      &code);
  return code;
}

}  // namespace

std::string QvMappedFile(const std::string& maps, uintptr_t address) {
  std::istringstream lines(maps);
  for (std::string line; std::getline(lines, line);) {
    // "start-end perms offset major:minor inode   path"; the path is the rest
    // of the line and may hold spaces.
    uintptr_t start = 0;
    uintptr_t end = 0;
    uint64_t inode = 0;
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %" SCNu64 " %n", &start, &end,
                    &inode, &pathAt) != 3 ||
        address < start || address >= end) {
      continue;
    }
    // Anonymous memory and the kernel's own areas ("[heap]") are no file.
    if (inode == 0 || pathAt <= 0 || static_cast<size_t>(pathAt) >= line.size() || line[pathAt] != '/')
      return {};
    return line.substr(static_cast<size_t>(pathAt));
  }
  return {};
}

std::string QvProgramPath() {
  const uintptr_t code = ProgramCode();
  if (code == 0) return {};
  std::ifstream file("/proc/self/maps");
  std::ostringstream maps;
  maps << file.rdbuf();
  return QvMappedFile(maps.str(), code);
}
