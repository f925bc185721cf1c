// Peer-to-peer bind response (type 16): the peers' address entries, then the
// self flag (non-zero: start the peer-to-peer connect at once).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport/session/QvByteBuffer.h"

// One peer: three texts, the addresses as address-and-port texts.
class CQvAddressInfo {
 public:
  void Encode(QvByteBuffer& buffer) const;
  // False when any of the three texts cannot be read.
  bool Decode(QvByteBuffer& buffer);

  std::string m_strFirst;  // carried, not interpreted
  std::string m_strLocalAddress;
  std::string m_strPublicAddress;
};

class CQvP2PBindResponsePdu {
 public:
  // At most 65,535 entries are written.
  static void StreamTo(QvByteBuffer& buffer, const std::vector<CQvAddressInfo>& entries, uint8_t self_flag);
  // True when the count, every entry and the self flag could be read.
  bool StreamFrom(QvByteBuffer& buffer);

  uint16_t m_nType = 0;
  std::vector<CQvAddressInfo> m_entries;
  uint8_t m_nSelfFlag = 0;
};
