// The parts whose windows have not landed yet, as the application manager
// sees them meanwhile: what the user asks of them is logged. Main thread.
#pragma once

#include "QVAppNeighbours.h"
#include "QvTracerClient.h"
#include "clip/QVImageUploadWindow.h"
#include "record/QVVideoUploadWindow.h"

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

// The upload window of a screen recording's movie.
class QVNoVideoUploadWindow final : public QVVideoUploadWindow {
 public:
  static std::unique_ptr<QVVideoUploadWindow> initWithVideo(const std::string&, bool) {
    return std::make_unique<QVNoVideoUploadWindow>();
  }
  void setSaveToLocal(bool) override {}
  void setUploadvideoFile(const std::string&) override {}
  void show() override { QV_LOG_INFO("movie upload window: not built yet"); }
  bool isVisible() const override { return false; }
  void bringToFront() override {}
};
