// A process's or a thread's state as the kernel shows it in /proc: a test
// waits for a child to end, or for a thread to sleep in a wait, by reading it.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>

namespace qvtest {

// The state letter of the stat file at path ('R' running, 'S' asleep, 'Z'
// ended and not yet reaped), or 0 when the process or thread is gone.
inline char ProcessState(const std::string& path) {
  std::ifstream stat(path);
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // The name in parentheses may hold spaces and parentheses of its own.
  const size_t end = line.rfind(") ");
  return end == std::string::npos || end + 2 >= line.size() ? 0 : line[end + 2];
}

// The process ended: gone, or a zombie its parent has yet to reap.
inline bool ProcessEnded(pid_t pid) {
  const char state = ProcessState("/proc/" + std::to_string(pid) + "/stat");
  return state == 0 || state == 'Z';
}

}  // namespace qvtest
