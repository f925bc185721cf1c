// The file-transfer interface as the application manager sees it: the
// download queue and the downloaded-file list. Uploads are not built yet:
// what the user asks of them is logged. Main thread; queue and list must
// outlive it.
#pragma once

#include "shell/QVAppNeighbours.h"

class QVDownloadQueue;
class QVPlistFileManager;

class QVTransferParts final : public QVTransfers {
 public:
  QVTransferParts(QVDownloadQueue& queue, QVPlistFileManager& list) : queue_(queue), list_(list) {}

  bool uploadIsRunning() const override { return false; }
  void cancelAllUploadTasks() override {}
  bool downloadIsRunning() const override;
  size_t downloadTaskCount() const override;
  std::optional<std::vector<QVDownloadRecord>> fetchFileList() const override;
  void deleteFromFileListWithFileName(const std::string& name) override;
  void deleteDownloadFileList() override;
  void uploadFile() override;
  void showUploadWindowToFront() override {}

 private:
  QVDownloadQueue& queue_;
  QVPlistFileManager& list_;
};
