/*
 * Wraps one libsrtp session that encrypts or decrypts packets in the caller's own buffer. SetSend
 * or SetRecv must succeed first; until then the protect and unprotect methods log and return
 * false. Both setters end in SetKey, which builds the session and stores the tag lengths that the
 * protect methods use to check for room. Results of RTP decryption pass through AfterUnprotect,
 * which counts replay failures and calls the owner's handler when too many gather.
 */
#include "transport/media/CQnSrtpSession.h"

#include <srtp2/srtp.h>

#include <mutex>

#include "base/QvTracerClient.h"

namespace {

// The SRTCP index that protection appends after the packet.
constexpr int kSrtcpIndexLength = 4;
// Packets kept in the replay database.
constexpr unsigned long kReplayWindow = 1024;
// Good packets in a row that forgive earlier replay failures.
constexpr int kForgivingRun = 10;

bool IsReplayFailure(srtp_err_status_t result) {
  return result == srtp_err_status_replay_fail || result == srtp_err_status_replay_old;
}

}  // namespace

// libsrtp's setup is global to the process, so the lock lets one caller do it while others wait.
// The flag is set only after both steps succeed, so a failed attempt is repeated on the next call.
bool CQnSrtpSession::Init() {
  static std::mutex mutex;
  static bool initialised = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (initialised) return true;
  srtp_err_status_t result = srtp_init();
  if (result != srtp_err_status_ok) {
    QV_LOG_ERROR("Failed to init SRTP, err=%d", result);
    return false;
  }
  result = srtp_install_event_handler(&CQnSrtpSession::HandleEvent);
  if (result != srtp_err_status_ok) {
    QV_LOG_ERROR("Failed to install SRTP event handler, err=%d", result);
    return false;
  }
  initialised = true;
  return true;
}

// A failure is not reported here; SetKey calls Init again and returns false if libsrtp is still
// not ready.
CQnSrtpSession::CQnSrtpSession() {
  Init();
}

CQnSrtpSession::~CQnSrtpSession() {
  if (session_) srtp_dealloc(session_);
}

bool CQnSrtpSession::SetSend(const std::string& suite, const unsigned char* key, int length) {
  // The key itself is never logged.
  QV_LOG_INFO("SetSend %s key length=%d", suite.c_str(), length);
  return SetKey(ssrc_any_outbound, suite, key, length);
}

bool CQnSrtpSession::SetRecv(const std::string& suite, const unsigned char* key, int length) {
  QV_LOG_INFO("SetRecv  %s key length=%d", suite.c_str(), length);
  return SetKey(ssrc_any_inbound, suite, key, length);
}

// Suite, key and library are checked before the old session is released, so a call rejected by
// them leaves the current keys working. A failure of srtp_create comes after that point and leaves
// no session at all.
bool CQnSrtpSession::SetKey(int ssrc_kind, const std::string& suite, const unsigned char* key, int length) {
  srtp_policy_t policy{};
  if (suite == kAesCm128HmacSha1_80) {
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
  } else if (suite == kAesCm128HmacSha1_32) {
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
  } else {
    QV_LOG_WARN("Failed to create SRTP session: unsupported cipher_suite %s", suite.c_str());
    return false;
  }
  // Set whichever suite was chosen, so a session with 4-byte RTP tags still puts 10-byte tags on
  // RTCP.
  srtp_crypto_policy_set_rtp_default(&policy.rtcp);
  if (!key || length != kKeyLength) {
    QV_LOG_WARN("Failed to create SRTP session: invalid key");
    return false;
  }
  if (!Init()) return false;
  // A wildcard type applies the key to any SSRC in that direction, and libsrtp then ignores the
  // value set next.
  policy.ssrc.type = static_cast<srtp_ssrc_type_t>(ssrc_kind);
  policy.ssrc.value = 0;
  policy.key = const_cast<unsigned char*>(key);  // libsrtp copies it
  policy.window_size = kReplayWindow;
  policy.allow_repeat_tx = 0;
  if (session_) {
    srtp_dealloc(session_);
    session_ = nullptr;
  }
  const srtp_err_status_t result = srtp_create(&session_, &policy);
  if (result != srtp_err_status_ok) {
    QV_LOG_ERROR("Failed to create SRTP session, err=%d", result);
    session_ = nullptr;
    return false;
  }
  QV_LOG_INFO("SRTP session_ %p", static_cast<void*>(session_));
  rtp_auth_tag_len_ = policy.rtp.auth_tag_len;
  rtcp_auth_tag_len_ = policy.rtcp.auth_tag_len;
  probation_count_ = 0;
  success_count_ = 0;
  return true;
}

bool CQnSrtpSession::ProtectRtp(void* data, int length, int capacity, int* out_length) {
  if (!session_) {
    QV_LOG_WARN("Failed to protect rtp packet: no rtp Session");
    return false;
  }
  // libsrtp writes the tag behind the payload: a 1,200-byte packet needs 1,210 bytes with the
  // 80-bit tag and 1,204 with the 32-bit one.
  const int needed = length + rtp_auth_tag_len_;
  if (needed > capacity) {
    QV_LOG_WARN("CQnSrtpSession::ProtectRtp buffer length %d,is less than the needed %d", capacity, needed);
    return false;
  }
  *out_length = length;
  const srtp_err_status_t result = srtp_protect(session_, data, out_length);
  if (result == srtp_err_status_ok) return true;
  // A repeated index (a replay failure) would reuse key stream: the packet
  // is dropped like any other that cannot be protected.
  QV_LOG_WARN("Failed to protect SRTP packet,err=%d", result);
  return false;
}

bool CQnSrtpSession::UnprotectRtp(void* data, int length, int* out_length) {
  if (!session_) {
    QV_LOG_WARN("Failed to unprotect SRTP packet: no SRTP Session");
    return false;
  }
  *out_length = length;
  return AfterUnprotect(srtp_unprotect(session_, data, out_length));
}

// Only ten good packets in a row clear probation_count_ without a handler call, so scattered ones
// between replays do not. Other failures, such as a wrong tag, break the good run without adding
// to the count.
bool CQnSrtpSession::AfterUnprotect(int result) {
  if (IsReplayFailure(static_cast<srtp_err_status_t>(result))) {
    ++probation_count_;
    QV_LOG_WARN("Failed to unprotect SRTP packet, err=%d,probation_cnt=%d", result, probation_count_);
    // With a limit of 50, the 51st failure calls the handler and the count starts again from 0, so
    // the next call needs another 51.
    if (probation_count_ > kReplayFailureLimit) {
      probation_count_ = 0;
      // Members are written again after this call returns, which is why the handler must not
      // destroy the session.
      if (on_replay_run_) on_replay_run_();
    }
  }
  if (result != srtp_err_status_ok) {
    success_count_ = 0;
    return false;
  }
  // The post-increment compares the old value: the tenth good packet sees 9 and clears the count.
  if (success_count_++ >= kForgivingRun - 1 && probation_count_ > 0) probation_count_ = 0;
  return true;
}

bool CQnSrtpSession::ProtectRtcp(void* data, int length, int capacity, int* out_length) {
  if (!session_) {
    QV_LOG_WARN("Failed to protect SRTCP packet: no SRTP Session");
    return false;
  }
  // A 100-byte RTCP packet needs 100 + 10 + 4 = 114 bytes.
  const int needed = length + rtcp_auth_tag_len_ + kSrtcpIndexLength;
  if (needed > capacity) {
    QV_LOG_WARN("Failed to protect SRTCP packet: The buffer length %d is less than the needed %d", capacity, needed);
    return false;
  }
  *out_length = length;
  const srtp_err_status_t result = srtp_protect_rtcp(session_, data, out_length);
  if (result == srtp_err_status_ok) return true;
  QV_LOG_WARN("Failed to protect SRTCP packet, err=%d", result);
  return false;
}

bool CQnSrtpSession::UnprotectRtcp(void* data, int length, int* out_length) {
  if (!session_) {
    QV_LOG_WARN("Failed to unprotect SRTCP packet: no SRTP Session");
    return false;
  }
  *out_length = length;
  // The result bypasses AfterUnprotect, so replayed RTCP does not move the counters that lead to
  // the replay handler.
  const srtp_err_status_t result = srtp_unprotect_rtcp(session_, data, out_length);
  if (result == srtp_err_status_ok) return true;
  QV_LOG_WARN("Failed to unprotect SRTCP packet, err=%d", result);
  return false;
}

void CQnSrtpSession::HandleEvent(srtp_event_data_t* event) {
  switch (event->event) {
    case event_ssrc_collision:
      QV_LOG_INFO("SRTP event: SSRC collision %p", static_cast<void*>(event->session));
      break;
    case event_key_soft_limit:
      QV_LOG_INFO("SRTP event: reached soft key usage limit");
      break;
    case event_key_hard_limit:
      QV_LOG_INFO("SRTP event: reached hard key usage limit");
      break;
    case event_packet_index_limit:
      QV_LOG_INFO("SRTP event: reached hard packet limit (2^48 packets)");
      break;
    default:
      QV_LOG_INFO("SRTP event: unknown %d", static_cast<int>(event->event));
      break;
  }
}
