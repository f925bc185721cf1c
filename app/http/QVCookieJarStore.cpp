#include "app/http/QVCookieJarStore.h"

#include <QNetworkCookie>

#include "app/http/QVAppCookieJar.h"

namespace {

QNetworkCookie MakeCookie(const std::string& name, const std::string& value, const std::string& domain,
                          const std::string& path) {
  QNetworkCookie cookie(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
  cookie.setDomain(QString::fromStdString(domain));
  cookie.setPath(QString::fromStdString(path));
  return cookie;
}

}  // namespace

void QVCookieJarStore::setCookie(const QVSessionCookie& cookie) {
  // No expiry: a session cookie. insertCookie replaces one of the same name,
  // domain and path.
  QNetworkCookie stored = MakeCookie(cookie.name, cookie.value, cookie.domain, cookie.path);
  stored.setSecure(cookie.secure);
  jar_.insertCookie(stored);
}

void QVCookieJarStore::deleteCookie(const std::string& name, const std::string& domain,
                                    const std::string& path) {
  jar_.deleteCookie(MakeCookie(name, std::string(), domain, path));
}

void QVCookieJarStore::clearSession() {
  // Cookies the service's answers set belong to the session as well.
  jar_.clear();
}
