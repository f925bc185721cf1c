// The bitrate control as its bandwidth estimator sees it. The estimator holds
// a reference on it and never calls it while holding its own lock.
#pragma once

#include <cstdint>

#include "transport/qos/CQvReferenceControl.h"

class IMonitorSink;

class IBandwidthEvaluatorSink : public CQvReferenceControl {
 public:
  // A new state and bandwidth (bytes per second) with the figures it came with.
  virtual int OnAdjustment(uint16_t state, uint32_t bandwidth, uint32_t jitter, float loss, uint32_t rtt,
                           uint32_t recv_rate) = 0;
  // The estimator to report to (null: none); unless "keep_own_rate" the
  // bitrate becomes "bitrate".
  virtual void OpenEvaluator(IMonitorSink* evaluator, bool keep_own_rate, uint32_t bitrate) = 0;
  virtual int SetOption(uint32_t option, void* value) = 0;
  virtual int GetOption(uint32_t option, void* value) = 0;
};
