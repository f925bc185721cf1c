// Small services that windows across the application need: whether a URL
// answers, the system version code, opening meeting links in a browser, and
// recognising the configured server's meeting links. Main thread;
// no state besides the one instance.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QVAppNetworkManager;

class QVAppGeneralManager {
 public:
  static QVAppGeneralManager& sharedInstance();

  // A "HEAD" request for url; completion (when given) runs on the main thread
  // with true when the server answered at all (any status) and false when no
  // answer came.
  void validateUrl(const std::string& url, std::function<void(bool)> completion);
  // The code of the running system: this build reads as the newest.
  uint64_t systemVersion() const { return systemVersionFor(kNewestMajor, 0); }
  // The code of a system version: 0 below 10.10, 100000 + minor x 100 for
  // 10.10 to 10.14, 201500 for anything newer.
  static uint64_t systemVersionFor(int major, int minor);
  // Chrome's, then Firefox's desktop entry, then the default browser.
  void openMeetWithBrowser(const std::string& url);
  bool isAppInstalled(const std::string& desktopId) const;
  // A link to a meeting of the configured server: its domain URL, "/" and 9
  // to 15 digits, or its domain URL, an optional path segment, "/#meet" or
  // "/#/meet", "/" and a key of 23 to 40 letters and digits; case does not
  // matter.
  bool isMeetUrl(const std::string& url) const { return isMeetUrlForDomain(url, domainUrl()); }
  static bool isMeetUrlForDomain(const std::string& url, const std::string& domainUrl);
  // The whole text matches the expression, ignoring case and diacritics.
  static bool fetchResultWithUrlString(const std::string& text, const std::string& regex);

  // The manager of these requests, made on first use.
  QVAppNetworkManager& network();

  static constexpr char kChromeEntry[] = "google-chrome.desktop";
  // Debian names its Firefox entry after the extended-support release.
  static constexpr char kFirefoxEsrEntry[] = "firefox-esr.desktop";
  static constexpr char kFirefoxEntry[] = "firefox.desktop";

 private:
  static constexpr int kNewestMajor = 99;
  static std::string domainUrl();

  QVAppNetworkManager* network_ = nullptr;
};
