/*
 * Builds the pair of session cookies for a signed-in user and writes them to, or deletes them
 * from, a list of cookie stores. Both directions take the host from cookieHost and use the path
 * "/", so a removal addresses the same cookies that were stored.
 */
#include "QVSessionCookies.h"

#include <algorithm>
#include <cctype>

// Keeps what follows the first colon and cuts it at the next colon or slash: //host:8443/x becomes
// host. Text without a scheme gives an empty string, which both callers take as nothing to do.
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
  std::string scheme = domainUrl.substr(0, domainUrl.find(':'));
  // Lowered so that HTTPS also marks the cookies secure; tolower is undefined for negative values,
  // hence the unsigned char.
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  const bool secure = scheme == "https";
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
    for (const char* name : {kUserCookie, kTokenCookie}) store->deleteCookie(name, host, "/");
  }
}
