// The configuration from which the model layer's bridge creates the core.
#pragma once

#include <string>

#include "core/settings/SDKProxyConfig.h"

struct SDKCoreConfig {
  std::string appName;
  std::string cachePath;  // root of the disk cache
  // Server connection domain; one that begins with "http" makes the core use
  // long polling instead of the web socket.
  std::string domainWSS;
  std::string domainUrl;  // server web domain
  std::string resourceURLCN;
  std::string resourceURLUS;
  bool isCrossDCEnable = false;
  // Both only reach the start log line.
  bool isLongConnectionPushNotificationOff = false;
  bool isSubscriptionDataOff = false;
  std::string domainEmail;
  bool hasProxy = false;  // proxy below is valid
  SDKProxyConfig proxy;
  bool ignorBadCert = false;
  std::string certOrgnization;
  std::string certCommonName;
};
