// The bandwidth estimator as its monitors see it. Monitors hold a reference
// on it; a monitor never calls it while holding its own lock.
#pragma once

#include <cstdint>

#include "transport/qos/CQvReferenceControl.h"

class IMonitor;

class INetworkProberSink {
 public:
  // The outcome of a bandwidth probe cycle (a: measured rate or status,
  // b: resulting bandwidth or -1).
  virtual int OnRecvProbeResult(int a, int b, float loss) = 0;

 protected:
  ~INetworkProberSink() = default;
};

class IMonitorSink : public CQvReferenceControl, public INetworkProberSink {
 public:
  virtual int OnNetworkAdjustment(uint16_t state, uint32_t jitter, float smoothed_loss, float loss, uint32_t rtt,
                                  uint32_t recv_rate, IMonitor* monitor) = 0;
  virtual int Register(IMonitor* monitor) = 0;
  virtual int Unregister(IMonitor* monitor) = 0;
  virtual int SetOption(uint32_t option, void* value) = 0;
  virtual int GetOption(uint32_t option, void* value) = 0;
  virtual int CreateSnapshot(bool notify) = 0;
  virtual int RecoverLatestSnapshot(bool notify) = 0;
};
