// A session transport for tests of the QoS engine: its filter face answers
// session type 2, drops nothing and records the allocation the engine gives
// it; what it sends goes to "send" when set.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "transport/qos/CQoSTransport.h"
#include "transport/qos/CQvMonitor.h"
#include "transport/qos/CQvQoSControlMgr.h"
#include "transport/qos/IMonitor.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"

namespace qvtest {

class QosTestTransport : public CQoSTransport {
 public:
  // kind: the connection kind it reports (option 107); sharing_key: its
  // sharing group.
  QosTestTransport(uint32_t kind, std::string sharing_key) : kind_(kind), sharing_key_(std::move(sharing_key)) {}

  int SendData(QvByteBuffer& data) override {
    if (send) send(std::string(data.Data(), data.Length()));
    return static_cast<int>(data.Length());
  }
  int GetOption(uint32_t id, void* value, std::string& text) override {
    if (id == kQosOptConnectionKind) *static_cast<uint32_t*>(value) = kind_;
    if (id == kQosOptSharingKey) text = sharing_key_;
    return kQosOk;
  }
  int SetOption(uint32_t, void*) override { return kQosFailure; }
  int Filter(IQvByteBuffer*, uint32_t, int8_t& drop, uint32_t) override {
    drop = 0;
    return 0;
  }
  void OnAdjustment(uint16_t, uint32_t bandwidth, uint32_t, float, uint32_t, uint32_t) override {
    allocation = bandwidth;
  }
  int QueryRequire(uint8_t, void*) override { return 0; }
  uint8_t GetDropFlag(int8_t) override { return 0; }
  uint8_t GetSessionType() override { return 2; }

  void* Handle() const { return m_qos_handle; }
  // One tick of its monitor's probe timer, which the test drives.
  void TickProbe() {
    IMonitor* monitor = nullptr;
    if (m_qos_handle && CQvQoSControlMgr::Instance()->GetOption(m_qos_handle, kQosOptMonitor, &monitor) == kQosOk)
      static_cast<CQvMonitor*>(monitor)->OnTimer(nullptr);
  }

  std::function<void(std::string)> send;
  std::atomic<uint32_t> allocation{0};

 private:
  uint32_t kind_;
  std::string sharing_key_;
};

}  // namespace qvtest
