/*
 * Splits absolute HTTP URLs by plain string search and decides whether a redirect may be followed.
 * QvEvaluateRedirect parses the location first, then compares the result with the URL just
 * answered and with the request's first URL. No state is kept between calls, so the caller carries
 * the hop count.
 */
#include "QvHttpUrl.h"

#include <cstdlib>

namespace {

constexpr char kHttp[] = "http://";
constexpr char kHttps[] = "https://";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

std::string QvHttpUrl::Absolute() const {
  std::string url = secure ? kHttps : kHttp;
  url += host;
  if (port != (secure ? 443 : 80)) url += ":" + std::to_string(port);
  return url + path;
}

bool QvParseHttpUrl(const std::string& url, QvHttpUrl* out) {
  QvHttpUrl parsed;
  std::string rest;
  if (StartsWith(url, kHttp)) {
    // sizeof counts the terminating zero, so 8 - 1 skips the 7 characters of the prefix.
    rest = url.substr(sizeof kHttp - 1);
  } else if (StartsWith(url, kHttps)) {
    rest = url.substr(sizeof kHttps - 1);
    parsed.port = 443;
    parsed.secure = true;
  } else {
    out->host.clear();
    return false;
  }
  // The path is cut off before the port is looked for, so a colon inside it does no harm: "h/a:b"
  // gives host "h" and path "/a:b".
  size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    parsed.path = rest.substr(slash);
    rest.resize(slash);
  }
  size_t colon = rest.find(':');
  if (colon != std::string::npos) {
    // A port no socket can have would be cut to 16 bits and reach another
    // port of the host (a Location from the network may say anything).
    long port = std::strtol(rest.c_str() + colon + 1, nullptr, 10);
    if (port < 0 || port > 65535) {
      out->host.clear();
      return false;
    }
    parsed.port = static_cast<int>(port);
    rest.resize(colon);
  }
  parsed.host = rest;
  *out = parsed;
  return !parsed.host.empty();
}

std::string QvUrlForLog(const std::string& url) {
  return url.substr(0, url.find_first_of("?#"));
}

QvRedirectHop QvEvaluateRedirect(const QvHttpUrl& current, const QvHttpUrl& origin,
                                 const std::string& location, int followed) {
  QvRedirectHop hop;
  if (!QvParseHttpUrl(location, &hop.next)) {
    hop.verdict = QvRedirectHop::kBadLocation;
  } else if (current.secure && !hop.next.secure) {
    hop.verdict = QvRedirectHop::kDowngrade;
  } else if (followed >= kMaxRedirects) {
    // With followed at 0 to 9 the hop passes; at 10 it is refused.
    hop.verdict = QvRedirectHop::kTooMany;
  } else {
    hop.verdict = QvRedirectHop::kFollow;
    // Compared with the first URL, not the current one, so a hop that returns to the origin gets
    // the cookie again.
    hop.sendCookie = hop.next.SameOrigin(origin);
  }
  return hop;
}

const char* QvRedirectVerdictName(QvRedirectHop::Verdict verdict) {
  switch (verdict) {
    case QvRedirectHop::kFollow:
      return "follow";
    case QvRedirectHop::kBadLocation:
      return "bad location";
    case QvRedirectHop::kDowngrade:
      return "downgrade to plain http";
    case QvRedirectHop::kTooMany:
      return "too many redirects";
  }
  return "?";
}
