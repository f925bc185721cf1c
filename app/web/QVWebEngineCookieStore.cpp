#include "app/web/QVWebEngineCookieStore.h"

#include <QNetworkCookie>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <functional>
#include <vector>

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

using CookieChange = std::function<void(QWebEngineCookieStore&)>;

QWebEngineProfile* gWebProfile = nullptr;
std::vector<CookieChange>& CookieChangesWaiting() {
  static std::vector<CookieChange> changes;
  return changes;
}

// Now when the profile is made, else once it is.
void ApplyCookieChange(CookieChange change) {
  if (gWebProfile) {
    change(*gWebProfile->cookieStore());
  } else {
    CookieChangesWaiting().push_back(std::move(change));
  }
}

}  // namespace

QWebEngineProfile* QVWebEngineCookieStore::webProfile() {
  if (!gWebProfile) {
    gWebProfile = QWebEngineProfile::defaultProfile();
    std::vector<CookieChange> waiting;
    waiting.swap(CookieChangesWaiting());
    for (const CookieChange& change : waiting) change(*gWebProfile->cookieStore());
  }
  return gWebProfile;
}

bool QVWebEngineCookieStore::profileMade() { return gWebProfile != nullptr; }

void QVWebEngineCookieStore::setCookie(const QVSessionCookie& cookie) {
  // No expiry: a session cookie; not HTTP-only, so pages may read it.
  QNetworkCookie stored = MakeCookie(cookie.name, cookie.value, cookie.path);
  stored.setSecure(cookie.secure);
  const QUrl origin = Origin(cookie.domain, cookie.secure);
  ApplyCookieChange([stored, origin](QWebEngineCookieStore& store) { store.setCookie(stored, origin); });
}

void QVWebEngineCookieStore::deleteCookie(const std::string& name, const std::string& domain,
                                          const std::string& path) {
  const QNetworkCookie named = MakeCookie(name, std::string(), path);
  // Either flag: the origin only names the host.
  for (const bool secure : {false, true}) {
    const QUrl origin = Origin(domain, secure);
    ApplyCookieChange([named, origin](QWebEngineCookieStore& store) { store.deleteCookie(named, origin); });
  }
}
