// A reference-counted byte buffer. The tracing library hands one across the
// library border (the newest crash report); whoever holds the last reference
// calls Release(), which frees it with the code that made it.
#pragma once

#include <cstdint>

#include "base/CQVObject.h"

class CQVBinaryData : public CQVObject {
 public:
  // A zeroed buffer of length bytes, filled from source when source is given
  // (source must then hold length bytes). A length of 0 leaves m_pData null.
  CQVBinaryData(const void* source, uint32_t length);

  uint8_t* m_pData = nullptr;
  uint32_t m_nLength = 0;

 protected:
  ~CQVBinaryData() override;
};
