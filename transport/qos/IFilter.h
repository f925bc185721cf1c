// The filter through which the QoS engine and a session transport talk to the
// caller's media code: the caller's filter given to JoinSession, and the
// filter face of every session transport.
//
// Threading: a session transport calls the caller's filter on its callback
// thread only, under the transport's lock.
#pragma once

#include <cstdint>

class IQvByteBuffer;

class IFilter {
 public:
  // Sets drop to what the filter decided about buffer.
  virtual int Filter(IQvByteBuffer* buffer, uint32_t level, int8_t& drop, uint32_t tick) = 0;
  // The engine's new sending state: state, bandwidth, jitter, loss, round-trip time, bit rate.
  virtual void OnAdjustment(uint16_t state, uint32_t bandwidth, uint32_t jitter, float loss, uint32_t rtt,
                            uint32_t bitrate) = 0;
  // Jitter, loss rate and receive rate of the incoming media; ignored unless overridden.
  virtual void OnRecvStatus(uint32_t /*jitter*/, float /*lossRate*/, uint32_t /*recvRate*/) {}
  // Writes the requirement of kind (0 or 1) to *out as a uint32_t.
  virtual int QueryRequire(uint8_t kind, void* out) = 0;
  // Answers the drop flag; flag is handed on to the caller's filter.
  virtual uint8_t GetDropFlag(int8_t flag) = 0;
  // The session type byte (1 to 6).
  virtual uint8_t GetSessionType() = 0;
  virtual ~IFilter() = default;
};
