// URLs from the network (redirect locations, web socket addresses handed over
// by the server). Input: one byte of flags (bit 0: web socket schemes too),
// then the URL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/common/QvFuzzCheck.h"
#include "transport/http/QvHttpUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  const bool webSocket = data[0] & 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  QvHttpUrl url;
  if (QvParseUrl(text, webSocket, &url) == QvUrlParse::kOk) {
    // The URL the client puts on the wire for a parsed one reads back as the
    // same server and path.
    QvHttpUrl again;
    QV_FUZZ_CHECK(QvParseUrl(url.Absolute(), false, &again) == QvUrlParse::kOk, "absolute form parses");
    QV_FUZZ_CHECK(again.host == url.host && again.port == url.port && again.secure == url.secure &&
                      again.path == url.path,
                  "absolute form names the same server and path");
  }
  QvHttpUrl origin;
  QvParseHttpUrl("https://origin.example:8443/start", &origin);
  for (int followed : {0, kMaxRedirects}) {
    QvEvaluateRedirect(origin, origin, text, followed);
  }
  QvUrlForLog(text);
  return 0;
}
