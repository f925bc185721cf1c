// QoS report (type 11, 21 bytes): the figures of a receiving transport's
// feedback generator, sent to the sender of the media, whose QoS engine
// evaluates them.
#pragma once

#include <cstdint>

#include "transport/session/QvByteBuffer.h"

class CQosControlParamPdu {
 public:
  static constexpr size_t kLength = 21;

  // loss: in thousandths.
  static void StreamTo(QvByteBuffer& buffer, uint32_t jitter, uint16_t loss, uint32_t latest_tick,
                       uint32_t hold_tick, uint32_t receive_rate);
  // Fails, reading nothing, on a cut message or one of another type.
  bool StreamFrom(QvByteBuffer& buffer);

  uint32_t m_nJitter = 0;
  uint16_t m_nLoss = 0;
  uint32_t m_nLatestTick = 0;
  uint32_t m_nHoldTick = 0;
  uint32_t m_nReceiveRate = 0;
};
