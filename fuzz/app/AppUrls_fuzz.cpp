// URLs handed to the application: links of its own schemes (another program,
// a later start or the desktop hands them over) and the address a sign-on
// page ends on. Input: the URL's text.
//
// The harness puts known secrets into the input: the value of every query
// field that carries a token, a password or a session id becomes a secret (the rest of the
// input stays as it is). Whatever the URL, none of them appears in the log.
#include <QString>
#include <QUrl>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/login/QVSSOLoginAnswer.h"
#include "app/shell/QVAppDelegate.h"
#include "fuzz/common/QvFuzzLog.h"
#include "fuzz/common/QvFuzzSecrets.h"
#include "testing/fakes/FakeAppParts.h"

namespace {

// The URL with the values of the query's secret fields replaced.
std::string WithSecrets(const std::string& url) {
  const size_t question = url.find('?');
  if (question == std::string::npos) return url;
  const size_t hash = url.find('#', question);
  const size_t end = hash == std::string::npos ? url.size() : hash;
  std::string result = url.substr(0, question + 1);
  for (size_t start = question + 1; start <= end;) {
    const size_t amp = std::min(url.find('&', start), end);
    const std::string part = url.substr(start, amp - start);
    const size_t equals = part.find('=');
    const char* secret = equals == std::string::npos ? nullptr : qvfuzz::SecretFor(part.substr(0, equals));
    result += secret ? part.substr(0, equals + 1) + secret : part;
    if (amp < end) result += '&';
    start = amp + 1;
  }
  return result + url.substr(end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qvfuzz::LogWatch log;
  const std::string url = WithSecrets(qvfuzz::WithoutSecrets(std::string(reinterpret_cast<const char*>(data), size)));

  qvfake::FakeAppParts fakes;
  fakes.core.userState = QVAppManager::kUserStateOnline;
  fakes.core.meetTopics = {{"K1", "Budget"}};
  QVAppManager manager(fakes.parts());
  {
    QVAppDelegate delegate(manager, {"quorvel", "quorvelsso"});
    delegate.handleGetURLEvent(url);
  }

  QVSSOLoginAnswer::fromUrl(QUrl(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size()))));
  const size_t question = url.find('?');
  if (question != std::string::npos) QVSSOLoginAnswer::fromQuery(url.substr(question + 1));

  log.CheckNoSecrets(qvfuzz::Secrets());
  return 0;
}
