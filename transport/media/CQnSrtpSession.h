// One direction of SRTP (RFC 3711) on libsrtp: keyed once with a DTLS-SRTP
// master key and salt, it protects RTP and RTCP in place (send) or checks
// and decrypts SRTP and SRTCP in place (receive). A packet index is never
// used twice: protecting a packet again with the same index is refused, and
// the session is never re-created from the same key. A receive session that
// sees a run of more than 50 replay failures (the sender restarted its
// stream) tells its owner, which must start over with fresh keys; ten
// consecutive good packets forgive earlier replay failures.
//
// Threading: a session is used from one thread; Init may run on any.
#pragma once

#include <functional>
#include <string>

struct srtp_ctx_t_;
struct srtp_event_data_t;

class CQnSrtpSession {
 public:
  // Profile names (RFC 5764): AES counter mode, HMAC-SHA1 with an 80-bit or
  // a 32-bit tag on RTP (RTCP always 80 bits).
  static constexpr const char* kAesCm128HmacSha1_80 = "AES_CM_128_HMAC_SHA1_80";
  static constexpr const char* kAesCm128HmacSha1_32 = "AES_CM_128_HMAC_SHA1_32";
  // Master key (16 bytes) followed by master salt (14 bytes).
  static constexpr int kKeyLength = 30;
  // More replay failures than this in a row end the receive stream.
  static constexpr int kReplayFailureLimit = 50;

  CQnSrtpSession();
  virtual ~CQnSrtpSession();
  CQnSrtpSession(const CQnSrtpSession&) = delete;
  CQnSrtpSession& operator=(const CQnSrtpSession&) = delete;

  // Initialises libsrtp once per process; true when it is ready.
  static bool Init();

  // Keys the session for sending or receiving; false for an unknown suite,
  // a key that is not kKeyLength bytes, or a libsrtp failure.
  bool SetSend(const std::string& suite, const unsigned char* key, int length);
  bool SetRecv(const std::string& suite, const unsigned char* key, int length);

  // Protect in place; capacity must leave room for the tag (RTCP: the tag and
  // the 4-byte index). *out_length: the protected length.
  bool ProtectRtp(void* data, int length, int capacity, int* out_length);
  bool ProtectRtcp(void* data, int length, int capacity, int* out_length);
  // Check and decrypt in place; *out_length: the clear length.
  bool UnprotectRtp(void* data, int length, int* out_length);
  bool UnprotectRtcp(void* data, int length, int* out_length);

  // Called (on the session's thread) when a run of replay failures passes
  // kReplayFailureLimit. The handler must not destroy the session.
  void SetReplayRunHandler(std::function<void()> handler) { on_replay_run_ = std::move(handler); }

  int rtp_auth_tag_len() const { return rtp_auth_tag_len_; }
  int rtcp_auth_tag_len() const { return rtcp_auth_tag_len_; }
  int probation_count() const { return probation_count_; }

  // libsrtp's event callback: logs the event.
  static void HandleEvent(srtp_event_data_t* event);

 private:
  // ssrc_kind: libsrtp's any-outbound (3) or any-inbound (2).
  bool SetKey(int ssrc_kind, const std::string& suite, const unsigned char* key, int length);
  // The replay rule of a receive session over one libsrtp result.
  bool AfterUnprotect(int result);

  int probation_count_ = 0;  // replay failures since the last reset
  int success_count_ = 0;    // consecutive good packets
  srtp_ctx_t_* session_ = nullptr;
  int rtp_auth_tag_len_ = 0;
  int rtcp_auth_tag_len_ = 0;
  std::function<void()> on_replay_run_;
};
