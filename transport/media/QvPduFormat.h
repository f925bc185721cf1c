// The media-server messages' common format: type numbers, the protocol
// version, connection types, and the field reader and text writer every
// message class uses. Integers are big-endian (QvByteBuffer's default order);
// a text is a 16-bit byte count and that many bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/session/QvByteBuffer.h"

// The room a buffer takes for one control message of the media servers.
constexpr size_t kPduCapacity = 1024;

enum QvPduType : uint16_t {
  kQvPduKeepAliveRequest = 1,
  kQvPduKeepAliveResponse = 2,
  kQvPduJoinConferenceRequest = 3,
  kQvPduJoinConferenceResponse = 4,
  kQvPduLeaveConferenceRequest = 5,
  kQvPduLeaveConferenceResponse = 6,
  kQvPduVideoCommand = 7,
  kQvPduVideoRtpData = 8,
  kQvPduVideoRtcpData = 9,
  kQvPduAudioRtpData = 10,
  kQvPduQosReport = 11,
  kQvPduQosControl = 12,
  kQvPduVideoBind = 13,
  kQvPduQuality = 14,
  kQvPduP2PBind = 15,
  kQvPduP2PBindResponse = 16,
  kQvPduP2PConnectRequest = 17,
  kQvPduP2PConnectResponse = 18,
  kQvPduP2PSwitch = 19,
  kQvPduNetworkQos = 21,
  kQvPduAudioCommand = 202,
  kQvPduAudioCommandAck = 203,
};

// Written after the type of the client's requests and of the quality message.
inline constexpr uint16_t kQvPduVersion = 14;

// Who sends a session-control message (types 3 to 6).
enum QV_CONNECTION_TYPE : uint16_t {
  kQvConnVideoCommandTcp = 16,
  kQvConnVideoCommandWebSocket = 1040,
  kQvConnVideoDataUdp = 33,
  kQvConnVideoDataTcp = 36,
  kQvConnVideoDataWebSocket = 1060,
  kQvConnP2PVideoDataUdp = 161,
  kQvConnAudioUdp = 9,
  kQvConnAudioTcp = 10,  // also over a web socket
};
inline constexpr uint16_t kQvConnEdgeServer = 0x40;  // added for a connection to an edge server
inline constexpr uint16_t kQvConnUdpBit = 0x01;
inline constexpr uint16_t kQvConnP2PBit = 0x80;

// The largest count a 16-bit length field holds; longer texts and payloads
// are cut to it, so that a written message always reads back as written.
inline constexpr size_t kQvPduMaxField = 65535;

// Session-control messages (types 1 to 6) are at least 3 bytes long.
bool IsConnectPdu(const char* data, size_t length);

// Reads fields one after the other from the read position; after the first
// read that fails (too few bytes) every later read fails too and leaves its
// output alone.
class QvPduReader {
 public:
  explicit QvPduReader(QvByteBuffer& buffer) : buffer_(buffer) {}

  QvPduReader& U8(uint8_t* value);
  QvPduReader& U16(uint16_t* value);
  QvPduReader& U32(uint32_t* value);
  QvPduReader& U64(uint64_t* value);
  // A 16-bit count, then exactly that many bytes.
  QvPduReader& Text(std::string* text);
  bool ok() const { return ok_; }
  size_t left() const { return buffer_.Length(); }

 private:
  template <typename T>
  QvPduReader& Read(T* value, bool (QvByteBuffer::*read)(T*));

  QvByteBuffer& buffer_;
  bool ok_ = true;
};

// Appends text as a 16-bit count and its bytes, cut to kQvPduMaxField.
void WritePduText(QvByteBuffer& buffer, const std::string& text);
void WritePduBytes(QvByteBuffer& buffer, const char* data, size_t length);
