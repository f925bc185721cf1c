/*
 * Turns QoS messages into bytes and back: the base class handles the shared header and each kind
 * adds only its body. Decode checks the length and then the type before it consumes anything, so
 * the body readers can ignore the results of their reads. Encode and a successful Decode set the
 * is-OK mark that GetType depends on, and a failed Decode clears it. The kinds with a single value
 * share one template, while the probe reads and writes its own body.
 */
#include "transport/qos/QoSPdu.h"

#include "base/QvTracerClient.h"
#include "transport/session/QvByteBuffer.h"

namespace {
// The type check that failed, for the log.
const char* TypeCheckText(uint8_t type) {
  switch (type) {
    case QoS_LOST_REQ:
      return "GetType() == QoS_LOST_REQ";
    case QoS_SNAPSHOT:
      return "GetType() == QoS_SNAPSHOT";
    case QoS_NET_TYPE_NOTIFY:
      return "GetType() == QoS_NET_TYPE_NOTIFY";
    case QoS_WIFI_ENG:
      return "GetType() == QoS_WIFI_ENG";
    case QoS_NETWORK_PROBE:
      return "GetType() == QoS_NETWORK_PROBE";
    default:
      return "GetType() == m_nType";
  }
}
}  // namespace

bool CQoSPduBase::Decode(QvByteBuffer& buffer) {
  m_bIsOK = false;
  if (buffer.Length() < WireLength()) {
    QV_LOG_ERROR("QoS message of type %u cut: %zu of %u bytes", m_nType, buffer.Length(), WireLength());
    return false;
  }
  // Checked before anything is read, so that the body keeps its values.
  if (PeekType(buffer) != m_nType) {
    QV_LOG_ERROR("%s", TypeCheckText(m_nType));
    return false;
  }
  uint8_t type = 0;
  buffer.ReadUInt8(&type);
  buffer.ReadUInt32(&m_nReserve);
  DecodeBody(buffer);
  m_bIsOK = true;
  return true;
}

bool CQoSPduBase::Encode(QvByteBuffer& buffer) {
  buffer.WriteUInt8(m_nType);
  buffer.WriteUInt32(0);
  EncodeBody(buffer);
  m_bIsOK = true;
  return true;
}

uint8_t CQoSPduBase::GetType() const {
  if (!m_bIsOK) {
    QV_LOG_ERROR("m_bIsOK");
    return 0;
  }
  return m_nType;
}

uint8_t CQoSPduBase::PeekType(QvByteBuffer& buffer) {
  uint8_t type = 0;
  // 0 is not a QoSPduType value, so an empty buffer matches none of the kinds.
  return buffer.PeekUInt8(&type, 0) ? type : 0;
}

template <uint8_t Type, typename Value>
void CQoSValuePdu<Type, Value>::DecodeBody(QvByteBuffer& buffer) {
  if constexpr (sizeof(Value) == 1) {
    uint8_t value = 0;
    buffer.ReadUInt8(&value);
    // For the int8_t kind this restores the sign: a byte of 0xFF becomes -1.
    m_value = static_cast<Value>(value);
  } else {
    uint16_t value = 0;
    buffer.ReadUInt16(&value);
    m_value = static_cast<Value>(value);
  }
}

template <uint8_t Type, typename Value>
void CQoSValuePdu<Type, Value>::EncodeBody(QvByteBuffer& buffer) const {
  if constexpr (sizeof(Value) == 1) {
    buffer.WriteUInt8(static_cast<uint8_t>(m_value));
  } else {
    buffer.WriteUInt16(static_cast<uint16_t>(m_value));
  }
}

// The header only declares the two body methods, so each combination it uses needs an instance
// here; a new kind without one fails to link.
template class CQoSValuePdu<QoS_LOST_REQ, uint16_t>;
template class CQoSValuePdu<QoS_SNAPSHOT, int8_t>;
template class CQoSValuePdu<QoS_NET_TYPE_NOTIFY, uint8_t>;
template class CQoSValuePdu<QoS_WIFI_ENG, uint8_t>;

void CQoSNetworkProbe::DecodeBody(QvByteBuffer& buffer) {
  uint32_t received = 0, rate = 0;
  buffer.ReadUInt8(&m_nProbePacketType);
  buffer.ReadUInt8(&m_nResponse);
  buffer.ReadUInt16(&m_nSequence);
  buffer.ReadUInt32(&received);
  buffer.ReadUInt32(&rate);
  // The counters travel as unsigned integers; ffffffff turns back into the -1 of a counter that
  // was not filled.
  m_nReceivedPacketNum = static_cast<int32_t>(received);
  m_nReceiveRate = static_cast<int32_t>(rate);
}

void CQoSNetworkProbe::EncodeBody(QvByteBuffer& buffer) const {
  buffer.WriteUInt8(m_nProbePacketType);
  buffer.WriteUInt8(m_nResponse);
  buffer.WriteUInt16(m_nSequence);
  buffer.WriteUInt32(static_cast<uint32_t>(m_nReceivedPacketNum));
  buffer.WriteUInt32(static_cast<uint32_t>(m_nReceiveRate));
}
