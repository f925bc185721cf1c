// The session cookies in a network cookie jar of the application (the jar
// is not owned and must outlive the store). Main thread.
#pragma once

#include "QVSessionCookies.h"

class QNetworkCookieJar;

class QVCookieJarStore final : public QVCookieStore {
 public:
  explicit QVCookieJarStore(QNetworkCookieJar& jar) : jar_(jar) {}
  void setCookie(const QVSessionCookie& cookie) override;
  void deleteCookie(const std::string& name, const std::string& domain, const std::string& path) override;

 private:
  QNetworkCookieJar& jar_;
};
