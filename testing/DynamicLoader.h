// The dynamic loader this process was started with, as the program's
// headers name it (PT_INTERP): a test starts a program through it as
// "<loader> <program> ...", after which /proc/self/exe names the loader.
#pragma once

#include <elf.h>
#include <link.h>

#include <string>

namespace qvtest {

inline std::string DynamicLoader() {
  std::string loader;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_INTERP) continue;
          *static_cast<std::string*>(found) =
              reinterpret_cast<const char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        }
        return 1;
      },
      &loader);
  return loader;
}

}  // namespace qvtest
