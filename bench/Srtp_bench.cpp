// bench-libs: qvtp_objects
// SRTP protect and unprotect of RTP packets of 160 bytes (20 ms of G.711
// audio) and 1,200 bytes, by our session and by libsrtp called directly with
// the same policy, in the same run. Counters: "packets/s", and
// "cpu-per-stream@50pps", the CPU seconds that a stream of 50 packets a
// second takes each second (the share of one core).
#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <vector>

#include "transport/media/CQnSrtpSession.h"

namespace {

constexpr int kRoom = 32;     // after a packet, for its tag
constexpr int kBatch = 4096;  // packets protected ahead for an unprotect run

unsigned char* Key() {
  static unsigned char key[CQnSrtpSession::kKeyLength];
  for (int i = 0; i < CQnSrtpSession::kKeyLength; ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
  return key;
}

// RTP version 2, payload type 0, the sequence number at bytes 2 and 3.
std::vector<unsigned char> Packet(int length) {
  std::vector<unsigned char> packet(static_cast<size_t>(length + kRoom));
  for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<unsigned char>(i * 13);
  packet[0] = 0x80;
  packet[1] = 0;
  return packet;
}

void SetSequence(std::vector<unsigned char>& packet, uint16_t sequence) {
  packet[2] = static_cast<unsigned char>(sequence >> 8);
  packet[3] = static_cast<unsigned char>(sequence);
}

void Report(benchmark::State& state) {
  const double packets = static_cast<double>(state.iterations());
  state.counters["packets/s"] = benchmark::Counter(packets, benchmark::Counter::kIsRate);
  // 50 times the CPU time of one packet.
  state.counters["cpu-per-stream@50pps"] =
      benchmark::Counter(packets / 50.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// libsrtp with the session's policy: AES-CM-128, HMAC-SHA1-80, window 1,024.
srtp_t LibsrtpSession(srtp_ssrc_type_t direction) {
  srtp_policy_t policy{};
  srtp_crypto_policy_set_rtp_default(&policy.rtp);
  srtp_crypto_policy_set_rtp_default(&policy.rtcp);
  policy.ssrc.type = direction;
  policy.key = Key();
  policy.window_size = 1024;
  srtp_t session = nullptr;
  CQnSrtpSession::Init();
  srtp_create(&session, &policy);
  return session;
}

// Protects kBatch packets from sequence on, into batch.
template <typename Protect>
void ProtectBatch(std::vector<std::vector<unsigned char>>& batch, std::vector<int>& lengths, uint16_t& sequence,
                  int length, Protect protect) {
  batch.resize(kBatch, Packet(length));
  lengths.resize(kBatch);
  for (int i = 0; i < kBatch; ++i) {
    SetSequence(batch[i], sequence++);
    lengths[i] = protect(batch[i].data(), length);
  }
}

void BM_OursProtect(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  CQnSrtpSession session;
  session.SetSend(CQnSrtpSession::kAesCm128HmacSha1_80, Key(), CQnSrtpSession::kKeyLength);
  const std::vector<unsigned char> clear = Packet(length);
  std::vector<unsigned char> packet(clear.size());
  uint16_t sequence = 0;
  int out = 0;
  for (auto _ : state) {
    memcpy(packet.data(), clear.data(), clear.size());
    SetSequence(packet, sequence++);
    if (!session.ProtectRtp(packet.data(), length, static_cast<int>(packet.size()), &out)) state.SkipWithError("protect");
    benchmark::DoNotOptimize(packet.data());
  }
  Report(state);
}

void BM_LibsrtpProtect(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  srtp_t session = LibsrtpSession(ssrc_any_outbound);
  const std::vector<unsigned char> clear = Packet(length);
  std::vector<unsigned char> packet(clear.size());
  uint16_t sequence = 0;
  for (auto _ : state) {
    memcpy(packet.data(), clear.data(), clear.size());
    SetSequence(packet, sequence++);
    int out = length;
    if (srtp_protect(session, packet.data(), &out) != srtp_err_status_ok) state.SkipWithError("protect");
    benchmark::DoNotOptimize(packet.data());
  }
  srtp_dealloc(session);
  Report(state);
}

// Unprotects a stream made by libsrtp, kBatch packets ahead at a time.
template <typename Unprotect>
void RunUnprotect(benchmark::State& state, Unprotect unprotect) {
  const int length = static_cast<int>(state.range(0));
  srtp_t sender = LibsrtpSession(ssrc_any_outbound);
  auto protect = [&](unsigned char* data, int clear_length) {
    int out = clear_length;
    srtp_protect(sender, data, &out);
    return out;
  };
  std::vector<std::vector<unsigned char>> batch;
  std::vector<int> lengths;
  uint16_t sequence = 0;
  std::vector<unsigned char> packet(static_cast<size_t>(length + kRoom));
  int next = kBatch;
  for (auto _ : state) {
    if (next == kBatch) {
      state.PauseTiming();
      ProtectBatch(batch, lengths, sequence, length, protect);
      next = 0;
      state.ResumeTiming();
    }
    memcpy(packet.data(), batch[next].data(), static_cast<size_t>(lengths[next]));
    if (!unprotect(packet.data(), lengths[next])) state.SkipWithError("unprotect");
    ++next;
    benchmark::DoNotOptimize(packet.data());
  }
  srtp_dealloc(sender);
  Report(state);
}

void BM_OursUnprotect(benchmark::State& state) {
  CQnSrtpSession session;
  session.SetRecv(CQnSrtpSession::kAesCm128HmacSha1_80, Key(), CQnSrtpSession::kKeyLength);
  RunUnprotect(state, [&](unsigned char* data, int length) {
    int out = 0;
    return session.UnprotectRtp(data, length, &out);
  });
}

void BM_LibsrtpUnprotect(benchmark::State& state) {
  srtp_t session = LibsrtpSession(ssrc_any_inbound);
  RunUnprotect(state, [&](unsigned char* data, int length) {
    int out = length;
    return srtp_unprotect(session, data, &out) == srtp_err_status_ok;
  });
  srtp_dealloc(session);
}

BENCHMARK(BM_OursProtect)->Arg(160)->Arg(1200);
BENCHMARK(BM_LibsrtpProtect)->Arg(160)->Arg(1200);
BENCHMARK(BM_OursUnprotect)->Arg(160)->Arg(1200);
BENCHMARK(BM_LibsrtpUnprotect)->Arg(160)->Arg(1200);

}  // namespace
