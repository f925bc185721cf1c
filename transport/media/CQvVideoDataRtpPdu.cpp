/*
 * Encodes and decodes the video RTP message: the type, the feed information, then a counted
 * payload, with the feed fields in the same order both ways.
 */
#include "transport/media/CQvVideoDataRtpPdu.h"

#include "transport/media/QvPduFormat.h"

void CQvNetFeedInfo::Encode(QvByteBuffer& buffer) const {
  buffer.WriteUInt16(m_nSequence);
  buffer.WriteUInt32(m_nTick);
  buffer.WriteUInt8(m_nFlags);
}

bool CQvNetFeedInfo::Decode(QvByteBuffer& buffer) {
  return QvPduReader(buffer).U16(&m_nSequence).U32(&m_nTick).U8(&m_nFlags).ok();
}

void CQvVideoDataRtpPdu::StreamTo(QvByteBuffer& buffer, const CQvNetFeedInfo& feed, const char* payload,
                                  size_t length) {
  buffer.WriteUInt16(kQvPduVideoRtpData);
  feed.Encode(buffer);
  WritePduBytes(buffer, payload, length);
}

void CQvVideoDataRtpPdu::StreamTo(QvByteBuffer& buffer, uint8_t flags, const char* payload, size_t length) {
  CQvNetFeedInfo feed;
  feed.m_nFlags = flags;
  StreamTo(buffer, feed, payload, length);
}

bool CQvVideoDataRtpPdu::StreamFrom(QvByteBuffer& buffer) {
  std::string payload;
  QvPduReader read(buffer);
  // Decode makes its own reader on the same buffer, so its result must be tested here: a failure
  // in it would not show in read.ok().
  if (!read.U16(&m_nType).ok() || !m_feed.Decode(buffer) || !read.Text(&payload).ok()) return false;
  m_payload.assign(payload.begin(), payload.end());
  return true;
}
