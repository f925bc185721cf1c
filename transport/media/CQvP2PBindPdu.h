// Peer-to-peer bind (type 15): the sender's local and public addresses as
// address-and-port texts ("192.0.2.1:5000").
#pragma once

#include <cstdint>
#include <string>

#include "transport/session/QvByteBuffer.h"

class CQvP2PBindPdu {
 public:
  static void StreamTo(QvByteBuffer& buffer, const std::string& local_address, const std::string& public_address);
  bool StreamFrom(QvByteBuffer& buffer);

  uint16_t m_nType = 0;
  std::string m_strLocalAddress;
  std::string m_strPublicAddress;
};
