// Server answers and pushes into a signed-in core with cached binders.
//
// Input: records of one operation byte, a two-byte length (little end first)
// and that many bytes of payload. The low three bits of the operation say what
// happens, the others pick (a waiting request, a request of the model layer):
//   0  the payload, a ClientResponse, arrives as it is
//   1  ... arrives as a push
//   2  ... arrives as the answer to a waiting request (its type and sequence)
//   3  the model layer asks one of a few requests that go to the server
//   4  the connection goes down, failing whatever waits; 5 it comes back
//   6  the user logs out here; 7 nothing
// At the end the core is destroyed; every request asked, subscriptions aside,
// must have had exactly one final answer, and no password, token or session
// id that the harness put into the answers and requests is in the log.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "fuzz/common/QvFuzzLog.h"
#include "fuzz/core/FuzzedCore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qvfuzz::LogWatch log;
  qvfuzz::FuzzedCore core;
  for (size_t at = 0; at + 3 <= size;) {
    const unsigned op = data[at];
    const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
    const std::string payload =
        qvfuzz::WithoutSecrets(std::string(reinterpret_cast<const char*>(data + at + 3), length));
    at += 3 + length;
    ClientResponse response;
    const bool parsed = response.ParseFromString(payload);
    switch (op & 7) {
      case 0:
        if (parsed) core.Receive(response);
        break;
      case 1:
        response.set_code(RESPONSE_SUBSCRIPTION_DATA);
        if (parsed) core.Receive(response);
        break;
      case 2:
        if (parsed) core.Answer(op >> 3, response);
        break;
      case 3:
        core.Ask(qvfuzz::FuzzedCore::kServerRequests[(op >> 3) % std::size(qvfuzz::FuzzedCore::kServerRequests)]);
        break;
      case 4:
        core.Disconnect();
        break;
      case 5:
        core.Reconnect();
        break;
      case 6:
        core.LogOut();
        break;
      default:
        break;
    }
  }
  core.Finish();
  log.CheckNoSecrets(qvfuzz::Secrets());
  return 0;
}
