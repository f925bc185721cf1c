// What the media harnesses share: the conference their server plays, its
// answer to an audio socket's join, and the caller's filter. Header-only.
#pragma once

#include <cstdint>
#include <string>

#include "media/QvPduFormat.h"
#include "qos/IFilter.h"
#include "QvTransportRecords.h"
#include "session/QvByteBuffer.h"

namespace qvfuzz {

inline constexpr uint32_t kConfId = 4321;
inline constexpr char kRosterId[] = "r-17";

// The join answer the server gives the audio socket: accepted, for its
// conference and member (media_pdu.py's layout of type 4).
inline std::string JoinAnswer() {
  QvByteBuffer answer(256);
  const auto text = [&answer](const std::string& value) {
    answer.WriteUInt16(static_cast<uint16_t>(value.size()));
    answer.WriteString(value);
  };
  answer.WriteUInt16(kQvPduJoinConferenceResponse);
  answer.WriteUInt16(0);
  answer.WriteUInt16(14);
  answer.WriteUInt32(kConfId);
  text(kRosterId);
  text("");
  answer.WriteUInt16(0);
  answer.WriteUInt32(1);
  text("127.0.0.1");
  return std::string(answer.Data(), answer.Length());
}

// The caller's filter: the sessions ask nothing of it.
class PassFilter final : public IFilter {
 public:
  int Filter(IQvByteBuffer*, uint32_t, int8_t&, uint32_t) override { return 0; }
  void OnAdjustment(uint16_t, uint32_t, uint32_t, float, uint32_t, uint32_t) override {}
  int QueryRequire(uint8_t, void*) override { return 0; }
  uint8_t GetDropFlag(int8_t) override { return 0; }
  uint8_t GetSessionType() override { return QV_SESSION_AUDIO; }
};

}  // namespace qvfuzz
