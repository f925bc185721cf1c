// The heap's second start alone, for its test. Every start says so (its pid
// and arguments) with its name and the environment it began with, and waits
// until its standard input ends, which gives the test the time to change the
// program's file before the second start; the start that goes on says so too,
// with its name then, and the environment its children get. The kernel's
// huge-page mode is QV_PROBE_THP_MODE's.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/desktop/QVHugePageHeap.h"

namespace {

std::string ThisStart(char* argv[]) {
  std::string start = std::to_string(getpid());
  for (char** argument = argv; *argument; ++argument) start += std::string(" ") + *argument;
  return start;
}

std::string Name() {
  char name[16] = {};
  prctl(PR_GET_NAME, name);
  return name;
}

// Written at once: a second start drops what the first had buffered.
void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void SayEnvironment(const std::string& prefix) {
  for (char** entry = environ; *entry; ++entry) Say(prefix + *entry);
}

}  // namespace

int main(int, char* argv[]) {
  Say("start " + ThisStart(argv));
  Say("name " + Name());
  SayEnvironment("began ");
  char byte;
  while (read(STDIN_FILENO, &byte, 1) > 0) {
  }
  const char* mode = std::getenv("QV_PROBE_THP_MODE");
  QVHugePageHeap::restart(argv, mode ? mode : "");
  Say("on " + ThisStart(argv));
  Say("name " + Name());
  SayEnvironment("passed ");
  Say("end");
  return 0;
}
