// What a clip needs of the upload window: shown on a new picture, reused by
// later clips, brought to the front on request. The file transfer part
// builds the window; tests give a fake. Main thread.
#pragma once

#include <QImage>
#include <functional>
#include <memory>

class QVImageUploadWindow {
 public:
  virtual ~QVImageUploadWindow() = default;
  // Replaces the picture and shows the window on its preview page.
  virtual void setUploadImage(const QImage& image) = 0;
  // Centres, shows and floats the window.
  virtual void show() = 0;
  virtual bool isVisible() const = 0;
  // Brings the window to the front and makes it key.
  virtual void bringToFront() = 0;
};

// Makes the upload window of a first picture (not yet shown).
using QVImageUploadWindowFactory = std::function<std::unique_ptr<QVImageUploadWindow>(const QImage&)>;
