// The application's cookie jar: the session cookies and what the service's
// answers set, emptied at once when the user signs out. Main thread.
#pragma once

#include <QNetworkCookie>
#include <QNetworkCookieJar>

class QVAppCookieJar final : public QNetworkCookieJar {
 public:
  using QNetworkCookieJar::QNetworkCookieJar;
  void clear() { setAllCookies({}); }
  QList<QNetworkCookie> cookies() const { return allCookies(); }
};
