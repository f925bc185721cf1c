// Every harness loads the tracing library at start, as the client does, so
// that whatever it runs logs into its own log ($XDG_STATE_HOME/Quorvel). The
// library's crash handler would take the signals and the terminate handler
// that the sanitizers and libFuzzer report faults with (and a crash would be
// written as the client's crash file, not kept as the fuzzer's input): theirs
// are put back.
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <vector>

#include "base/QvTracerClient.h"

namespace {

const bool kTracerLoaded = [] {
  std::vector<struct sigaction> kept(NSIG);
  for (int number = 1; number < NSIG; ++number) sigaction(number, nullptr, &kept[number]);
  const std::terminate_handler terminate = std::get_terminate();
  CQvtracerAddLogA("fuzz harness %d logging", static_cast<int>(getpid()));
  for (int number = 1; number < NSIG; ++number) sigaction(number, &kept[number], nullptr);
  std::set_terminate(terminate);
  return true;
}();

}  // namespace
