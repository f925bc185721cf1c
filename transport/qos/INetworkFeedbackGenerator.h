// The receiving end of a monitored media stream: measures the packets as they
// arrive and says when a QoS report to the far end is due.
#pragma once

#include <cstdint>
#include <string>

class QvByteBuffer;

class INetworkFeedbackGenerator {
 public:
  // MONITOR_RESULT of OnReceive.
  enum : int {
    kNothing = 0,
    kReportDue = 1,
    kUnreadable = 2,  // the packet could not be read or a reader is missing
    kHookFailed = 3,
    kEngineOwn = 4,  // probe control or padding: not media
  };

  virtual ~INetworkFeedbackGenerator() = default;
  // The jitter (at most 0xFFFF), with bit 16 set once after each new loss rate.
  virtual uint32_t GetJitter() = 0;
  virtual float GetLossRate() = 0;
  virtual uint32_t GetLatestTick() = 0;
  virtual uint32_t GetHoldTick() = 0;
  virtual uint32_t GetReceiveRate() = 0;
  // Measures one received packet; the flag byte may be written back into it.
  virtual int OnReceive(QvByteBuffer& buffer, uint32_t tick) = 0;
  virtual void SetID(const std::string& id) = 0;
  virtual void SetConfID(uint32_t id) = 0;
};
