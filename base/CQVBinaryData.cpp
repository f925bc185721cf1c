/*
 * Keeps its own heap copy of the given bytes until destroyed.
 */
#include "base/CQVBinaryData.h"

#include <cstring>

CQVBinaryData::CQVBinaryData(const void* source, uint32_t length) : m_nLength(length) {
  if (length == 0) return;
  m_pData = new uint8_t[length]();
  // With a null source the buffer stays zero-filled.
  if (source) std::memcpy(m_pData, source, length);
}

CQVBinaryData::~CQVBinaryData() {
  delete[] m_pData;
}
