// The records of an upload task: one request per destination binder, with
// the prepared files, the screenshot or the clip it sends.
#pragma once

#include <QSizeF>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QVBinder;

struct QVUploadRequest {
  virtual ~QVUploadRequest() = default;
  std::shared_ptr<QVBinder> binder;
};

struct QVUploadImageRequest final : QVUploadRequest {
  std::string imageFilePath;  // the screenshot as PNG
  QSizeF imageSize;           // in points
  std::string thumbnailFilePath;
  std::string comment;
  std::string pageName;
};

struct QVUploadMoviceRequest final : QVUploadRequest {
  std::string comment;
  std::string moviceFilePath;
  QSizeF imageSize;  // the poster frame's pixels
  std::string thumbnailFilePath;
  uint64_t medialength = 0;  // whole seconds
  std::string pageName;
};

struct QVUploadFilesRequest final : QVUploadRequest {
  std::vector<std::string> fileArray;
};
