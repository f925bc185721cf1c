// The bandwidth probe of a network monitor (its option 37): negotiating and
// running a probe cycle, and counting its own sending while another monitor
// of its estimator probes.
#pragma once

#include <cstdint>

class CQoSNetworkProbe;
class INetworkProberSink;

class INetworkProber {
 public:
  // mode 0: "target" is added to the current bandwidth and the other
  // monitors' sending counts; mode 1: "target" is the rate to reach. A
  // negative target answers 10008; the two last arguments are not used.
  virtual int StartNetworkProbe(int mode, int target, int, int) = 0;
  // An acknowledgement or result from the far end.
  virtual int OnReceiveProbeControlPacket(const CQoSNetworkProbe& probe) = 0;
  // Told the cycle's outcome once, then forgotten; null answers 10001.
  virtual int SetNetworkProberSink(INetworkProberSink* sink) = 0;
  // mode 1 send, 2 receive, 3 both.
  virtual int EnterProbeMode(int mode) = 0;
  virtual int LeaveProbeMode(int mode) = 0;
  // Rates in bytes per second since the probe mode was entered.
  virtual int GetCurrentDataSendRate(uint32_t& rate, uint32_t& count) = 0;
  virtual int GetCurrentDataReceiveRate(uint32_t& rate, uint32_t& count) = 0;

 protected:
  ~INetworkProber() = default;
};
