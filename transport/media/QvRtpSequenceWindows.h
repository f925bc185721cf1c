// The duplicate filter of a media session that receives one stream over two
// connections: remembers the last 150 RTP sequence numbers of the current
// SSRC in two windows, one for the current range of numbers and one for the
// range before a wrap, so that 65535 followed by 0 is no repeat.
//
// Threading: used on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

class QvRtpSequenceWindows {
 public:
  // A jump of this much or more starts a new range (a wrap).
  static constexpr int kWrapDistance = 3000;
  static constexpr size_t kLimit = 151;

  // True when sequence (of ssrc; 0: keep the current SSRC) was seen: the
  // packet is a repeat. Otherwise it is remembered.
  bool IsExistSequence(uint16_t sequence, uint32_t ssrc);
  void Clear();

 private:
  std::set<uint16_t> m_seq_windows[2];
  int m_current_window = 0;
  uint32_t m_last_ssrc = 0;
};
