// The messages that are their type alone (2 bytes): video bind (13) and the
// peer-to-peer connect request and response (17, 18).
#pragma once

#include <cstdint>

#include "transport/media/QvPduFormat.h"
#include "transport/session/QvByteBuffer.h"

template <uint16_t Type>
class CQvTypeOnlyPdu {
 public:
  static void StreamTo(QvByteBuffer& buffer) { buffer.WriteUInt16(Type); }
  // Reads the type.
  bool StreamFrom(QvByteBuffer& buffer) { return QvPduReader(buffer).U16(&m_nType).ok(); }

  uint16_t m_nType = 0;
};

using CQvVideoBindPdu = CQvTypeOnlyPdu<kQvPduVideoBind>;
using CQvP2PConnectRequestPdu = CQvTypeOnlyPdu<kQvPduP2PConnectRequest>;
using CQvP2PConnectResponsePdu = CQvTypeOnlyPdu<kQvPduP2PConnectResponse>;
