// Messages of the media servers and of the far end of a media session, as the
// video and audio sockets and transports read them. Every reader is tried on
// the input, the way a socket hands a received message to the reader of its
// type. The messages the client also writes read back as they were written.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/common/QvFuzzCheck.h"
#include "transport/media/CQosControlParamPdu.h"
#include "transport/media/CQosControlPdu.h"
#include "transport/media/CQvAudioCommandAckPdu.h"
#include "transport/media/CQvAudioCommandPdu.h"
#include "transport/media/CQvJoinConferenceResponsePdu.h"
#include "transport/media/CQvKeepAliveRequestPdu.h"
#include "transport/media/CQvKeepAliveResponsePdu.h"
#include "transport/media/CQvLeaveConferenceResponsePdu.h"
#include "transport/media/CQvNetworkQosPdu.h"
#include "transport/media/CQvP2PBindPdu.h"
#include "transport/media/CQvP2PBindResponsePdu.h"
#include "transport/media/CQvP2PSwitch.h"
#include "transport/media/CQvQualityPdu.h"
#include "transport/media/CQvVideoDataRtcpPdu.h"
#include "transport/media/CQvVideoDataRtpPdu.h"
#include "transport/media/QvPacketClassify.h"
#include "transport/media/QvPduFormat.h"
#include "transport/session/QvByteBuffer.h"

namespace {

// Reads the input with a fresh message of type T; true when it was read. The
// session-control messages name their socket in their log lines.
template <typename T>
bool ReadAs(const std::string& bytes, T* message) {
  QvByteBuffer buffer(bytes.data(), bytes.size(), true);
  if constexpr (requires { message->StreamFrom(buffer, "fuzz"); }) {
    return message->StreamFrom(buffer, "fuzz");
  } else {
    return message->StreamFrom(buffer);
  }
}

template <typename... T>
void ReadAsEach(const std::string& bytes) {
  (ReadAs(bytes, std::make_unique<T>().get()), ...);
}

template <typename T>
std::string Written(const T& message) {
  QvByteBuffer buffer(64);
  message.StreamTo(buffer);
  return std::string(buffer.Data(), buffer.Length());
}

// A message read and written again reads back to the same bytes.
template <typename T>
void CheckReadsBack(const std::string& bytes) {
  T message;
  if (!ReadAs(bytes, &message)) return;
  const std::string written = Written(message);
  T again;
  QV_FUZZ_CHECK(ReadAs(written, &again), "a written message reads back");
  QV_FUZZ_CHECK(Written(again) == written, "a written message reads back as written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto* raw = reinterpret_cast<const unsigned char*>(data);

  qvIsDtlsPacket(raw, size);
  qvIsRtcpPacket(raw, size);
  qvIsRtpRtcpPacket(raw, size);
  qvIsRtpPacket(raw, size);
  qvIsPDURtpData(raw, size);
  IsConnectPdu(bytes.data(), size);

  ReadAsEach<CQvKeepAliveRequestPdu, CQvKeepAliveResponsePdu, CQvJoinConferenceResponsePdu,
             CQvLeaveConferenceResponsePdu, CQvVideoDataRtpPdu, CQvVideoDataRtcpPdu, CQvNetworkQosPdu,
             CQosControlParamPdu, CQvP2PBindPdu, CQvP2PBindResponsePdu, CQvP2PSwitch, CQvAudioCommandAckPdu>(bytes);
  {
    QvByteBuffer buffer(bytes.data(), bytes.size(), true);
    CQosControlPdu envelope;
    if (envelope.Decode(buffer)) {
      QvByteBuffer written(64);
      QV_FUZZ_CHECK(envelope.Encode(written), "a read envelope is written again");
      CQosControlPdu again;
      QV_FUZZ_CHECK(again.Decode(written) && again.m_payload == envelope.m_payload,
                    "an envelope reads back with its payload");
    }
  }
  CheckReadsBack<CQvQualityPdu>(bytes);
  CheckReadsBack<CQvAudioCommandPdu>(bytes);
  return 0;
}
