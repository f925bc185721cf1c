// The allocator's heap on the kernel's transparent huge pages. glibc places it
// there only when its tunable "glibc.malloc.hugetlb=1" is set as the program
// starts, so the program starts itself once more with it, before anything
// else is made. A page fault costs the same for 4 KiB as for 2 MiB: with
// thousands of binders the heap is hundreds of megabytes, first written at
// sign-in and written again after the web engine's processes are forked
// (which makes every page copy-on-write). The program's own children get the
// environment it was started with. Nothing changes where the kernel has huge
// pages off or the user set the tunable.
#pragma once

#include <optional>
#include <string>

class QVHugePageHeap {
 public:
  // Starts the program again with the tunable when it is worth it, and
  // returns only when it did not (or could not). The second start runs the
  // very file that is running, under the process's name, and puts the
  // environment back as the first one had it. A program started through the
  // dynamic loader is not started again: the running file is the loader then
  // (where the program lies it still knows from its own file: QvProgramFile.h).
  // First thing in main.
  static void restart(char* argv[]);
  // The same with the kernel's huge-page mode given ("thpMode" as below).
  static void restart(char* argv[], const std::string& thpMode);

  // The tunables for the second start: absent when none is needed (the user
  // named the tunable, the kernel has huge pages off or none). "tunables" is
  // the environment's value (absent when unset), "thpMode" the text of
  // /sys/kernel/mm/transparent_hugepage/enabled.
  static std::optional<std::string> tunablesForRestart(const std::optional<std::string>& tunables,
                                                       const std::string& thpMode);
};
