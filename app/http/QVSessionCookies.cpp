/*
 * Turns a user id, a token and the service's domain URL into two session cookies, puts them into
 * or takes them out of the given stores, and builds a Cookie header from a cookie list. cookieHost
 * supplies the domain both for storing and for removing, so the same domain URL must be passed to
 * each. No state is kept here; the stores hold the cookies.
 */
#include "app/http/QVSessionCookies.h"

#include <QUrl>
#include <algorithm>
#include <cctype>

namespace {

std::string Lower(std::string text) {
  // The unsigned char matters: tolower is undefined for a negative char, which a byte above 127
  // can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

std::string QVSessionCookies::cookieHost(const std::string& domainUrl) {
  const size_t colon = domainUrl.find(':');
  if (colon == std::string::npos || colon == 0) return std::string();
  const std::string resource = domainUrl.substr(colon + 1);
  if (resource.rfind("//", 0) != 0) return resource;
  const std::string rest = resource.substr(2);
  // A path would make the domain no host at all.
  return rest.substr(0, rest.find_first_of(":/"));
}

std::vector<QVSessionCookie> QVSessionCookies::sessionCookies(const std::string& userId,
                                                              const std::string& token,
                                                              const std::string& domainUrl) {
  const std::string host = cookieHost(domainUrl);
  if (userId.empty() || token.empty() || host.empty()) return {};
  // A host that is not empty means that the URL has a colon, so find cannot fail here.
  const bool secure = Lower(domainUrl.substr(0, domainUrl.find(':'))) == "https";
  return {QVSessionCookie{kUserCookie, userId, host, "/", secure},
          QVSessionCookie{kTokenCookie, token, host, "/", secure}};
}

void QVSessionCookies::store(const std::vector<QVSessionCookie>& cookies,
                             const std::vector<QVCookieStore*>& stores) {
  for (QVCookieStore* store : stores) {
    for (const QVSessionCookie& cookie : cookies) store->setCookie(cookie);
  }
}

void QVSessionCookies::remove(const std::string& domainUrl, const std::vector<QVCookieStore*>& stores) {
  const std::string host = cookieHost(domainUrl);
  if (host.empty()) return;
  for (QVCookieStore* store : stores) {
    // The path must stay the "/" that sessionCookies sets, as a store tells cookies apart by name,
    // domain and path.
    for (const char* name : {kUserCookie, kTokenCookie}) store->deleteCookie(name, host, "/");
  }
}

bool QVSessionCookies::domainMatches(const std::string& cookieDomain, const std::string& host) {
  std::string domain = Lower(cookieDomain);
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  const std::string lowerHost = Lower(host);
  if (domain.empty() || lowerHost.empty()) return false;
  if (domain == lowerHost) return true;
  // For "example.com" (11 characters), "a.example.com" (13) has its "." at index 1 and matches;
  // "badexample.com" (14) has "d" at index 2 and does not. The host must be the longer one, or the
  // unsigned index would wrap round.
  return lowerHost.size() > domain.size() &&
         lowerHost.compare(lowerHost.size() - domain.size(), domain.size(), domain) == 0 &&
         lowerHost[lowerHost.size() - domain.size() - 1] == '.';
}

std::string QVSessionCookies::cookieStringHeaderWithURL(const std::string& url,
                                                        const std::vector<QVSessionCookie>& cookies) {
  const QUrl parsed(QString::fromStdString(url));
  const std::string host = parsed.host().toStdString();
  // QUrl lower-cases the scheme, so "HTTPS" passes too.
  const bool secureUrl = parsed.scheme() == "https";
  std::string header;
  for (const QVSessionCookie& cookie : cookies) {
    if (cookie.name.find('\'') != std::string::npos) continue;
    if (!domainMatches(cookie.domain, host)) continue;
    if (cookie.secure && !secureUrl) continue;
    if (!header.empty()) header += ";";
    header += cookie.name + "=" + cookie.value;
  }
  return header;
}
