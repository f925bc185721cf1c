// Who may reach what from the web windows: pages of the configured server's
// origin (scheme, host and port of its domain URL) talk to the bridge and get
// the session credentials; main-frame navigations stay with the server, its
// resource hosts and about:blank; the system opens only web and mail links.
// Stateless; reads the configured server at each call.
#pragma once

#include <QUrl>
#include <optional>
#include <string>

class QVWebPolicy {
 public:
  enum class Navigation {
    kLoad,           // stays in the window
    kOpenInBrowser,  // another web site: the default browser
    kOpenWithSystem, // mailto: the system's handler
    kRefuse,
  };
  // What becomes of a main-frame navigation to url.
  static Navigation mainFrameNavigation(const QUrl& url);

  // Same scheme, host and port as the configured server.
  static bool isServerOrigin(const QUrl& url);
  // http, https and mailto: the links handed to the system.
  static bool mayOpenExternally(const QUrl& url);

  // The address a page's download request names: the server URL followed by
  // value, when value is a path ("/", not "//" or "/\") and the joined
  // address keeps the server's origin with no user info. None otherwise.
  static std::optional<std::string> downloadUrl(const std::string& value);

  // A link that a page opens in the browser with the session credentials
  // ("#urlProcess": after "&", "#printMessage": after "?"): the credentials
  // are added only when the link and the page asking are of the server's
  // origin. The link as it is for any other link. The caller logs.
  static std::string browserUrlWithCredentials(const std::string& url, const QUrl& opener, const std::string& userId,
                                               const std::string& token);
  static constexpr char kUrlProcessMarker[] = "#urlProcess";
  static constexpr char kPrintMessageMarker[] = "#printMessage";

  // A URL for log lines: without its query, and without the query inside its
  // fragment ("#/api.startChat?email=...").
  static std::string loggableUrl(const std::string& url);
};
