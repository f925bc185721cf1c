// SRTP and SRTCP packets from the far end of a media session, checked and
// decrypted by the receive side of a keyed session. Input: a byte of
// settings (bit 0: the 32-bit RTP tag), then records of a kind byte and a
// length byte and that many bytes. Kind bit 0: RTCP rather than RTP; bit 1:
// the bytes are the payload of a packet our send side protects (with a
// sequence number of its own, always rising), otherwise they are the whole
// packet as it came; bit 2: one bit of the protected packet is flipped, at the
// position the kind's other bits give.
//
// A packet protected with the key unprotects to what was protected; a changed
// one, and anything not protected with the key, is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/common/QvFuzzCheck.h"
#include "transport/media/CQnSrtpSession.h"

namespace {

constexpr unsigned char kKey[CQnSrtpSession::kKeyLength] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                             11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                             21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
// Room for the tag and the SRTCP index behind a packet.
constexpr size_t kTrailer = 64;

std::vector<unsigned char> RtpPacket(uint16_t sequence, const unsigned char* payload, size_t length) {
  std::vector<unsigned char> packet = {0x80, 96, static_cast<unsigned char>(sequence >> 8),
                                       static_cast<unsigned char>(sequence), 0, 0, 0x10, 0x00,
                                       0x11, 0x22, 0x33, 0x44};
  packet.insert(packet.end(), payload, payload + length);
  return packet;
}

std::vector<unsigned char> RtcpPacket(const unsigned char* payload, size_t length) {
  // A sender report: the header, its sender, then the payload as 32-bit words.
  const size_t words = length / 4 + 1;
  std::vector<unsigned char> packet = {0x80, 200, static_cast<unsigned char>(words >> 8),
                                       static_cast<unsigned char>(words), 0x11, 0x22, 0x33, 0x44};
  packet.insert(packet.end(), payload, payload + length - length % 4);
  return packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return -1;
  QV_FUZZ_CHECK(CQnSrtpSession::Init(), "libsrtp starts");
  // libsrtp's crypto library loads its token when the first keyed session
  // starts and unloads it when the last one ends, which costs the harness
  // most of its time; a media session keeps its keys for minutes. One session
  // kept for the whole run keeps it loaded.
  static CQnSrtpSession* const keeps_crypto_loaded = [] {
    auto* session = new CQnSrtpSession;
    session->SetRecv(CQnSrtpSession::kAesCm128HmacSha1_80, kKey, sizeof(kKey));
    return session;
  }();
  (void)keeps_crypto_loaded;
  const std::string suite = (data[0] & 1) ? CQnSrtpSession::kAesCm128HmacSha1_32 : CQnSrtpSession::kAesCm128HmacSha1_80;
  CQnSrtpSession send, receive;
  QV_FUZZ_CHECK(send.SetSend(suite, kKey, sizeof(kKey)) && receive.SetRecv(suite, kKey, sizeof(kKey)),
                "the sessions take the key");

  uint16_t sequence = 1000;
  size_t pos = 1;
  while (pos + 2 <= size) {
    const uint8_t kind = data[pos];
    const size_t length = std::min<size_t>(data[pos + 1], size - pos - 2);
    const unsigned char* bytes = data + pos + 2;
    pos += 2 + length;
    const bool rtcp = kind & 1;
    const bool ours = kind & 2;
    const bool flip = kind & 4;

    std::vector<unsigned char> packet;
    std::vector<unsigned char> clear;
    if (ours) {
      clear = rtcp ? RtcpPacket(bytes, length) : RtpPacket(sequence++, bytes, length);
      packet = clear;
      packet.resize(clear.size() + kTrailer);
      int protected_length = 0;
      const int clear_length = static_cast<int>(clear.size());
      const int capacity = static_cast<int>(packet.size());
      QV_FUZZ_CHECK(rtcp ? send.ProtectRtcp(packet.data(), clear_length, capacity, &protected_length)
                         : send.ProtectRtp(packet.data(), clear_length, capacity, &protected_length),
                    "our own packet is protected");
      QV_FUZZ_CHECK(protected_length >= clear_length && protected_length <= capacity,
                    "a protected packet fits its buffer");
      packet.resize(static_cast<size_t>(protected_length));
      if (flip) {
        const size_t bit = (kind >> 3) * 7 % (packet.size() * 8);
        packet[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
      }
    } else {
      packet.assign(bytes, bytes + length);
    }

    const int packet_length = static_cast<int>(packet.size());
    int clear_length = -1;
    const bool ok = rtcp ? receive.UnprotectRtcp(packet.data(), packet_length, &clear_length)
                         : receive.UnprotectRtp(packet.data(), packet_length, &clear_length);
    if (ok) QV_FUZZ_CHECK(clear_length >= 0 && clear_length <= packet_length, "the clear packet is within the packet");
    if (ours && !flip) {
      QV_FUZZ_CHECK(ok, "a packet protected with the key unprotects");
      QV_FUZZ_CHECK(std::vector<unsigned char>(packet.begin(), packet.begin() + clear_length) == clear,
                    "a packet unprotects to what was protected");
    } else {
      QV_FUZZ_CHECK(!ok, "a changed or foreign packet is refused");
    }
  }
  return 0;
}
