/*
 * Asks the resolver which proxies serve a URL, keeps them as records in list_ and offers them to
 * the caller one after another. The first request parses the resolver's texts, adds saved
 * credentials and returns the first record; later requests walk the same list, and
 * setCurrentProxySuccessed keeps it at the record last offered. Saved user names live in the
 * settings and their passwords in the secret service, both found by the proxy's host. The record
 * pointers handed out point into list_, so they are not the caller's to free and changes made
 * through them stay in the list.
 */
#include "app/shell/QVProxySettings.h"

#include <charconv>

#include "app/config/QVConfigureManager.h"
#include "app/config/QVTextScrambler.h"
#include "base/QvTracerClient.h"
#include "platform/services/LibproxyResolver.h"
#include "platform/services/LibsecretStore.h"
#include "platform/services/QtSettingsStore.h"

namespace {

using Kind = SecretStore::Kind;

// An empty host marks a text that gave no usable proxy; GetNetworkProxyListSetting skips it.
struct ProxyUrl {
  std::string scheme;
  std::string user;
  std::string host;
  uint32_t port = 0;
};

// "scheme://[user[:password]@]host[:port][/...]"; the password is never kept.
ProxyUrl ParseProxyUrl(const std::string& text) {
  ProxyUrl url;
  const size_t separator = text.find("://");
  if (separator == std::string::npos) return url;
  url.scheme = text.substr(0, separator);
  std::string rest = text.substr(separator + 3);
  rest = rest.substr(0, rest.find('/'));
  // The last '@' ends the user part, so a password may hold one: "ada:p@w@proxy:3128" gives user
  // "ada" and leaves "proxy:3128". In "ada@proxy:3128" the first colon comes after the '@', so the
  // name runs up to the '@'.
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    url.user = rest.substr(0, rest.find(':') < at ? rest.find(':') : at);
    rest = rest.substr(at + 1);
  }
  size_t colon = rest.rfind(':');
  // Colons inside the brackets belong to the address, so the port's colon is sought only after the
  // bracket: "[::1]:8080" gives host "::1" and port 8080.
  if (!rest.empty() && rest.front() == '[') {  // [IPv6]:port
    const size_t close = rest.find(']');
    url.host = rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    colon = close == std::string::npos ? std::string::npos : rest.find(':', close);
  } else {
    url.host = rest.substr(0, colon);
  }
  if (colon != std::string::npos) {
    std::from_chars(rest.data() + colon + 1, rest.data() + rest.size(), url.port);
  } else {
    url.port = url.scheme == "https" ? 443 : url.scheme.rfind("socks", 0) == 0 ? 1080 : 80;
  }
  return url;
}

// The port is not part of either key, so two proxies on one host share a single saved name and
// password.
std::string NameKey(const std::string& host) { return QVProxySettings::kCredentialPrefix + host + ".name"; }
std::string PassKey(const std::string& host) { return QVProxySettings::kCredentialPrefix + host + ".pass"; }

}  // namespace

QVProxySettings& QVProxySettings::shared() {
  // Built before the instance and destroyed after it, as function statics go in reverse order, so
  // the references it holds stay valid for its whole life.
  static LibproxyResolver resolver;
  static QtSettingsStore settings;
  static LibsecretStore secrets;
  static QVProxySettings instance(resolver, settings, secrets);
  return instance;
}

QVProxySettings::QVProxySettings(ProxyResolver& resolver, SettingsStore& settings, SecretStore& secrets)
    : resolver_(resolver), settings_(settings), secrets_(secrets) {}

LPQV_TPNETWORKPROXY QVProxySettings::QVGetNetworkProxyExt(const std::string& url, const std::string& host) {
  (void)host;  // the resolver answers for the whole URL
  if (!list_.loaded) {
    // Set before the lookup, so a lookup that finds nothing is not repeated by the next call. The
    // URL counts only for the call that loads the list.
    list_.loaded = true;
    if (!GetNetworkProxyListSetting(url)) {
      QV_LOG_INFO("don't have proxy for current network.");
      return nullptr;
    }
    for (int32_t i = 0; i < list_.count; ++i) {
      QV_TPNETWORKPROXY& record = list_.proxies[i];
      loadProxyCredentials(&record);
      QV_LOG_INFO("found proxy [%s]=[%s]:[%u] anthentication [%u]", record.nHttpEnabled ? "HTTP" : "HTTPS",
                  QvRecordText(record.wszProxy).c_str(), record.nPort, record.nAuthentication);
    }
    list_.currentIndex = 0;
    return &list_.proxies[0];
  }
  if (list_.currentIndex >= list_.count) return nullptr;
  QV_TPNETWORKPROXY& current = list_.proxies[list_.currentIndex];
  // A proxy that has worked is offered again until its tries are used up. Then the caller gets
  // null once, and the reset count lets the next call offer the same proxy again.
  if (current.nIsSuccessed) {
    if (current.nTryCounts < kMaxTries) return &current;
    current.nTryCounts = 0;
    return nullptr;
  }
  // Being asked again without a success mark means the current proxy did not work. With two
  // records and no success the calls give the first, the second, then null from there on.
  if (list_.currentIndex + 1 < list_.count) return &list_.proxies[++list_.currentIndex];
  return nullptr;
}

LPQV_TPNETWORKPROXY QVProxySettings::getDefaultNetworkProxy() {
  const std::string url = QVConfigureManager::domainUrl();
  return QVGetNetworkProxyExt(url, ParseProxyUrl(url).host);
}

LPQV_PROXYLISTSETTING QVProxySettings::GetNetworkProxyListSetting(const std::string& url) {
  const std::optional<std::vector<std::string>> proxies = resolver_.proxiesFor(url);
  if (!proxies) return nullptr;
  // Reset only once the resolver has answered; without an answer the list stays as it was.
  list_.count = 0;
  for (const std::string& text : *proxies) {
    if (list_.count >= kMaxListed) break;
    const ProxyUrl proxy = ParseProxyUrl(text);
    if (proxy.host.empty()) continue;  // "direct://" and anything without a host
    // Starts zeroed, so exactly one protocol flag is set in each record that reaches the list.
    QV_TPNETWORKPROXY record{};
    if (proxy.scheme == "http") {
      record.nHttpEnabled = 1;
    } else if (proxy.scheme == "https") {
      record.nHttpsEnabled = 1;
    } else if (proxy.scheme.rfind("socks", 0) == 0) {
      record.nSocket5Enabled = 1;
    } else {
      continue;
    }
    QvSetRecordText(record.wszProxy, proxy.host);
    record.nPort = proxy.port;
    // The URL's password was dropped in parsing, so such a record asks for authentication with a
    // name alone until loadProxyCredentials fills in a saved pair.
    if (!proxy.user.empty()) {
      record.nAuthentication = 1;
      QvSetRecordText(record.wszUserName, proxy.user);
    }
    list_.proxies[list_.count++] = record;
  }
  return list_.count > 0 ? &list_ : nullptr;
}

// Applies to the record last offered, so call it before asking for another proxy.
void QVProxySettings::setCurrentProxySuccessed() {
  if (!list_.loaded || list_.currentIndex >= list_.count) return;
  list_.proxies[list_.currentIndex].nIsSuccessed = 1;
  list_.proxies[list_.currentIndex].nTryCounts = 0;
}

bool QVProxySettings::detectProxyAuthenticationWithParams(const std::string& protocol, LPQV_TPNETWORKPROXY record) {
  if (!record || record->wszProxy[0] == 0) return false;
  const std::string host = QvRecordText(record->wszProxy);
  // The first entry with both a user and a secret wins. The record is written only then, so a
  // false result leaves it unchanged.
  for (const SecretStore::Item& item : secrets_.search(Kind::NetworkPassword, {{"server", host}, {"protocol", protocol}})) {
    const auto user = item.attributes.find("user");
    if (user == item.attributes.end() || item.secret.empty()) continue;
    QvSetRecordText(record->wszPassword, item.secret);
    QvSetRecordText(record->wszUserName, user->second);
    return true;
  }
  return false;
}

bool QVProxySettings::detectProxyAuthentication(LPQV_TPNETWORKPROXY record) {
  if (!record) return false;
  // The first flag set decides the protocol; a failed search does not go on to the next one.
  if (record->nHttpsEnabled) return detectProxyAuthenticationWithParams("https", record);
  if (record->nHttpEnabled) return detectProxyAuthenticationWithParams("http", record);
  if (record->nSocket5Enabled) return detectProxyAuthenticationWithParams("socks", record);
  return false;
}

void QVProxySettings::loadProxyCredentials(LPQV_TPNETWORKPROXY record) {
  if (!record) return;
  const std::string host = QvRecordText(record->wszProxy);
  const std::string name = settings_.stringValue(NameKey(host)).value_or("");
  if (name.empty()) return;
  // A password kept scrambled in the settings by an earlier version moves to
  // the secret service once.
  if (const std::optional<std::string> scrambled = settings_.stringValue(PassKey(host))) {
    const std::string password = QVTextScrambler::unscramble(*scrambled);
    // The scrambled copy goes only when it yields no password or the secret service has taken it.
    // If storing fails it stays, and the next load tries again.
    if (password.empty() ||
        secrets_.store(Kind::ProxyPassword, "Quorvel proxy " + host, {{"host", host}, {"user", name}}, password)) {
      settings_.remove(PassKey(host));
    }
  }
  const std::vector<SecretStore::Item> found =
      secrets_.search(Kind::ProxyPassword, {{"host", host}, {"user", name}});
  // Name and password are written together or not at all, so a user name from the proxy's URL is
  // never paired with another user's saved password.
  if (found.empty() || found.front().secret.empty()) return;
  QvSetRecordText(record->wszUserName, name);
  QvSetRecordText(record->wszPassword, found.front().secret);
  record->nAuthentication = 1;
}

void QVProxySettings::saveProxyCredentials(LPQV_TPNETWORKPROXY record) {
  if (!record || record->wszUserName[0] == 0 || record->wszPassword[0] == 0) return;
  const std::string host = QvRecordText(record->wszProxy);
  const std::string name = QvRecordText(record->wszUserName);
  // The name is what loadProxyCredentials looks up first. If storing the password then fails, a
  // load that finds no secret for this name leaves the record as it was.
  settings_.setString(NameKey(host), name);
  if (!secrets_.store(Kind::ProxyPassword, "Quorvel proxy " + host, {{"host", host}, {"user", name}},
                      QvRecordText(record->wszPassword))) {
    QV_LOG_ERROR("the proxy password for [%s] could not be stored", host.c_str());
  }
}

void QVProxySettings::removeAllProxyCredentials() {
  for (const std::string& key : settings_.keys()) {
    if (key.find(kCredentialPrefix) != std::string::npos) settings_.remove(key);
  }
  // Only the ProxyPassword kind is cleared; the NetworkPassword entries that detection reads are
  // left alone.
  secrets_.clear(Kind::ProxyPassword, {});
}
