/*
 * Carries QoS traffic between a session transport and the QoS engine. On the receiving side, media
 * packets go through the feedback generator, and when a report is due its measurements are sent to
 * the peer. On the sending side, the peer's reports and control messages are decoded and handed to
 * the engine under the registration made by InitQosControl. The engine and the generator reach
 * into packets through the static peek and stamp functions, which share one type check. Generator
 * and registration are set up separately but released together by UninitQosControl.
 */
#include "transport/qos/CQoSTransport.h"

#include "base/QvTracerClient.h"
#include "transport/media/CQosControlParamPdu.h"
#include "transport/media/CQosControlPdu.h"
#include "transport/media/CQvNetworkQosPdu.h"
#include "transport/media/QvPduFormat.h"
#include "transport/qos/CQvQoSControlMgr.h"
#include "transport/qos/INetworkFeedbackGenerator.h"
#include "transport/qos/QvLogThrottle.h"
#include "transport/qos/QvQosClock.h"
#include "transport/session/QvByteBuffer.h"

namespace {
// Size of the buffers QoS messages are built in.
constexpr size_t kQosMessageSize = 1024;

// In milliseconds, as the throttle is asked with QvQosClock::NowMs().
constexpr uint32_t kQualityLogPeriod = 10000;

// The received-quality line of all transports, at most once per period.
QvLogThrottle g_quality_log(kQualityLogPeriod);

constexpr int kPacketDone = 0;
constexpr int kPacketShort = 1;
constexpr int kPacketOtherType = 10001;
// The type takes bytes 0 and 1, the sequence 2 and 3, the tick 4 to 7 and the flag byte 8, so a
// packet needs nine bytes for all fields to be reachable.
constexpr uint32_t kSequenceOffset = 2;
constexpr uint32_t kTickOffset = 4;
constexpr uint32_t kFlagOffset = 8;

// Whether the packet at the read position is RTP the engine measures.
int CheckPacketType(const QvByteBuffer& buffer) {
  uint16_t type = 0;
  if (!buffer.PeekUInt16(&type, 0)) return kPacketShort;
  return type == kQvPduVideoRtpData || type == kQvPduAudioRtpData ? kPacketDone : kPacketOtherType;
}

// The type is checked first, then the field's own bounds. A packet of four bytes therefore gives
// its sequence but answers kPacketShort for the tick at offset 4.
template <typename T, typename Peek>
int PeekField(const QvByteBuffer& buffer, uint32_t offset, T& value, Peek peek) {
  const int checked = CheckPacketType(buffer);
  if (checked != kPacketDone) return checked;
  return (buffer.*peek)(&value, offset) ? kPacketDone : kPacketShort;
}

// Stamps count from the read position too, so that a packet behind bytes
// already read is stamped in its own fields.
template <typename T, typename Set>
int StampField(QvByteBuffer& buffer, uint32_t offset, T value, Set set) {
  // Checked before anything is written, so a packet of another type keeps its bytes.
  const int checked = CheckPacketType(buffer);
  if (checked != kPacketDone) return checked;
  // The setters take an offset from the start of the buffer, the peeks one from the read position.
  // With three bytes already read, the sequence is set at 3 + 2 = 5.
  return (buffer.*set)(value, static_cast<uint32_t>(buffer.ReadPosition() + offset)) ? kPacketDone : kPacketShort;
}
}  // namespace

int CQoSTransport::s_funPeekTick(QvByteBuffer& buffer, uint32_t& tick) {
  const int result = PeekField(buffer, kTickOffset, tick, &QvByteBuffer::PeekUInt32);
  // An answer of 0 does not prove that "tick" was set, so a caller should give it a value
  // beforehand. A packet too short to show its type still answers kPacketShort.
  return result == kPacketOtherType ? kPacketDone : result;
}

int CQoSTransport::s_funPeekSequ(QvByteBuffer& buffer, uint16_t& sequence) {
  return PeekField(buffer, kSequenceOffset, sequence, &QvByteBuffer::PeekUInt16);
}

int CQoSTransport::s_funPeekFlag(QvByteBuffer& buffer, uint8_t& flag) {
  return PeekField(buffer, kFlagOffset, flag, &QvByteBuffer::PeekUInt8);
}

int CQoSTransport::s_funUpdateTick(QvByteBuffer& buffer, uint32_t tick) {
  return StampField(buffer, kTickOffset, tick, &QvByteBuffer::SetUInt32);
}

int CQoSTransport::s_funUpdateSequ(QvByteBuffer& buffer, uint16_t sequence) {
  return StampField(buffer, kSequenceOffset, sequence, &QvByteBuffer::SetUInt16);
}

int CQoSTransport::s_funUpdateFlag(QvByteBuffer& buffer, uint8_t flag) {
  return StampField(buffer, kFlagOffset, flag, &QvByteBuffer::SetUInt8);
}

void CQoSTransport::OnFeedback(QvByteBuffer& feedback, uint32_t flag) {
  // Feedback with another flag is dropped without a log line.
  if (flag != 0) return;
  QvByteBuffer message(kQosMessageSize);
  if (!CQosControlPdu(feedback).Encode(message)) {
    QV_LOG_ERROR("feedback of %zu bytes does not fit a QoS control message", feedback.Length());
    return;
  }
  SendData(message);
}

// Kinds other than 0 and 1 change nothing.
void CQoSTransport::QueryRequireReturn_i(int kind, uint32_t value) {
  if (kind == 0) m_nRequireKind0 = value;
  if (kind == 1) m_nRequireKind1 = value;
}

void CQoSTransport::GetDropFlagReturn_i(bool flag) {
  m_nDropFlag = flag ? 1 : 0;
}

CQoSTransport::~CQoSTransport() {
  // The engine was given "this" at registration and for the generator, so both must be released
  // before the object goes.
  UninitQosControl();
}

void CQoSTransport::InitQosControl(IFilter* filter, uint8_t kind, uint32_t value, uint32_t value2) {
  if (m_qos_handle) return;
  // Reset before registering, so that a transport registered again does not answer with what an
  // earlier filter said.
  m_nRequireKind0 = kDefaultRequire;
  m_nRequireKind1 = kDefaultRequire;
  m_nDropFlag = 0;
  CQvQoSControlMgr* engine = CQvQoSControlMgr::Instance();
  if (engine->RegisterService(m_qos_handle, kind, 0, filter, this, false, this) != kQosOk) return;
  // SetOption is handed the address of each option value, so the function pointers need variables
  // of their own. For kQosOptId the characters themselves are passed.
  QosUpdateTick tick_writer = &s_funUpdateTick;
  QosUpdateSeq seq_writer = &s_funUpdateSequ;
  QosPeekFlag flag_reader = &s_funPeekFlag;
  QosUpdateFlag flag_writer = &s_funUpdateFlag;
  std::string id = std::string("userid=") + "111" + ", conntype=udp";
  engine->SetOption(m_qos_handle, kQosOptUpdateTick, &tick_writer);
  engine->SetOption(m_qos_handle, kQosOptUpdateSeq, &seq_writer);
  engine->SetOption(m_qos_handle, kQosOptPeekFlag, &flag_reader);
  engine->SetOption(m_qos_handle, kQosOptConfId, &value);
  engine->SetOption(m_qos_handle, kQosOptUpdateFlag, &flag_writer);
  engine->SetOption(m_qos_handle, kQosOptSessionKind, &value2);
  engine->SetOption(m_qos_handle, kQosOptId, id.data());
}

void CQoSTransport::UninitQosControl() {
  // Makes a repeated call do nothing, such as the destructor's after an explicit one.
  if (!m_pNetFeedBackGen && !m_qos_handle) return;
  QV_LOG_INFO("uninit qos control, this=%p", static_cast<void*>(this));
  CQvQoSControlMgr* engine = CQvQoSControlMgr::Instance();
  if (m_pNetFeedBackGen) engine->DestroyGenerator(m_pNetFeedBackGen);
  if (m_qos_handle) engine->UnregisterService(m_qos_handle);
  // Null again, so that InitQosControl and CreateQosGenerator can set up anew.
  m_pNetFeedBackGen = nullptr;
  m_qos_handle = nullptr;
}

void CQoSTransport::CreateQosGenerator(uint32_t id, const std::string& name, bool flag) {
  // An existing generator keeps its name and conference id; the new arguments are ignored.
  if (m_pNetFeedBackGen) return;
  m_pNetFeedBackGen = CQvQoSControlMgr::Instance()->CreateGenerator(&s_funPeekTick, &s_funPeekSequ, &s_funPeekFlag,
                                                                     &s_funUpdateFlag, flag, this);
  if (!m_pNetFeedBackGen) {
    QV_LOG_ERROR("m_pNetFeedBackGen");
    return;
  }
  m_pNetFeedBackGen->SetID(name);
  m_pNetFeedBackGen->SetConfID(id);
}

int CQoSTransport::OnRecvAppData(QvByteBuffer& packet) {
  if (!m_pNetFeedBackGen) return 0;
  const int answer = m_pNetFeedBackGen->OnReceive(packet, QvQosClock::NowMs());
  if (answer != INetworkFeedbackGenerator::kReportDue) return answer;
  const uint32_t jitter = m_pNetFeedBackGen->GetJitter();
  const float loss = m_pNetFeedBackGen->GetLossRate();
  const uint32_t receive_rate = m_pNetFeedBackGen->GetReceiveRate();
  QvByteBuffer report(kQosMessageSize);
  // The loss travels in whole thousandths: 10 lost of 30 is 0.3333 and is sent as 333.
  // OnRecvQosRept divides by 1000 to get the fraction back.
  CQosControlParamPdu::StreamTo(report, jitter, static_cast<uint16_t>(loss * 1000), m_pNetFeedBackGen->GetLatestTick(),
                                m_pNetFeedBackGen->GetHoldTick(), receive_rate);
  OnRecvStatus(jitter & 0xFFFF, loss, receive_rate);
  // Only the log lines are throttled; the report below is sent each time one is due.
  if (g_quality_log.Allow(QvQosClock::NowMs())) {
    const auto shown = QvLogAddress(this);
    QV_LOG_INFO("jitter=%d,lossrate=%.4f,recvrate=%d,this=0x%08X", static_cast<int>(jitter),
                static_cast<double>(loss), static_cast<int>(receive_rate), shown);
    QV_COLLECT_INFO("jitter=%d,lossrate=%.4f,recvrate=%d,this=0x%08X", static_cast<int>(jitter),
                    static_cast<double>(loss), static_cast<int>(receive_rate), shown);
  }
  SendData(report);
  return 1;
}

// Without a registration, or when the report cannot be decoded, "out" stays as it was given.
void CQoSTransport::OnRecvQosRept(QvByteBuffer& in, QvByteBuffer& out) {
  if (!m_qos_handle) {
    QV_LOG_ERROR("m_qos_handle");
    return;
  }
  CQosControlParamPdu report;
  if (!report.StreamFrom(in)) {
    QV_LOG_ERROR("res == CM_OK");
    return;
  }
  CQvQoSControlMgr* engine = CQvQoSControlMgr::Instance();
  engine->NetworkReport(m_qos_handle, report.m_nJitter, static_cast<float>(report.m_nLoss) / 1000,
                        report.m_nReceiveRate, report.m_nLatestTick, report.m_nHoldTick);
  uint32_t rtt = 0;
  // Asked after the engine has received the report's ticks. A failed query is passed on as 0,
  // whatever it left in the variable.
  if (engine->GetCaluedRtt(m_qos_handle, rtt) != kQosOk) rtt = 0;
  // The loss goes to the application still in thousandths, unlike the fraction given to the
  // engine.
  CQvNetworkQosPdu::StreamTo(out, report.m_nJitter, report.m_nLoss, rtt, report.m_nReceiveRate);
}

void CQoSTransport::OnRecvQosControlPdu(QvByteBuffer& in) {
  if (!m_qos_handle) {
    QV_LOG_ERROR("m_qos_handle");
    return;
  }
  CQosControlPdu envelope;
  if (!envelope.Decode(in)) {
    QV_LOG_ERROR("res == CM_OK");
    return;
  }
  QvByteBuffer payload(envelope.m_payload.data(), envelope.m_payload.size(), true);
  CQvQoSControlMgr::Instance()->Feedback(m_qos_handle, payload, 0);
}
