// The parts whose windows have not landed yet, as the application manager
// sees them meanwhile: nothing is captured; what the user asks of them is
// logged. Main thread.
#pragma once

#include "QVAppNeighbours.h"
#include "QvTracerClient.h"

class QVNoScreenCapture final : public QVScreenCapture {
 public:
  void startCapture() override { QV_LOG_INFO("screen clip: not built yet"); }
  void startRecordScreen() override { QV_LOG_INFO("screen recording: not built yet"); }
  void reset() override {}
  void showUploadWindowsToFront() override {}
};
