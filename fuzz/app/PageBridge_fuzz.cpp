// Messages that a page of the server posts to the native side of the pages'
// bridge, acted on for a fake window against fake services. Input: the
// message's text.
//
// Promises: a download goes only to the server (its address, as Qt reads it,
// names the server's host and port and no user); any text the bridge puts
// into a page's script (here the message's) stays one string literal there.
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/web/QVJSBridge.h"
#include "fuzz/common/QvFuzzCheck.h"
#include "testing/fakes/FakeWebServices.h"

namespace {

class FuzzedWindow final : public QVJSBridge::Window {
 public:
  QVWebMeetState& meetState() override { return state; }
  void reportMeetStatus(uint32_t, const std::string&) override {}
  void showDownloadFileListSegmentedControl() override {}
  void reloadPage() override {}

  QVWebMeetState state;
};

// A literal that no byte of the value can end early: quoted, no quote,
// line end or control byte inside unless escaped, and no "</" that would end
// a script block.
void CheckOneLiteral(const std::string& value) {
  const std::string literal = QVJSBridge::jsStringLiteral(value);
  QV_FUZZ_CHECK(literal.size() >= 2 && literal.front() == '"' && literal.back() == '"', "the literal is quoted");
  for (size_t at = 1; at + 1 < literal.size(); ++at) {
    const auto byte = static_cast<unsigned char>(literal[at]);
    if (byte == '\\') {
      ++at;
      continue;
    }
    QV_FUZZ_CHECK(byte != '"' && byte >= 0x20, "no quote or control byte ends the literal");
  }
  QV_FUZZ_CHECK(literal.find("</") == std::string::npos, "no \"</\" in the literal");
  QV_FUZZ_CHECK(literal.find("\u2028") == std::string::npos && literal.find("\u2029") == std::string::npos,
                "no line separator in the literal");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QV_SERVER_DOMAIN", "server.example:8080", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string message(reinterpret_cast<const char*>(data), size);
  qvfake::FakeWebServiceSet fakes;
  FuzzedWindow window;
  {
    QVJSBridge bridge(window, fakes.services());
    bridge.jsPostMessage(message, true);
  }
  for (const std::string& url : fakes.downloads.requested) {
    const QUrl read(QString::fromStdString(url));
    QV_FUZZ_CHECK(read.host() == "server.example" && read.port() == 8080 && read.userInfo().isEmpty(),
                  "downloads go to the server only");
  }
  CheckOneLiteral(message);
  return 0;
}
