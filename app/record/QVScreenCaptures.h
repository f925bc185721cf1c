// The application's screen capture: clips by the clip manager, recordings by
// the recording manager; a reset ends both. Main thread.
#pragma once

#include "app/clip/QVScreenClips.h"
#include "app/record/QVRecordScreenManager.h"
#include "app/record/QVScreenCapture.h"

class QVScreenCaptures final : public QVScreenCapture {
 public:
  // Both must outlive this object.
  QVScreenCaptures(QVScreenClips& clips, QVRecordScreenManager& recordings)
      : clips_(clips), recordings_(recordings) {}

  void startCapture() override { clips_.startCapture(); }
  void startRecordScreen() override { recordings_.startRecordScreen(); }
  void reset() override {
    clips_.reset();
    recordings_.reset();
  }
  void showUploadWindowsToFront() override {
    clips_.showUploadWindowsToFront();
    recordings_.showUploadWindowToFront();
  }

 private:
  QVScreenClips& clips_;
  QVRecordScreenManager& recordings_;
};
