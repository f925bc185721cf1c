// The web windows' neighbours that have not landed yet: the meeting plug-in
// check passes at once, and a page's notification request is logged. Main
// thread.
#pragma once

#include "QVWebServices.h"
#include "QvTracerClient.h"

class QVNoPluginCheck final : public QVMeetPluginUpgrade {
 public:
  void checkPluginUpgradeWithCompletion(std::function<void(const std::optional<std::string>&)> completion) override {
    completion(std::nullopt);
  }
};

class QVNoWebNotifications final : public QVWebNotificationCenter {
 public:
  void createNotificationFromWeb(const std::string&) override { QV_LOG_INFO("desktop notifications: not built yet"); }
};
