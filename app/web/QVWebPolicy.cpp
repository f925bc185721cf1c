/*
 * Judges URLs by scheme, host and port against the configured server. Navigation, downloads and
 * credentials share one origin comparison, so a change to it shifts all three. The methods that
 * take text parse it for the check but return text, not the parser's rewritten form.
 */
#include "app/web/QVWebPolicy.h"

#include "app/config/QVConfigureManager.h"

namespace {

bool SameOrigin(const QUrl& a, const QUrl& b) {
  if (!a.isValid() || !b.isValid() || a.host().isEmpty()) return false;
  const QString scheme = a.scheme().toLower();
  const int defaultPort = scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
  return scheme == b.scheme().toLower() && a.host() == b.host() &&
         a.port(defaultPort) == b.port(defaultPort);
}

QUrl ServerUrl() { return QUrl(QString::fromStdString(QVConfigureManager::domainUrl())); }

bool IsResourceHost(const QUrl& url) {
  // The configured values need a scheme: without one QUrl finds no host and nothing matches.
  for (const std::string& domain : {QVConfigureManager::srcDomainCN(), QVConfigureManager::srcDomainUS()}) {
    if (SameOrigin(url, QUrl(QString::fromStdString(domain)))) return true;
  }
  return false;
}

}  // namespace

QVWebPolicy::Navigation QVWebPolicy::mainFrameNavigation(const QUrl& url) {
  // Tested before the scheme, or the server's own pages would be sent to the browser.
  if (isServerOrigin(url) || IsResourceHost(url) || url.toString() == "about:blank") return Navigation::kLoad;
  const QString scheme = url.scheme().toLower();
  if (scheme == "http" || scheme == "https") return Navigation::kOpenInBrowser;
  if (scheme == "mailto") return Navigation::kOpenWithSystem;
  return Navigation::kRefuse;
}

bool QVWebPolicy::isServerOrigin(const QUrl& url) { return SameOrigin(url, ServerUrl()); }

bool QVWebPolicy::mayOpenExternally(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto");
}

std::optional<std::string> QVWebPolicy::downloadUrl(const std::string& value) {
  // The leading slash ends the host part of the joined address; "@b/x" would otherwise turn the
  // server's name into user info and make b the host.
  if (value.empty() || value[0] != '/' || value.rfind("//", 0) == 0 || value.rfind("/\\", 0) == 0) {
    return std::nullopt;
  }
  const std::string joined = QVConfigureManager::domainUrl() + value;
  const QUrl url(QString::fromStdString(joined), QUrl::StrictMode);
  if (!isServerOrigin(url) || !url.userInfo().isEmpty()) return std::nullopt;
  return joined;
}

std::string QVWebPolicy::browserUrlWithCredentials(const std::string& url, const QUrl& opener,
                                                   const std::string& userId, const std::string& token) {
  // With both markers present, this one decides the separator.
  const bool process = url.find(kUrlProcessMarker) != std::string::npos;
  if (!process && url.find(kPrintMessageMarker) == std::string::npos) return url;
  if (!isServerOrigin(QUrl(QString::fromStdString(url))) || !isServerOrigin(opener)) return url;
  return url + (process ? "&" : "?") + "c_user=" + userId + "&token=" + token;
}

std::string QVWebPolicy::loggableUrl(const std::string& url) {
  const size_t hash = url.find('#');
  std::string base = url.substr(0, hash);
  base = base.substr(0, base.find('?'));
  if (hash == std::string::npos) return base;
  const std::string fragment = url.substr(hash);
  return base + fragment.substr(0, fragment.find('?'));
}
