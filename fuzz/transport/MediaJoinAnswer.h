// The conference a media harness's server plays, and its answer to an audio
// socket's join. Header-only.
#pragma once

#include <cstdint>
#include <string>

#include "media/QvPduFormat.h"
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

}  // namespace qvfuzz
