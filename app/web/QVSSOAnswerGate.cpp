#include "app/web/QVSSOAnswerGate.h"

#include <utility>

#include "base/QvTracerClient.h"

namespace {

int SSOGateOriginPort(const QUrl& url) {
  if (url.scheme() == "http") return url.port(80);
  if (url.scheme() == "https") return url.port(443);
  return url.port();
}

}  // namespace

bool QVSSOAnswerGate::answerRequested(const QUrl& url, bool redirect) {
  requested_.reset();
  if (ended_) {
    QV_LOG_WARN("a single sign-on answer before the sign-on page has loaded again is ignored");
    return false;
  }
  if (!isSameOrigin(lastStep_, server_)) {
    QV_LOG_WARN("a single sign-on answer after [%s], not after the server [%s], is ignored",
                loggableUrl(lastStep_).constData(), loggableUrl(server_).constData());
    return false;
  }
  requested_ = Request{url, redirect};
  return true;
}

bool QVSSOAnswerGate::answerStarted(const QUrl& url, const QUrl& initiator) {
  const std::optional<Request> request = std::exchange(requested_, std::nullopt);
  if (!request || request->url != url) {
    // A load of the address that is no navigation of the main frame (an
    // image, a frame's own), or one the main frame dropped meanwhile.
    QV_LOG_WARN("a single sign-on answer that the main frame did not go to is ignored");
    return false;
  }
  // A redirect chain may have begun anywhere (a provider posting back to the
  // server); a navigation of its own must come from a document of the server.
  if (!request->redirect && !isSameOrigin(initiator, server_)) {
    QV_LOG_WARN("a single sign-on answer started by [%s], not by the server [%s], is ignored",
                loggableUrl(initiator).constData(), loggableUrl(server_).constData());
    return false;
  }
  return true;
}

bool QVSSOAnswerGate::isSameOrigin(const QUrl& first, const QUrl& second) {
  return !first.host().isEmpty() && first.scheme() == second.scheme() && first.host() == second.host() &&
         SSOGateOriginPort(first) == SSOGateOriginPort(second);
}

QByteArray QVSSOAnswerGate::loggableUrl(const QUrl& url) {
  return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toUtf8();
}
