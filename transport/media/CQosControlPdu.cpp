/*
 * Wraps an opaque payload in a typed, length-prefixed message and unwraps it again.
 */
#include "transport/media/CQosControlPdu.h"

#include "transport/media/QvPduFormat.h"
#include "transport/session/QvByteBuffer.h"

CQosControlPdu::CQosControlPdu(const QvByteBuffer& payload) : m_payload(payload.Data(), payload.Length()) {}

bool CQosControlPdu::Encode(QvByteBuffer& buffer) const {
  if (m_payload.size() > kQvPduMaxField) return false;
  buffer.WriteUInt16(m_nType);
  buffer.WriteUInt8(0);
  WritePduBytes(buffer, m_payload.data(), m_payload.size());
  return true;
}

bool CQosControlPdu::Decode(QvByteBuffer& buffer) {
  uint8_t flag = 0;
  // The type read is stored, not checked, so a message of another type also decodes when its
  // layout fits.
  return QvPduReader(buffer).U16(&m_nType).U8(&flag).Text(&m_payload).ok();
}
