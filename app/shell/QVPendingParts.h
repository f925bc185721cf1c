// The parts whose windows have not landed yet, as the application manager
// sees them meanwhile: nothing is transferred or captured; what the user
// asks of them is logged. Main thread.
#pragma once

#include "QVAppNeighbours.h"
#include "QvTracerClient.h"
#include "clip/QVImageUploadWindow.h"

class QVNoTransfers final : public QVTransfers {
 public:
  bool uploadIsRunning() const override { return false; }
  void cancelAllUploadTasks() override {}
  bool downloadIsRunning() const override { return false; }
  size_t downloadTaskCount() const override { return 0; }
  std::optional<std::vector<QVDownloadRecord>> fetchFileList() const override { return std::nullopt; }
  void deleteFromFileListWithFileName(const std::string&) override {}
  void deleteDownloadFileList() override {}
  void uploadFile() override { QV_LOG_INFO("upload window: not built yet"); }
  void showUploadWindowToFront() override {}
};

// The upload window of a screen clip's picture.
class QVNoImageUploadWindow final : public QVImageUploadWindow {
 public:
  static std::unique_ptr<QVImageUploadWindow> initWithImage(const QImage&) {
    return std::make_unique<QVNoImageUploadWindow>();
  }
  void setUploadImage(const QImage&) override {}
  void show() override { QV_LOG_INFO("picture upload window: not built yet"); }
  bool isVisible() const override { return false; }
  void bringToFront() override {}
};
