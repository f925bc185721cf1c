// What a finished recording needs of the upload window: made on the first
// movie, reused by later ones, brought to the front on request. The file
// transfer part builds the window; tests give a fake. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

class QVVideoUploadWindow {
 public:
  virtual ~QVVideoUploadWindow() = default;
  virtual void setSaveToLocal(bool saveToLocal) = 0;
  virtual void setUploadvideoFile(const std::string& path) = 0;
  virtual void show() = 0;
  virtual bool isVisible() const = 0;
  virtual void bringToFront() = 0;
};

// initWithVideo:saveTolocal: — the window of a first movie (not yet shown).
using QVVideoUploadWindowFactory =
    std::function<std::unique_ptr<QVVideoUploadWindow>(const std::string& path, bool saveToLocal)>;
