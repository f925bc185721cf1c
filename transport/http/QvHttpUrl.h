// The URL rules of the transport library: how a URL splits into server and
// path (one parser for the HTTP client and the web socket), which redirect hops
// the HTTP client follows, and how a URL may appear in a log line.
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

enum class QvUrlParse {
  kOk,
  kBadScheme,     // no scheme of the accepted ones at the very start
  kBadAuthority,  // a port outside 0-65535 or not a number, or a broken "[...]" literal
};

// Splits url when one of the accepted schemes, in exactly these letters,
// starts it: "http://" and "https://", and with webSocket also "ws://" and
// "wss://" (plain and TLS as their HTTP twins). The first "/" after the scheme
// starts the path. A host in brackets is an IPv6 literal and keeps its
// brackets; the port follows the "]". The port is decimal digits up to 65535;
// a port text without any digit or sign reads as 0 (as it always has), and a
// port with a sign, other characters among the digits, or a larger value
// fails. *out is written only on success; the host may be empty.
QvUrlParse QvParseUrl(const std::string& url, bool webSocket, QvHttpUrl* out);

// The HTTP client's form: "http" and "https" only; false (and an empty host)
// for anything else, a relative location too, and for a URL without a host.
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
