// JSON requests of the model layer into the dispatch of a signed-in core with
// cached binders, with the ids the core gave out substituted as the model layer
// would send them ("$0" .. "$99" in a request: see FuzzedCore).
//
// Input: lines. A line is a request, or one of these events:
//   !a<n>  the server answers the n-th waiting request with success
//   !f<n>  ... with a failure
//   !d     the connection goes down, failing whatever waits; !c it comes back
//   !o     the user logs out here
// At the end the core is destroyed; every request asked, subscriptions aside,
// must have had exactly one final answer, and no password, token or session
// id that the harness put into the requests is in the log.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzedCore.h"
#include "QvFuzzLog.h"

namespace {

size_t NumberAfter(std::string_view line) {
  size_t number = 0;
  for (char c : line.substr(2, 4)) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
  }
  return number;
}

void Play(qvfuzz::FuzzedCore& core, std::string_view line) {
  if (line.size() < 2 || line[0] != '!') {
    core.Ask(std::string(line));
    return;
  }
  ClientResponse answer;
  switch (line[1]) {
    case 'a':
      answer.set_code(RESPONSE_SUCCESS);
      core.Answer(NumberAfter(line), answer);
      break;
    case 'f':
      answer.set_code(RESPONSE_ERROR_NOT_FOUND);
      answer.set_message("no");
      core.Answer(NumberAfter(line), answer);
      break;
    case 'd':
      core.Disconnect();
      break;
    case 'c':
      core.Reconnect();
      break;
    case 'o':
      core.LogOut();
      break;
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qvfuzz::LogWatch log;
  const std::string text = qvfuzz::WithoutSecrets(std::string(reinterpret_cast<const char*>(data), size));
  const std::string_view input(text);
  qvfuzz::FuzzedCore core;
  for (size_t at = 0; at < input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    Play(core, input.substr(at, end - at));
    at = end + 1;
  }
  core.Finish();
  log.CheckNoSecrets(qvfuzz::Secrets());
  return 0;
}
