// The proxy settings the application gives the model layer; passed on to the
// core's proxy record unchanged.
#pragma once

#include <cstdint>
#include <string>

struct QVISDKProxyConfigure {
  bool httpEnabled = false;
  bool socket5Enabled = false;
  bool httpsEnabled = false;
  bool isSuccessed = false;
  int32_t tryCounts = 0;
  std::string proxy;  // host
  uint32_t port = 0;
  bool authentication = false;
  std::string Name;
  std::string Pass;  // never logged
};
