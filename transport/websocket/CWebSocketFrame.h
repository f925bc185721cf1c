// The frame layout of the web socket protocol (RFC 6455, section 5.2): frame
// headers, whole frames, masking, and reading a header from received bytes.
// Masking is a parameter because clients must mask what they send and servers
// must not; the same code serves both directions.
//
// Threading: pure functions on the caller's data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace websocket {

inline constexpr uint8_t kFin = 0x80;
inline constexpr uint8_t kRsv1 = 0x40;  // marks a compressed message (first frame only)
// No extension we negotiate gives these a meaning.
inline constexpr uint8_t kRsv2Rsv3 = 0x30;
inline constexpr uint8_t kOpcodeBits = 0x0F;
inline constexpr uint8_t kMaskBit = 0x80;

enum Opcode : uint8_t {
  kOpContinuation = 0,
  kOpText = 1,
  kOpBinary = 2,
  kOpClose = 8,
  kOpPing = 9,
  kOpPong = 10,
};

inline bool IsControl(uint8_t opcode) {
  return (opcode & 0x08) != 0;
}

// Close status codes (RFC 6455, section 7.4.1).
enum CloseCode : uint16_t {
  kCloseNormal = 1000,
  kCloseProtocolError = 1002,
  kCloseNoStatus = 1005,
  kCloseInvalidPayload = 1007,
  kCloseMessageTooBig = 1009,
  kCloseExtensionFailed = 1010,
};

// Control frames carry at most this many payload bytes.
inline constexpr size_t kMaxControlPayload = 125;

using MaskKey = std::array<uint8_t, 4>;

}  // namespace websocket

// The first two header bytes of a frame: FIN, RSV1-3 and opcode, then MASK and
// the length code (filled in by GetFrameHeader).
struct CWebSocketFrame {
  uint8_t byte0 = 0;
  uint8_t byte1 = 0;
};

// The header for a payload of length bytes: 2, 4 or 10 bytes, and the masking
// key after them when key is not null.
std::string GetFrameHeader(const CWebSocketFrame& frame, uint64_t length,
                           const websocket::MaskKey* key = nullptr);

// Header and payload in one buffer; the payload is masked with key when key is
// not null.
std::string BuildWebSocketFrame(uint8_t byte0, std::string_view payload,
                                const websocket::MaskKey* key = nullptr);

// XORs length bytes with the key; offset is the position of data[0] within the
// frame's payload, so a payload may be masked piece by piece.
void MaskWebSocketPayload(char* data, size_t length, const websocket::MaskKey& key, uint64_t offset = 0);

// A frame header read from the wire.
struct WebSocketFrameHeader {
  bool fin = false;
  bool rsv1 = false;
  bool rsv2_or_rsv3 = false;
  uint8_t opcode = 0;
  bool masked = false;
  websocket::MaskKey key{};
  uint64_t payload_length = 0;
  size_t header_length = 0;
};

// Reads the header at the start of data. Returns false while the bytes do not
// hold the whole header yet.
bool ParseWebSocketFrameHeader(const char* data, size_t length, WebSocketFrameHeader* header);
