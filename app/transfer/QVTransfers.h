// What the application manager uses of uploads and downloads, which
// transfer/ builds; tests give fakes. Main thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// One entry of the downloaded-file list.
struct QVDownloadRecord {
  std::string fileName;
  bool taskCompleted = true;
};

// Uploads, downloads and the downloaded-file list.
class QVTransfers {
 public:
  virtual ~QVTransfers() = default;
  virtual bool uploadIsRunning() const = 0;
  virtual void cancelAllUploadTasks() = 0;
  virtual bool downloadIsRunning() const = 0;
  virtual size_t downloadTaskCount() const = 0;
  // None when there is no list file.
  virtual std::optional<std::vector<QVDownloadRecord>> fetchFileList() const = 0;
  virtual void deleteFromFileListWithFileName(const std::string& name) = 0;
  virtual void deleteDownloadFileList() = 0;
  // The upload window, made on first use: choose files and upload them.
  virtual void uploadFile() = 0;
  virtual void showUploadWindowToFront() = 0;
};
