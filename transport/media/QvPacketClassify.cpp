/*
 * Tells datagram kinds apart by length and leading bytes; the length is tested before the data is
 * touched, so short input gives false.
 */
#include "transport/media/QvPacketClassify.h"

#include "transport/media/QvPduFormat.h"

bool qvIsDtlsPacket(const unsigned char* data, size_t length) {
  return length >= 13 && data[0] >= 20 && data[0] <= 63;
}

bool qvIsRtcpPacket(const unsigned char* data, size_t length) {
  // The mask leaves out the top bit, which is the marker in RTP: 200 (0xC8) and 72 (0x48) both
  // give 0x40.
  return length >= 2 && (data[1] & 0x60) == 0x40;
}

bool qvIsRtpRtcpPacket(const unsigned char* data, size_t length) {
  return length >= 12 && (data[0] & 0xC0) == 0x80;
}

bool qvIsRtpPacket(const unsigned char* data, size_t length) {
  return qvIsRtpRtcpPacket(data, length) && !qvIsRtcpPacket(data, length);
}

bool qvIsPDURtpData(const unsigned char* data, size_t length) {
  if (length < 3) return false;
  const unsigned type = static_cast<unsigned>(data[0]) << 8 | data[1];
  return type == kQvPduVideoRtpData || type == kQvPduAudioRtpData;
}
