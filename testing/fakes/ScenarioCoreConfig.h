// The core's settings for a scenario against the protocol test server, and a
// fresh cache folder for it under the test's home.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/net/TransportWrapper.h"
#include "core/sdk/SDKCoreConfig.h"
#include "testing/server/QvTestServer.h"

namespace qvtest {

// QV_TEST_HOME/<name>, emptied.
inline std::string FreshTestFolder(const std::string& name) {
  const std::string folder = std::string(std::getenv("QV_TEST_HOME")) + "/" + name;
  std::filesystem::remove_all(folder);
  return folder;
}

inline SDKCoreConfig ScenarioCoreConfig(const QvTestServer& server, const std::string& cache_path,
                                        const std::string& socket_scheme = "ws") {
  SDKCoreConfig config;
  config.appName = "Quorvel";
  config.cachePath = cache_path;
  config.domainWSS = server.Url(socket_scheme, "");
  config.domainUrl = server.Url("http", "");
  // The test server speaks plain HTTP, which the transport refuses unless told.
  config.ignorBadCert = true;
  config.certCommonName = "127.0.0.1";
  return config;
}

// The core hands its certificate settings to the transport only when it sets
// up a connection; downloads and uploads over the test server's plain HTTP can
// come first.
inline void AllowPlainHttpTransfers() {
  QV_TPCERTCONFIG cert{};
  cert.bIgnoreBadCert = 1;
  quorvel::internal_sdk_core::TransportWrapper::GetInstance()->SetCertConfig(&cert);
}

}  // namespace qvtest
