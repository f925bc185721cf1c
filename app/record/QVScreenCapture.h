// What the application manager uses of screen clips and recordings, which
// record/ builds; tests give fakes. Main thread.
#pragma once

// The screen-clip and the screen-recording manager.
class QVScreenCapture {
 public:
  virtual ~QVScreenCapture() = default;
  virtual void startCapture() = 0;
  virtual void startRecordScreen() = 0;
  // Ends any clip or recording in progress and closes their windows.
  virtual void reset() = 0;
  virtual void showUploadWindowsToFront() = 0;
};
