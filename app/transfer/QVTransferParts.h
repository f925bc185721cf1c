// The file-transfer interface as the application manager sees it: the
// upload queue and the local file upload window, the download queue and the
// downloaded-file list. Main thread; queue and list must outlive it.
#pragma once

#include <memory>

#include "app/transfer/QVTransfers.h"

class QVDownloadQueue;
class QVPlistFileManager;
class QVUploadLocalWindowController;

class QVTransferParts final : public QVTransfers {
 public:

  QVTransferParts(QVDownloadQueue& queue, QVPlistFileManager& list);
  ~QVTransferParts() override;

  bool uploadIsRunning() const override;
  void cancelAllUploadTasks() override;
  bool downloadIsRunning() const override;
  size_t downloadTaskCount() const override;
  std::optional<std::vector<QVDownloadRecord>> fetchFileList() const override;
  void deleteFromFileListWithFileName(const std::string& name) override;
  void deleteDownloadFileList() override;
  void uploadFile() override;
  void showUploadWindowToFront() override;

 private:
  QVDownloadQueue& queue_;
  QVPlistFileManager& list_;
  // Made on first use.
  std::unique_ptr<QVUploadLocalWindowController> uploadWindow_;
};
