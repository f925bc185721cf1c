/*
 * Builds, masks and parses web socket frame headers. BuildWebSocketFrame puts the header from
 * GetFrameHeader before a copy of the payload, then masks that copy in place. The parser reads the
 * same layout back and reports where the payload starts. No state is kept between calls.
 */
#include "transport/websocket/CWebSocketFrame.h"

#include <cstring>

std::string GetFrameHeader(const CWebSocketFrame& frame, uint64_t length, const websocket::MaskKey* key) {
  std::string header;
  // The longest header: 2 bytes, 8 of extended length and 4 of key.
  header.reserve(14);
  header.push_back(static_cast<char>(frame.byte0));
  const uint8_t mask = key ? websocket::kMaskBit : (frame.byte1 & websocket::kMaskBit);
  if (length <= 125) {
    header.push_back(static_cast<char>(mask | length));
  } else if (length <= 0xFFFF) {
    // Lengths go out high byte first: 300 becomes 126, 0x01, 0x2C.
    header.push_back(static_cast<char>(mask | 126));
    header.push_back(static_cast<char>(length >> 8));
    header.push_back(static_cast<char>(length));
  } else {
    header.push_back(static_cast<char>(mask | 127));
    for (int shift = 56; shift >= 0; shift -= 8) header.push_back(static_cast<char>(length >> shift));
  }
  if (key) header.append(reinterpret_cast<const char*>(key->data()), key->size());
  return header;
}

std::string BuildWebSocketFrame(uint8_t byte0, std::string_view payload, const websocket::MaskKey* key) {
  std::string frame = GetFrameHeader(CWebSocketFrame{byte0, 0}, payload.size(), key);
  const size_t header_length = frame.size();
  frame.append(payload);
  if (key) MaskWebSocketPayload(frame.data() + header_length, payload.size(), *key);
  return frame;
}

void MaskWebSocketPayload(char* data, size_t length, const websocket::MaskKey& key, uint64_t offset) {
  uint8_t k[8];
  // The key is rotated to the payload position, so a payload can be masked in parts: offset 5
  // starts with key[1]. Masking twice with the same key and offset restores the data.
  for (int i = 0; i < 8; ++i) k[i] = key[(offset + i) % 4];
  uint64_t k8;
  std::memcpy(&k8, k, sizeof(k8));
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t v;
    // memcpy allows unaligned data, and byte order does not matter as key and data are loaded
    // alike.
    std::memcpy(&v, data + i, sizeof(v));
    v ^= k8;
    std::memcpy(data + i, &v, sizeof(v));
  }
  for (; i < length; ++i) data[i] = static_cast<char>(data[i] ^ k[i % 8]);
}

// False means more bytes are needed; some fields may already be written by then. True covers the
// header only, as the payload's arrival is not checked.
bool ParseWebSocketFrameHeader(const char* data, size_t length, WebSocketFrameHeader* header) {
  if (length < 2) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  header->fin = (bytes[0] & websocket::kFin) != 0;
  header->rsv1 = (bytes[0] & websocket::kRsv1) != 0;
  header->rsv2_or_rsv3 = (bytes[0] & websocket::kRsv2Rsv3) != 0;
  header->opcode = bytes[0] & websocket::kOpcodeBits;
  header->masked = (bytes[1] & websocket::kMaskBit) != 0;
  const uint8_t code = bytes[1] & 0x7F;
  size_t pos = 2;
  if (code == 127) {
    if (length < 10) return false;
    header->payload_length = 0;
    for (int i = 2; i < 10; ++i) header->payload_length = (header->payload_length << 8) | bytes[i];
    pos = 10;
  } else if (code == 126) {
    if (length < 4) return false;
    header->payload_length = (static_cast<uint64_t>(bytes[2]) << 8) | bytes[3];
    pos = 4;
  } else {
    header->payload_length = code;
  }
  if (header->masked) {
    if (length < pos + 4) return false;
    std::memcpy(header->key.data(), bytes + pos, 4);
    pos += 4;
  }
  // A masked frame of 300 bytes gives 2 + 2 + 4 = 8.
  header->header_length = pos;
  return true;
}
