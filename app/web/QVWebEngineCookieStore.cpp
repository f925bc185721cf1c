#include "QVWebEngineCookieStore.h"

#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

// A host-only cookie (no domain): the engine keeps it for the origin's host
// alone, an IP address included.
QNetworkCookie MakeCookie(const std::string& name, const std::string& value, const std::string& path) {
  QNetworkCookie cookie(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  cookie.setPath(QString::fromStdString(path));
  return cookie;
}

// The origin of the cookie host.
QUrl Origin(const std::string& domain, bool secure) {
  return QUrl(QString::fromStdString((secure ? "https://" : "http://") + domain + "/"));
}

}  // namespace

QVWebEngineCookieStore::QVWebEngineCookieStore() : store_(QWebEngineProfile::defaultProfile()->cookieStore()) {}

void QVWebEngineCookieStore::setCookie(const QVSessionCookie& cookie) {
  // No expiry: a session cookie; not HTTP-only, so pages may read it.
  QNetworkCookie stored = MakeCookie(cookie.name, cookie.value, cookie.path);
  stored.setSecure(cookie.secure);
  store_->setCookie(stored, Origin(cookie.domain, cookie.secure));
}

void QVWebEngineCookieStore::deleteCookie(const std::string& name, const std::string& domain,
                                          const std::string& path) {
  // Either flag: the origin only names the host.
  for (const bool secure : {false, true}) {
    store_->deleteCookie(MakeCookie(name, std::string(), path), Origin(domain, secure));
  }
}
