// The URL rules of the HTTP client: how a request URL splits into server and
// path, which redirect hops it follows, and how a URL may appear in a log line.
// Pure functions; safe on any thread.
#pragma once

#include <string>

struct QvHttpUrl {
  std::string host;  // name or address literal, without the port
  int port = 80;
  bool secure = false;
  std::string path = "/";  // from the first "/" after the host, query included

  // Scheme, host and port: the parts that decide where a cookie may go.
  bool SameOrigin(const QvHttpUrl& other) const {
    return secure == other.secure && host == other.host && port == other.port;
  }
  // "http://" or "https://", host, the port when it is not the scheme's own, path.
  std::string Absolute() const;
};

// Only "http://" and "https://" in exactly these letters are understood; anything
// else (a relative location too) leaves the host empty and fails. The port is the
// number after the first ":" of the host part, read as atoi reads it.
bool QvParseHttpUrl(const std::string& url, QvHttpUrl* out);

// The URL without its query and fragment, for log lines: queries carry tokens.
std::string QvUrlForLog(const std::string& url);

// What to do with a 3xx answer whose location the caller would follow.
struct QvRedirectHop {
  enum Verdict {
    kFollow,
    kBadLocation,  // missing, relative or of another scheme
    kDowngrade,    // from TLS to plain text
    kTooMany,      // kMaxRedirects already followed
  };
  Verdict verdict = kBadLocation;
  QvHttpUrl next;
  bool sendCookie = false;  // only back to the origin the cookie was given for
};

inline constexpr int kMaxRedirects = 10;

// current: the URL just answered; origin: the first URL of the request, for
// which the caller's cookie was meant; followed: hops already taken.
QvRedirectHop QvEvaluateRedirect(const QvHttpUrl& current, const QvHttpUrl& origin,
                                 const std::string& location, int followed);

const char* QvRedirectVerdictName(QvRedirectHop::Verdict verdict);
