// The session cookies in the web profile's cookie store, where the pages of
// every web window read them. Main thread.
#pragma once

#include "QVSessionCookies.h"

class QWebEngineCookieStore;

class QVWebEngineCookieStore final : public QVCookieStore {
 public:
  // The default profile's store.
  QVWebEngineCookieStore();
  void setCookie(const QVSessionCookie& cookie) override;
  void deleteCookie(const std::string& name, const std::string& domain, const std::string& path) override;

 private:
  QWebEngineCookieStore* store_;
};
