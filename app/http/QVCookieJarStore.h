// The session cookies in the application's network cookie jar (the jar is
// not owned and must outlive the store); signing out empties the jar. Main
// thread.
#pragma once

#include "app/http/QVSessionCookies.h"

class QVAppCookieJar;

class QVCookieJarStore final : public QVCookieStore {
 public:
  explicit QVCookieJarStore(QVAppCookieJar& jar) : jar_(jar) {}
  void setCookie(const QVSessionCookie& cookie) override;
  void deleteCookie(const std::string& name, const std::string& domain, const std::string& path) override;
  void clearSession() override;

 private:
  QVAppCookieJar& jar_;
};
