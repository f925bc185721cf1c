// Network QoS (type 21, 18 bytes): built by the client from a received QoS
// report and handed to the application as RTCP data.
#pragma once

#include <cstdint>

#include "transport/session/QvByteBuffer.h"

class CQvNetworkQosPdu {
 public:
  virtual ~CQvNetworkQosPdu() = default;

  // loss: in thousandths; rtt: as the QoS engine computed it.
  static void StreamTo(QvByteBuffer& buffer, uint32_t jitter, uint32_t loss, uint32_t rtt, uint32_t receive_rate);
  bool StreamFrom(QvByteBuffer& buffer);

  uint16_t m_nType = 0;
  uint32_t m_nJitter = 0;
  uint32_t m_nLoss = 0;
  uint32_t m_nRtt = 0;
  uint32_t m_nReceiveRate = 0;
};
