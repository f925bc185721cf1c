/*
 * Writes the type number, then the command bytes as they are; a null or empty command leaves the
 * type alone.
 */
#include "transport/media/CQvVideoCommandPdu.h"

#include "transport/media/QvPduFormat.h"

void CQvVideoCommandPdu::StreamTo(QvByteBuffer& buffer, const char* bytes, size_t length) {
  buffer.WriteUInt16(kQvPduVideoCommand);
  if (bytes && length) buffer.WriteBytes(bytes, length);
}
