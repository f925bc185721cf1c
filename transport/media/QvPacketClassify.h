// What a datagram on a DTLS-SRTP media socket is, from its first bytes.
#pragma once

#include <cstddef>

// At least 13 bytes and a DTLS record's content type (20 to 63) first.
bool qvIsDtlsPacket(const unsigned char* data, size_t length);
// At least 2 bytes and an RTCP packet type in the second byte (64..95 or 192..223).
bool qvIsRtcpPacket(const unsigned char* data, size_t length);
// At least 12 bytes of RTP version 2 (RTP or RTCP).
bool qvIsRtpRtcpPacket(const unsigned char* data, size_t length);
// RTP version 2 that is not RTCP.
bool qvIsRtpPacket(const unsigned char* data, size_t length);
// At least 3 bytes of a media-server RTP data message (type 8 or 10).
bool qvIsPDURtpData(const unsigned char* data, size_t length);
