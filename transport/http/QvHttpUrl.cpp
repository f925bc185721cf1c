/*
 * Splits URLs into scheme, host, port and path, joins them again, and judges redirects. QvParseUrl
 * finds the scheme in a table, cuts off the path and leaves the rest to ParseAuthority, which
 * hands port text to ParsePort. It fills a local value first, so a failed parse leaves no
 * half-written result. QvEvaluateRedirect builds on the HTTP form of the same parser.
 */
#include "transport/http/QvHttpUrl.h"

#include <algorithm>
#include <string_view>

#include <boost/asio/ip/address_v6.hpp>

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
  // A secure URL with port 443 gets no port text, while the same URL with port 80 gets ":80".
  if (port != (secure ? 443 : 80)) url += ":" + std::to_string(port);
  return url + path;
}

namespace {

struct Scheme {
  const char* prefix;
  bool secure;
  int port;
  bool webSocket;
};
// No prefix here is the start of another, so at most one entry matches and their order does not
// matter.
constexpr Scheme kSchemes[] = {{"ws://", false, 80, true},
                               {kHttp, false, 80, false},
                               {"wss://", true, 443, true},
                               {kHttps, true, 443, false}};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The port text after the ":"; false when it must fail the URL.
bool ParsePort(std::string_view text, int* port) {
  // Empty text passes too: a host followed by a bare colon gets port 0, not the scheme's port.
  if (std::none_of(text.begin(), text.end(), [](char c) { return IsDigit(c) || c == '+' || c == '-'; })) {
    *port = 0;  // no number at all: the old reading gave 0, and nothing connects there
    return true;
  }
  // Anything else than plain digits could be cut or wrapped into another port
  // of the host (a Location from the network may say anything).
  if (!std::all_of(text.begin(), text.end(), IsDigit)) return false;
  // Leading zeros do not count towards the length: 00080 becomes 80, and 000 becomes empty and
  // reads as 0.
  const std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
  // Five digits give at most 99999, so the sum below cannot overflow an int.
  if (digits.size() > 5) return false;
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  if (value > 65535) return false;
  *port = value;
  return true;
}

// Host and port of the text between the scheme and the path.
bool ParseAuthority(std::string_view authority, QvHttpUrl* url) {
  size_t colon = authority.find(':');
  // An IPv6 literal has colons of its own, so the port is looked for after the bracket. In
  // "[::1]:81" the bracket closes at index 4, "::1" is checked as an address, and the colon at 5
  // starts the port.
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    boost::system::error_code error;
    boost::asio::ip::make_address_v6(std::string(authority.substr(1, close - 1)), error);
    if (error) return false;
    colon = close + 1;
    if (colon < authority.size() && authority[colon] != ':') return false;
    if (colon == authority.size()) colon = std::string_view::npos;
  }
  if (colon != std::string_view::npos && !ParsePort(authority.substr(colon + 1), &url->port)) return false;
  url->host = std::string(authority.substr(0, colon));
  return true;
}

}  // namespace

QvUrlParse QvParseUrl(const std::string& url, bool webSocket, QvHttpUrl* out) {
  const Scheme* scheme = nullptr;
  for (const Scheme& candidate : kSchemes) {
    if ((webSocket || !candidate.webSocket) && StartsWith(url, candidate.prefix)) scheme = &candidate;
  }
  if (!scheme) return QvUrlParse::kBadScheme;
  QvHttpUrl parsed;
  parsed.secure = scheme->secure;
  parsed.port = scheme->port;
  std::string_view rest = std::string_view(url).substr(std::char_traits<char>::length(scheme->prefix));
  const size_t slash = rest.find('/');
  if (slash != std::string_view::npos) {
    parsed.path = std::string(rest.substr(slash));
    rest = rest.substr(0, slash);
  }
  if (!ParseAuthority(rest, &parsed)) return QvUrlParse::kBadAuthority;
  *out = std::move(parsed);
  return QvUrlParse::kOk;
}

bool QvParseHttpUrl(const std::string& url, QvHttpUrl* out) {
  if (QvParseUrl(url, false, out) != QvUrlParse::kOk) {
    // QvParseUrl leaves *out alone on failure, so a host from earlier use is cleared here.
    out->host.clear();
    return false;
  }
  return !out->host.empty();
}

std::string QvUrlForLog(const std::string& url) {
  return url.substr(0, url.find_first_of("?#"));
}

QvRedirectHop QvEvaluateRedirect(const QvHttpUrl& current, const QvHttpUrl& origin,
                                 const std::string& location, int followed) {
  QvRedirectHop hop;
  // Parsed first, since the later checks read hop.next. With 9 hops followed another is allowed,
  // with 10 it is refused.
  if (!QvParseHttpUrl(location, &hop.next)) {
    hop.verdict = QvRedirectHop::kBadLocation;
  } else if (current.secure && !hop.next.secure) {
    hop.verdict = QvRedirectHop::kDowngrade;
  } else if (followed >= kMaxRedirects) {
    hop.verdict = QvRedirectHop::kTooMany;
  } else {
    hop.verdict = QvRedirectHop::kFollow;
    // Compared with origin, not current, so a chain that leaves the first server and returns to it
    // gets the cookie again there.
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
