// Points the application a test case puts together at a started protocol
// test server: QV_SERVER_DOMAIN names it, the case gets a data folder of its
// own, emptied (no session, cache or stored change restored from another case
// or from an earlier run of the same case), and the shared upload limit and
// services start empty, as at a fresh start. What it sets goes back with
// environment.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/config/QVAgentInformation.h"
#include "app/config/QVConfigureManager.h"
#include "model/bridge/QVModelWrapper.h"
#include "testing/ScopedEnvironment.h"
#include "testing/server/QvTestServer.h"

namespace qvtest {

inline void PointAppAtServer(const QvTestServer& server, ScopedEnvironment& environment) {
  const std::string url = server.Url("http", "");
  environment.Set("QV_SERVER_DOMAIN", url.substr(url.find("//") + 2));
  // The test server speaks plain HTTP on the loopback address.
  environment.Set("QV_ACCEPT_BAD_CERTIFICATES", "1");
  const std::string home = std::string(std::getenv("QV_TEST_HOME")) + "/" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::filesystem::remove_all(home + "/data");
  environment.Set("XDG_DATA_HOME", home + "/data");
  QVAgentInformation::sharedInfomation().setUserCap(0);
  QVConfigureManager::sharedInstance().setGlobalServicesInfo({});
}

// Whether the application's core has its connection to the server: the
// network state alone does not say so, and a login sent before it is
// refused at once.
inline bool AppCoreConnected() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  return wrapper && wrapper->connectionState() == QVModelWrapper::kConnectionStateConnected;
}

}  // namespace qvtest
