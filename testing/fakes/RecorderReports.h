// A screen recorder's delegate for tests: the ready and start reports call
// their hooks when set, the finish keeps its error code, the rest is ignored.
#pragma once

#include <functional>
#include <optional>

#include "app/record/QVCaptureScreenSession.h"

namespace qvtest {

struct RecorderReports final : QVCaptureScreenSessionDelegate {
  std::function<void()> onReady, onStart;
  std::optional<uint32_t> finished;
  void captureScreenSessionDidReadyToRecordingToPath(QVCaptureScreenSession&, const std::string&) override {
    if (onReady) onReady();
  }
  void captureScreenSessionDidStartRecordingToPath(QVCaptureScreenSession&, const std::string&) override {
    if (onStart) onStart();
  }
  void captureScreenSessionDidPauseRecordingToPath(QVCaptureScreenSession&, const std::string&) override {}
  void captureScreenSessionDidResumeRecordingToPath(QVCaptureScreenSession&, const std::string&) override {}
  void captureScreenSessionDidFinishRecordingToPath(QVCaptureScreenSession&, const std::string&,
                                                    uint32_t error) override {
    finished = error;
  }
  void captureScreenSessionRuntimeErrorDidOccur(QVCaptureScreenSession&, const std::string&) override {}
  void captureScreenSessionStartWriteError(QVCaptureScreenSession&, const QVRecordingStartError&) override {}
};

}  // namespace qvtest
