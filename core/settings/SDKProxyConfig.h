// The proxy settings that the model layer hands to the core: in its start
// configuration, in Reconnect and in SetReachabilityNetworkStatus.
#pragma once

#include <cstdint>
#include <string>

struct SDKProxyConfig {
  bool httpEnabled = false;
  bool socket5Enabled = false;
  bool httpsEnabled = false;
  bool isSuccessed = false;
  int32_t tryCounts = 0;
  std::string proxy;  // host
  int32_t port = 0;
  bool authentication = false;
  std::string Name;  // user name
  std::string Pass;  // password: never logged
};
