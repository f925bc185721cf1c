// The network monitor of one session transport as its bandwidth estimator
// and the QoS control manager see it.
#pragma once

#include <cstdint>

#include "transport/qos/IDataForward.h"

class IQoSFeedbackSink;

class IMonitor : public IDataForward {
 public:
  // The smoothed round-trip time in milliseconds.
  virtual uint32_t GetRTT() = 0;
  // Evaluates one QoS report of the far end.
  virtual void NotifyFeedback(uint32_t jitter, float loss_rate, uint32_t recv_rate, uint32_t latest_tick,
                              uint32_t hold_tick) = 0;
  // The state the estimator adjusted to last.
  virtual void UpdateStat(uint16_t state) = 0;
  // Moves the process-wide smoothing factors (reset: back towards their start).
  virtual void UpdateGene(bool reset) = 0;
  virtual bool isUDPMode() = 0;
  // True until the monitor has registered with its estimator.
  virtual bool isPending() = 0;
  virtual IQoSFeedbackSink* GetFeedbackSink() = 0;
  virtual int RequireLost(uint16_t sequence) = 0;
};
