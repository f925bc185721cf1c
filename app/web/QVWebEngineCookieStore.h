// The session cookies in the web profile's cookie store, where the pages of
// every web window read them. Main thread.
//
// The store alone gives them to pages and requests, by each cookie's domain,
// path and secure flag: no script writes cookies into the frames of a page
// and no load adds a Cookie header of its own, since either would hand the
// session token to a frame or address of any origin.
//
// The profile starts the web engine (its threads and their wake-ups), which
// neither the login window nor an idle client without web windows needs: it
// is made for the first web window, through webProfile(). Cookies set or
// deleted before that wait, in their order, and reach the profile's store
// before any page is made on it.
#pragma once

#include "app/http/QVSessionCookies.h"

class QWebEngineProfile;

class QVWebEngineCookieStore final : public QVCookieStore {
 public:
  // The profile of the web windows (the engine's default one), the cookies
  // waiting for it applied first.
  static QWebEngineProfile* webProfile();
  // True once webProfile() has made the profile.
  static bool profileMade();

  void setCookie(const QVSessionCookie& cookie) override;
  void deleteCookie(const std::string& name, const std::string& domain, const std::string& path) override;
};
