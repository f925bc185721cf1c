// The proxy to reach the server with: the system's proxies for the server's
// URL, kept in one list and handed out one after the other until one has
// worked, with credentials from the application's stored ones (the user name
// in the settings, the password in the secret service) or from the network
// passwords of the secret service. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "transport/api/QvTransportRecords.h"

class ProxyResolver;
class SecretStore;
class SettingsStore;

struct QVProxyListSetting {
  static constexpr int kCapacity = 32;
  bool loaded = false;
  int32_t count = 0;
  int32_t currentIndex = 0;
  QV_TPNETWORKPROXY proxies[kCapacity] = {};
};
using LPQV_PROXYLISTSETTING = QVProxyListSetting*;

class QVProxySettings {
 public:
  // The application's instance, on the system's services.
  static QVProxySettings& shared();

  // The three services must outlive this object.
  QVProxySettings(ProxyResolver& resolver, SettingsStore& settings, SecretStore& secrets);

  ProxyResolver& resolver() const { return resolver_; }
  LPQV_PROXYLISTSETTING getProxyListSetting() { return &list_; }
  void resetProxyListSetting() { list_ = QVProxyListSetting(); }
  // The record to use now, or null; valid until the next reset.
  LPQV_TPNETWORKPROXY QVGetNetworkProxyExt(const std::string& url, const std::string& host);
  // The same for the server's main web URL.
  LPQV_TPNETWORKPROXY getDefaultNetworkProxy();
  // Fills the list with the system's proxies for the URL; null when none.
  LPQV_PROXYLISTSETTING GetNetworkProxyListSetting(const std::string& url);
  void setCurrentProxySuccessed();

  // The network password stored for the record's host and the protocol ("http",
  // "https", "socks"), with its user name; false when there is none.
  bool detectProxyAuthenticationWithParams(const std::string& protocol, LPQV_TPNETWORKPROXY record);
  // The protocol chosen by the record's flags: HTTPS, then HTTP, then SOCKS.
  bool detectProxyAuthentication(LPQV_TPNETWORKPROXY record);
  void loadProxyCredentials(LPQV_TPNETWORKPROXY record);
  void saveProxyCredentials(LPQV_TPNETWORKPROXY record);
  void removeAllProxyCredentials();

  // A succeeded proxy is dropped once after this many tries.
  static constexpr uint32_t kMaxTries = 4;
  // At most this many proxies are taken from one answer.
  static constexpr int32_t kMaxListed = 29;
  static constexpr char kCredentialPrefix[] = "qvproxysetting.";

 private:
  ProxyResolver& resolver_;
  SettingsStore& settings_;
  SecretStore& secrets_;
  QVProxyListSetting list_;
};
