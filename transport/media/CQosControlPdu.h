// The QoS control message (media-server message type 12) that carries one QoS
// engine message (QoSPdu.h) inside the media stream: type, a flag byte
// (written 0, ignored on reading), a 16-bit payload length and the payload.
#pragma once

#include <cstdint>
#include <string>

#include "transport/media/QvPduFormat.h"

class CQosControlPdu {
 public:

  CQosControlPdu() = default;
  // Takes all unread bytes of "payload" (not consumed) as the payload.
  explicit CQosControlPdu(const QvByteBuffer& payload);

  // Appends the message; fails, writing nothing, when the payload is longer
  // than the length field holds.
  bool Encode(QvByteBuffer& buffer) const;
  // Reads type, flag, length and payload; fails when the buffer is cut.
  bool Decode(QvByteBuffer& buffer);

  uint16_t m_nType = kQvPduQosControl;
  std::string m_payload;
};
