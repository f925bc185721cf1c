// Hands the network runtime's own log lines (errors and above, as the
// transport manager registers it) to the tracing client.
//
// Threading: OnLogMessage may be called from any thread.
#pragma once

#include <string>

#include "transport/net/QvLogSink.h"

class CQvLogStream : public QvLogSink {
 public:
  void OnLogMessage(const std::string& line) override;
};
