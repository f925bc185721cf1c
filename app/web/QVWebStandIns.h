// The web windows' neighbours that have not landed yet: no downloads run and
// none are listed (a page's request is logged), and the meeting plug-in
// check passes at once. Main thread.
#pragma once

#include "QVWebServices.h"
#include "QvTracerClient.h"

class QVNoDownloads final : public QVDownLoadManager {
 public:
  void downloadFileWithURLRequest(const std::string&) override { QV_LOG_INFO("downloads: not built yet"); }
  bool isRunning() const override { return false; }
  std::vector<QVDownloadTaskState> downloadTaskArray() const override { return {}; }
  bool hasDownloadedFiles() const override { return false; }
};

class QVNoPluginCheck final : public QVMeetPluginUpgrade {
 public:
  void checkPluginUpgradeWithCompletion(std::function<void(const std::optional<std::string>&)> completion) override {
    completion(std::nullopt);
  }
};
