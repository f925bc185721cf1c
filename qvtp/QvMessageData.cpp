/*
 * Fills the message's owned copies: a null source leaves any earlier copy in place, and a non-null
 * one replaces it once the new copy has been built.
 */
#include "QvMessageData.h"

void QvMessageData::CopyTpConfig(LPQV_TPCONFERENCECONFIG config) {
  if (config) m_pTpConfig = std::make_unique<QV_TPCONFERENCECONFIG>(*config);
}

void QvMessageData::CopyTpProxy(LPQV_TPNETWORKPROXY proxy) {
  if (proxy) m_pTpProxy = std::make_unique<QV_TPNETWORKPROXY>(*proxy);
}

void QvMessageData::CopyBuffer(const QvByteBuffer* buffer) {
  if (!buffer) return;
  m_pBuffer = std::make_unique<QvByteBuffer>(buffer->Data(), buffer->Length());
}

void QvMessageData::SetQosAdjustment(const QvQosAdjustment& adjustment) {
  m_pQosAdjustment = std::make_unique<QvQosAdjustment>(adjustment);
}
