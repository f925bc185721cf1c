// The two session cookies ("c_user" and "token") that the server's web pages
// need, and the stores they go to. Main thread.
#pragma once

#include <string>
#include <vector>

struct QVSessionCookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  bool secure = false;  // only over https
  // Not HTTP-only (pages read them); gone when the process ends.
};

// A cookie store of the application; a cookie of the same name, domain and
// path replaces the stored one.
class QVCookieStore {
 public:
  virtual ~QVCookieStore() = default;
  virtual void setCookie(const QVSessionCookie& cookie) = 0;
  virtual void deleteCookie(const std::string& name, const std::string& domain, const std::string& path) = 0;
  // The user signed out: what else the session left in the store goes too
  // (a store that only ever holds the two session cookies has nothing more).
  virtual void clearSession() {}
};

class QVSessionCookies {
 public:
  static constexpr char kUserCookie[] = "c_user";
  static constexpr char kTokenCookie[] = "token";

  // The host the cookies are for: what follows "//" in the domain URL, up to
  // a port or a path; the text after the scheme whole when it has no "//".
  // Empty when the URL has no scheme.
  static std::string cookieHost(const std::string& domainUrl);
  // "c_user" with the user id, then "token"; none without an id, a token or a
  // cookie host.
  static std::vector<QVSessionCookie> sessionCookies(const std::string& userId, const std::string& token,
                                                     const std::string& domainUrl);
  // Stores both in each store.
  static void store(const std::vector<QVSessionCookie>& cookies, const std::vector<QVCookieStore*>& stores);
  // Removes both cookies of the domain URL's host from each store.
  static void remove(const std::string& domainUrl, const std::vector<QVCookieStore*>& stores);

  // The value of a Cookie header for url: "name=value" of each cookie (in
  // order) whose domain matches the URL's host and that is not secure unless
  // the URL is https, joined by ";". A name with "'" is left out.
  static std::string cookieStringHeaderWithURL(const std::string& url, const std::vector<QVSessionCookie>& cookies);
  // A cookie domain matches a host when, ignoring case and one leading ".",
  // it is the host or the host ends with "." and the domain.
  static bool domainMatches(const std::string& cookieDomain, const std::string& host);
};
