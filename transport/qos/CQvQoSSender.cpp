/*
 * Stands between the control manager and the data forward of one service: calls meant for the
 * forward are passed on unchanged, or logged and answered with kQosFailure when there is none. The
 * sharing key and flag are read from the transport once, at construction, and a later change of
 * transport does not refresh them. Network type and WiFi level have two ways in: SetOption first
 * hands a notice to the feedback sink, while SetNetType and SetWiFiEng go straight to the forward
 * and skip a value already set.
 */
#include "transport/qos/CQvQoSSender.h"

#include "base/QvTracerClient.h"
#include "transport/qos/IQoSFeedbackSink.h"
#include "transport/qos/IQoSTransport.h"
#include "transport/qos/QoSPdu.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"

namespace {
constexpr size_t kNoticeSize = 16;
}  // namespace

CQvQoSSender::CQvQoSSender(std::unique_ptr<IDataForwardEx> forward, IQoSTransport* transport,
                           IQoSFeedbackSink* sink)
    : m_pDataForward(std::move(forward)), m_pTransport(transport), m_pQoSFeedbackSink(sink) {
  if (!m_pTransport) {
    QV_LOG_ERROR("m_pTransport");
    return;
  }
  uint32_t kind = 0;
  std::string unused;
  m_pTransport->GetOption(kQosOptConnectionKind, &kind, unused);
  // Only the lowest bit counts: kind 1 sets the flag, kind 2 does not.
  m_bSharing = kind & 1;
  m_pTransport->GetOption(kQosOptSharingKey, nullptr, m_strKey);
}

IDataForwardEx* CQvQoSSender::Forward() const {
  if (!m_pDataForward) QV_LOG_ERROR("m_pDataForward");
  return m_pDataForward.get();
}

int CQvQoSSender::ForwardData(QvByteBuffer& buffer, uint32_t tick) {
  IDataForwardEx* forward = Forward();
  return forward ? forward->ForwardData(buffer, tick) : kQosFailure;
}

int CQvQoSSender::Pause() {
  IDataForwardEx* forward = Forward();
  return forward ? forward->Pause() : kQosFailure;
}

int CQvQoSSender::UnPause() {
  IDataForwardEx* forward = Forward();
  return forward ? forward->UnPause() : kQosFailure;
}

int CQvQoSSender::CreateSnapshot(bool notify) {
  IDataForwardEx* forward = Forward();
  return forward ? forward->CreateSnapshot(notify) : kQosFailure;
}

int CQvQoSSender::RecoverLatestSnapshot(bool notify) {
  IDataForwardEx* forward = Forward();
  return forward ? forward->RecoverLatestSnapshot(notify) : kQosFailure;
}

int CQvQoSSender::HandOver(uint32_t option, void* value) {
  if (!m_pQoSFeedbackSink) {
    QV_LOG_ERROR("m_pQoSFeedbackSink");
    return kQosFailure;
  }
  // Reads a single byte, whichever of the two options it is. If the encoding fails, no notice goes
  // out, but the answer is still kQosOk, so SetOption goes on to the forward.
  const uint8_t byte = *static_cast<uint8_t*>(value);
  QvByteBuffer buffer(kNoticeSize);
  const bool encoded = option == kQosOptWiFiLevel ? CQoSWIFIEng(byte).Encode(buffer)
                                                  : CQoSNetTypeNotify(byte).Encode(buffer);
  if (encoded) m_pQoSFeedbackSink->OnFeedback(buffer, 1);
  return kQosOk;
}

int CQvQoSSender::SetOption(uint32_t option, void* value) {
  if (!Forward()) return kQosFailure;
  if (!value) {
    QV_LOG_ERROR("optVal");
    return kQosFailure;
  }
  if (option == kQosOptNetType || option == kQosOptWiFiLevel) {
    const int handed = HandOver(option, value);
    if (handed != kQosOk) return handed;
  }
  // The value is the transport pointer itself, not its address. The forward is told as well.
  if (option == kQosOptTransport) m_pTransport = static_cast<IQoSTransport*>(value);
  return m_pDataForward->SetOption(option, value);
}

int CQvQoSSender::GetOption(uint32_t option, void* value) {
  // Answered from the sender's own pointer, so it works without a forward too.
  if (option == kQosOptTransport) {
    if (!value) return kQosBadArgument;
    *static_cast<IQoSTransport**>(value) = m_pTransport;
    return kQosOk;
  }
  if (!Forward()) return kQosFailure;
  return m_pDataForward->GetOption(option, value);
}

void CQvQoSSender::GetKeyInfo(std::string& key, bool& flag) const {
  key = m_strKey;
  flag = m_bSharing;
}

int CQvQoSSender::SetNetType(uint32_t type) {
  if (!Forward()) return kQosFailure;
  if (type == m_NetType) return kQosOk;
  m_NetType = type;
  return m_pDataForward->SetOption(kQosOptNetType, &m_NetType);
}

int CQvQoSSender::SetWiFiEng(uint8_t level) {
  // Needs an earlier SetNetType(kWiFiNet); a type given through SetOption does not change
  // m_NetType.
  if (m_NetType != kWiFiNet) {
    QV_LOG_ERROR("m_NetType == CQvQoSControlMgr::WIFI_NET");
    return kQosFailure;
  }
  if (!Forward()) return kQosFailure;
  if (level == m_WiFiLevel) return kQosOk;
  m_WiFiLevel = level;
  return m_pDataForward->SetOption(kQosOptWiFiLevel, &m_WiFiLevel);
}
