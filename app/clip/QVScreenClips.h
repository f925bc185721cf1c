// The clip half of the application's screen capture, which the recording
// half joins into the shell's whole (QVScreenCaptures). Main thread.
#pragma once

class QVScreenClips {
 public:
  virtual ~QVScreenClips() = default;
  virtual void startCapture() = 0;
  // Ends any clip in progress and closes its windows.
  virtual void reset() = 0;
  virtual void showUploadWindowsToFront() = 0;
};
