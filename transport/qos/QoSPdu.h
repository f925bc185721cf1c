// The QoS engine's own messages to the engine at the far end of a media
// session: lost-packet requests, snapshot commands, network-type and WiFi-level
// notices and the four packets of a bandwidth probe. Each starts with a 5-byte
// header (type, reserve); integers are big-endian (QvByteBuffer's default
// order). They travel wrapped in a QoS control message (CQosControlPdu).
//
// Not thread-safe: a message is a short-lived value of the code that builds or
// parses it.
#pragma once

#include <cstdint>

class QvByteBuffer;

enum QoSPduType : uint8_t {
  QoS_LOST_REQ = 1,
  QoS_SNAPSHOT = 2,
  QoS_NET_TYPE_NOTIFY = 3,
  QoS_WIFI_ENG = 4,
  QoS_NETWORK_PROBE = 5,
};

class CQoSPduBase {
 public:
  CQoSPduBase(uint8_t type, uint32_t reserve) : m_nType(type), m_nReserve(reserve) {}
  virtual ~CQoSPduBase() = default;

  // Reads the header and the body. Fails, reading nothing and changing no
  // field, when fewer bytes than the message's length are unread or the type
  // is not this message's; is-OK is then clear.
  virtual bool Decode(QvByteBuffer& buffer);
  // Appends the header (reserve written as 0) and the body; sets is-OK.
  virtual bool Encode(QvByteBuffer& buffer);
  virtual uint32_t GetReserve() const { return m_nReserve; }
  // The type once encoded or decoded; 0 (and an error logged) before.
  virtual uint8_t GetType() const;
  virtual bool IsOK() const { return m_bIsOK; }

  static uint32_t GetLength() { return kHeaderLength; }
  // The type byte at the read position, not consumed; 0 for an empty buffer.
  static uint8_t PeekType(QvByteBuffer& buffer);

 protected:
  static constexpr uint32_t kHeaderLength = 5;

  // The whole message's length, header included.
  virtual uint32_t WireLength() const { return kHeaderLength; }
  // Called with at least WireLength() - 5 bytes unread.
  virtual void DecodeBody(QvByteBuffer& /*buffer*/) {}
  virtual void EncodeBody(QvByteBuffer& /*buffer*/) const {}

 private:
  uint8_t m_nType;
  uint32_t m_nReserve;
  bool m_bIsOK = false;
};

// One integer after the header.
template <uint8_t Type, typename Value>
class CQoSValuePdu : public CQoSPduBase {
 public:
  explicit CQoSValuePdu(Value value = 0, uint32_t reserve = 0, uint8_t type = Type)
      : CQoSPduBase(type, reserve), m_value(value) {}
  static uint32_t GetLength() { return kHeaderLength + sizeof(Value); }

 protected:
  uint32_t WireLength() const override { return GetLength(); }
  void DecodeBody(QvByteBuffer& buffer) override;
  void EncodeBody(QvByteBuffer& buffer) const override;

  Value m_value;
};

// Asks the far end for a lost packet.
class CQoSLostReq : public CQoSValuePdu<QoS_LOST_REQ, uint16_t> {
 public:
  using CQoSValuePdu::CQoSValuePdu;
  uint16_t GetID() const { return m_value; }
};

// Non-zero flag: create a snapshot; zero: recover the latest one.
class CQoSSnapShot : public CQoSValuePdu<QoS_SNAPSHOT, int8_t> {
 public:
  using CQoSValuePdu::CQoSValuePdu;
  int8_t GetFlag() const { return m_value; }
};

class CQoSNetTypeNotify : public CQoSValuePdu<QoS_NET_TYPE_NOTIFY, uint8_t> {
 public:
  using CQoSValuePdu::CQoSValuePdu;
  uint8_t GetNetType() const { return m_value; }
};

class CQoSWIFIEng : public CQoSValuePdu<QoS_WIFI_ENG, uint8_t> {
 public:
  using CQoSValuePdu::CQoSValuePdu;
  uint8_t GetLevel() const { return m_value; }
};

// One packet of a bandwidth probe cycle.
class CQoSNetworkProbe : public CQoSPduBase {
 public:
  enum ProbePacketType : uint8_t { kRequest = 0, kAcknowledgement = 1, kFinish = 2, kResult = 3 };

  // The counters are -1 (not filled) unless given.
  CQoSNetworkProbe(uint8_t probe_packet_type = kRequest, uint16_t sequence = 0)
      : CQoSNetworkProbe(probe_packet_type, sequence, 0, -1, -1) {}
  CQoSNetworkProbe(uint8_t probe_packet_type, uint16_t sequence, uint8_t response)
      : CQoSNetworkProbe(probe_packet_type, sequence, response, -1, -1) {}
  CQoSNetworkProbe(uint8_t probe_packet_type, uint16_t sequence, int32_t received_packet_num, int32_t receive_rate)
      : CQoSNetworkProbe(probe_packet_type, sequence, 0, received_packet_num, receive_rate) {}

  uint8_t GetProbePacketType() const { return m_nProbePacketType; }
  // In an acknowledgement: 1 accepted, 0 refused.
  uint8_t GetResponse() const { return m_nResponse; }
  uint16_t GetSequence() const { return m_nSequence; }
  int32_t GetReceivedPacketNum() const { return m_nReceivedPacketNum; }
  int32_t GetReceiveRate() const { return m_nReceiveRate; }  // bytes per second
  static uint32_t GetLength() { return kHeaderLength + 12; }

 protected:
  uint32_t WireLength() const override { return GetLength(); }
  void DecodeBody(QvByteBuffer& buffer) override;
  void EncodeBody(QvByteBuffer& buffer) const override;

 private:
  CQoSNetworkProbe(uint8_t probe_packet_type, uint16_t sequence, uint8_t response, int32_t received_packet_num,
                   int32_t receive_rate)
      : CQoSPduBase(QoS_NETWORK_PROBE, 0),
        m_nProbePacketType(probe_packet_type),
        m_nResponse(response),
        m_nSequence(sequence),
        m_nReceivedPacketNum(received_packet_num),
        m_nReceiveRate(receive_rate) {}

  uint8_t m_nProbePacketType;
  uint8_t m_nResponse;
  uint16_t m_nSequence;
  int32_t m_nReceivedPacketNum;
  int32_t m_nReceiveRate;
};
