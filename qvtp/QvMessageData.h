// The payload of every message between a caller, the transport manager's
// network thread and a transport's callback thread: a sub-type and copies of
// whatever the request or event carries. The copies belong to the message.
//
// Threading: built on one thread, handed over whole by posting, read on the
// receiving thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "QvByteBuffer.h"
#include "QvTransportRecords.h"
#include "net/QvThread.h"

class CKoTransport;
class IFilter;

// The six values of a QoS adjustment, in IFilter::OnAdjustment's order.
struct QvQosAdjustment {
  uint32_t state;  // a 16-bit value
  uint32_t bandwidth;
  uint32_t jitter;
  float loss;
  uint32_t rtt;
  uint32_t bitrate;
};

class QvMessageData : public QvMessagePayload {
 public:
  QvMessageData() = default;
  QvMessageData(uint8_t subType, CKoTransport* transport) : m_nSubType(subType), m_pTransport(transport) {}

  // Each copies its source when the pointer is not null.
  void CopyTpConfig(LPQV_TPCONFERENCECONFIG config);
  void CopyTpProxy(LPQV_TPNETWORKPROXY proxy);
  void SetFilterFunc(IFilter* filter) { m_pFilter = filter; }
  // Replaces any earlier copy with the source's unread bytes.
  void CopyBuffer(const QvByteBuffer* buffer);
  void SetQosAdjustment(const QvQosAdjustment& adjustment);

  uint8_t m_nSubType = 0;
  CKoTransport* m_pTransport = nullptr;
  std::unique_ptr<QV_TPCONFERENCECONFIG> m_pTpConfig;
  std::unique_ptr<QV_TPNETWORKPROXY> m_pTpProxy;
  IFilter* m_pFilter = nullptr;  // not owned
  std::unique_ptr<QvByteBuffer> m_pBuffer;
  std::unique_ptr<QvQosAdjustment> m_pQosAdjustment;
  uint32_t m_nValue1 = 0;
  uint32_t m_nValue2 = 0;
  std::string m_strText;
};
