// Joins a session transport to the QoS engine: the requirement values and drop
// flag that the transport's filter face answers with, and the feedback that
// the engine sends to the peer. Until a transport registers with the engine
// (media sessions only) the values keep their defaults and nothing reaches
// the engine.
//
// Threading: the stored values are written and read on the transport
// manager's network thread only; answers from the caller's filter reach them
// by message (QueryRequireReturn_i, GetDropFlagReturn_i).
#pragma once

#include <cstdint>
#include <string>

#include "transport/qos/IFilter.h"
#include "transport/qos/IQoSFeedbackSink.h"
#include "transport/qos/IQoSTransport.h"

class INetworkFeedbackGenerator;

class CQoSTransport : public IQoSFeedbackSink, public IQoSTransport, public IFilter {
 public:
  // The requirement that both kinds answer until the caller's filter tells otherwise.
  static constexpr uint32_t kDefaultRequire = 8192;

  ~CQoSTransport() override;

  // Registers a service with the QoS engine for the caller's "filter" (kind:
  // its priority; value: the conference id; value2: the session kind) and
  // gives it the packet functions. Nothing when registered already.
  void InitQosControl(IFilter* filter, uint8_t kind, uint32_t value, uint32_t value2);
  // Destroys the feedback generator and unregisters the service.
  void UninitQosControl();
  // Makes the feedback generator that measures received media.
  void CreateQosGenerator(uint32_t id, const std::string& name, bool flag);

  // A received media packet, measured by the feedback generator (which may
  // write its flag byte back: "packet" must own its bytes); when a report is
  // due, a QoS report goes to the peer and 1 is answered, else the
  // generator's answer (0 without generator).
  int OnRecvAppData(QvByteBuffer& packet);
  // The peer's QoS report: handed to the engine, and the network QoS
  // message for the application written to "out".
  void OnRecvQosRept(QvByteBuffer& in, QvByteBuffer& out);
  // The peer's QoS control message: its QoS message goes to the engine.
  void OnRecvQosControlPdu(QvByteBuffer& in);

  // Wraps flag-0 feedback in a QoS control message and sends it to the peer.
  void OnFeedback(QvByteBuffer& feedback, uint32_t flag) override;

  // The packet functions the engine reads and stamps media packets with
  // (video and audio RTP, types 8 and 10): sequence at offset 2, tick at 4,
  // flag at 8, counted from the read position, nothing consumed. Answer 0
  // done, 1 too short, 10001 another type; a tick peeked in a packet of
  // another type answers 0 and leaves "tick" alone.
  static int s_funPeekTick(QvByteBuffer& buffer, uint32_t& tick);
  static int s_funPeekSequ(QvByteBuffer& buffer, uint16_t& sequence);
  static int s_funPeekFlag(QvByteBuffer& buffer, uint8_t& flag);
  static int s_funUpdateTick(QvByteBuffer& buffer, uint32_t tick);
  static int s_funUpdateSequ(QvByteBuffer& buffer, uint16_t sequence);
  static int s_funUpdateFlag(QvByteBuffer& buffer, uint8_t flag);

  // The caller's filter's answers, stored as the next answers (network thread).
  void QueryRequireReturn_i(int kind, uint32_t value);
  void GetDropFlagReturn_i(bool flag);

 protected:
  INetworkFeedbackGenerator* m_pNetFeedBackGen = nullptr;  // owned by the QoS engine
  void* m_qos_handle = nullptr;                            // registration with the engine; null: none
  uint32_t m_nRequireKind0 = kDefaultRequire;
  uint32_t m_nRequireKind1 = kDefaultRequire;
  uint8_t m_nDropFlag = 0;
};
