/*
 * Works out the request that follows a redirect: resolves the Location against the URL that
 * answered, picks method and body by status, then tests the result against the limits. A refusal
 * comes back in the same Hop as a code and a text. Nothing is kept between calls, so the caller
 * counts the redirects left.
 */
#include "app/http/QVRedirectRule.h"

namespace {

// -1 is also what QUrl gives for a missing port, so other schemes get no default.
int OriginPort(const QString& scheme) {
  if (scheme == QLatin1String("https")) return 443;
  return scheme == QLatin1String("http") ? 80 : -1;
}

bool IsHttpAddress(const QUrl& url) {
  return url.isValid() && !url.host().isEmpty() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

}  // namespace

bool QVRedirectRule::isRedirect(int status, const QByteArray& location) {
  return !location.isEmpty() &&
         (status == 301 || status == 302 || status == 303 || status == 307 || status == 308);
}

QVRedirectRule::Hop QVRedirectRule::next(const QUrl& current, const QByteArray& location, int status,
                                         QNetworkAccessManager::Operation operation, int redirectsLeft,
                                         QNetworkRequest::RedirectPolicy policy) {
  Hop hop;
  hop.url = current.resolved(QUrl(QString::fromUtf8(location)));
  const bool again = status == 307 || status == 308;
  hop.operation = again || operation == QNetworkAccessManager::HeadOperation
                      ? operation
                      : QNetworkAccessManager::GetOperation;
  hop.withBody = again;
  // The first test that fails names the error: with no redirects left, a hop from https to http
  // reports TooManyRedirectsError.
  if (!IsHttpAddress(hop.url)) {
    hop.refused = QNetworkReply::ProtocolUnknownError;
    hop.why = QStringLiteral("the redirect's location is no http or https address");
  } else if (redirectsLeft <= 0) {
    hop.refused = QNetworkReply::TooManyRedirectsError;
    hop.why = QStringLiteral("too many redirects");
  } else if (current.scheme() == QLatin1String("https") && hop.url.scheme() == QLatin1String("http")) {
    hop.refused = QNetworkReply::InsecureRedirectError;
    hop.why = QStringLiteral("an https request is not sent on over plain http");
  } else if (policy == QNetworkRequest::SameOriginRedirectPolicy && !sameOrigin(current, hop.url)) {
    hop.refused = QNetworkReply::InsecureRedirectError;
    hop.why = QStringLiteral("the request may not leave its origin");
  }
  return hop;
}

bool QVRedirectRule::sameOrigin(const QUrl& a, const QUrl& b) {
  const QString scheme = a.scheme().toLower();
  return scheme == b.scheme().toLower() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
         a.port(OriginPort(scheme)) == b.port(OriginPort(scheme));
}
