/*
 * Each number is measured against the highest one in the current window, and the gap and its
 * direction pick the window where it is looked up and stored. A failed set insert marks a repeat.
 */
#include "transport/media/QvRtpSequenceWindows.h"

bool QvRtpSequenceWindows::IsExistSequence(uint16_t sequence, uint32_t ssrc) {
  if (ssrc != 0 && ssrc != m_last_ssrc) {
    Clear();
    m_last_ssrc = ssrc;
  }
  std::set<uint16_t>* current = &m_seq_windows[m_current_window];
  if (current->empty()) {
    current->insert(sequence);
    return false;
  }
  const int max = *current->rbegin();
  if (sequence > max) {
    // After 65535 and 0 the highest is 0, so a late 65535 is looked up in the other window.
    std::set<uint16_t>& target = sequence - max >= kWrapDistance ? m_seq_windows[1 - m_current_window] : *current;
    if (!target.insert(sequence).second) return true;
  } else {
    if (max - sequence > kWrapDistance) {
      m_current_window = 1 - m_current_window;
      current = &m_seq_windows[m_current_window];
      current->clear();
    }
    if (!current->insert(sequence).second) return true;
  }
  std::set<uint16_t>& other = m_seq_windows[1 - m_current_window];
  // Trimming takes the lowest number, not the earliest arrival.
  if (other.size() + m_seq_windows[m_current_window].size() >= kLimit) {
    std::set<uint16_t>& trimmed = other.empty() ? m_seq_windows[m_current_window] : other;
    trimmed.erase(trimmed.begin());
  }
  return false;
}

void QvRtpSequenceWindows::Clear() {
  m_seq_windows[0].clear();
  m_seq_windows[1].clear();
}
