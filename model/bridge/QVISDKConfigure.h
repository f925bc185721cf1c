// The configuration the application gives the model wrapper, from which the
// core's configuration is made. An empty text is an absent value.
#pragma once

#include <string>

#include "model/bridge/QVISDKProxyConfigure.h"

struct QVISDKConfigure {
  std::string appName;
  std::string cachePath;  // root of the core's disk cache and of the model's data
  // The push connection's address: long polling when it begins with "http",
  // else a web socket.
  std::string domainWSS;
  std::string domainUrl;  // the web server's address
  std::string domainEmail;
  bool isCrossDCEnable = false;
  // Passed to the core only when isCrossDCEnable.
  std::string resourceURLCN;
  std::string resourceURLUS;
  std::string certOrgnization;
  std::string certCommonName;
  // Accepting a server certificate that fails verification is an explicit
  // choice: off unless set.
  bool ignorBadCert = false;
  QVISDKProxyConfigure proxy;
};
