// The web windows' neighbour that has not landed yet: the meeting plug-in
// check passes at once. Main thread.
#pragma once

#include "QVWebServices.h"

class QVNoPluginCheck final : public QVMeetPluginUpgrade {
 public:
  void checkPluginUpgradeWithCompletion(std::function<void(const std::optional<std::string>&)> completion) override {
    completion(std::nullopt);
  }
};
