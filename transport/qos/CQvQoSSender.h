// A service of the QoS engine (the handle that the control manager gives
// out): the service's entry to the send path, its sharing key, and the
// network-type and WiFi-level notices it hands to its feedback sink.
//
// Threading: called under the control manager's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "transport/qos/IDataForward.h"

class IQoSFeedbackSink;
class IQoSTransport;

class CQvQoSSender : public IDataForward {
 public:
  // QOS_NET_TYPE: WiFi is 1.
  static constexpr uint32_t kWiFiNet = 1;

  // Owns "forward"; reads the sharing key and flag from "transport" (options
  // 105 and 107). "transport" and "sink" must outlive the sender.
  CQvQoSSender(std::unique_ptr<IDataForwardEx> forward, IQoSTransport* transport, IQoSFeedbackSink* sink);

  int ForwardData(QvByteBuffer& buffer, uint32_t tick) override;
  int SetOption(uint32_t option, void* value) override;
  int GetOption(uint32_t option, void* value) override;
  int Pause();
  int UnPause();
  int CreateSnapshot(bool notify);
  int RecoverLatestSnapshot(bool notify);

  void GetKeyInfo(std::string& key, bool& flag) const;
  int SetNetType(uint32_t type);
  int SetWiFiEng(uint8_t level);

 private:
  // The data forward; null (logged) when there is none.
  IDataForwardEx* Forward() const;
  // Hands a notice to the feedback sink without sending it (flag 1).
  int HandOver(uint32_t option, void* value);

  std::unique_ptr<IDataForwardEx> m_pDataForward;
  IQoSTransport* m_pTransport;
  IQoSFeedbackSink* m_pQoSFeedbackSink;
  std::string m_strKey;
  bool m_bSharing = false;
  uint32_t m_NetType = 0;
  uint8_t m_WiFiLevel = 0;
};
