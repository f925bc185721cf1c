// JSON requests of the model layer into the dispatch of a signed-in core with
// cached binders, with the ids the core gave out substituted as the model layer
// would send them ("$0" .. "$99" in a request: see FuzzedCore).
//
// Input: lines, each a request or an event of the server connection
// (RequestLines.h). At the end the core is destroyed; every request asked,
// subscriptions aside, must have had exactly one final answer, and no
// password, token or session id that the harness put into the requests is in
// the log.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/common/QvFuzzLog.h"
#include "fuzz/core/FuzzedCore.h"
#include "fuzz/core/RequestLines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qvfuzz::LogWatch log;
  const std::string text = qvfuzz::WithoutSecrets(std::string(reinterpret_cast<const char*>(data), size));
  qvfuzz::FuzzedCore core;
  qvfuzz::PlayLines(core, text);
  core.Finish();
  log.CheckNoSecrets(qvfuzz::Secrets());
  return 0;
}
