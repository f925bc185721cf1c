/*
 * Collects formatted values into one pending line in memory and writes that line to a text file on
 * flush. The stream operators work whether or not the file could be opened, so a failed open only
 * shows in IsOpen and in the answer of flush. Integers other than long long, floating values and
 * pointers are formatted by Append, while text is added as it is.
 */
#include "transport/qos/CQoSAdjustReport.h"

#include <algorithm>

#include "base/QvTracerClient.h"
#include "transport/net/CTextFormator.h"
#include "transport/net/WseResult.h"
#include "transport/qos/QvQosTypes.h"

CQoSAdjustReport::CQoSAdjustReport(const char* file_name) {
  if (!file_name) {
    QV_LOG_ERROR("pFileName");
    return;
  }
  m_fp = std::fopen(file_name, "w");
}

CQoSAdjustReport::~CQoSAdjustReport() {
  if (m_fp) std::fclose(m_fp);
}

template <typename T>
CQoSAdjustReport& CQoSAdjustReport::Append(const char* format, T value) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, format, value);
  // snprintf answers the length it wanted, not what fitted: 1e300 as "%.3f" wants 305 characters,
  // and the 63 that are in the buffer are appended. A negative length is a formatting error and
  // adds nothing.
  if (length > 0) m_LineBuff.append(text, std::min<size_t>(static_cast<size_t>(length), sizeof text - 1));
  return *this;
}

CQoSAdjustReport& CQoSAdjustReport::Int(int value) {
  return Append("%5d", value);
}

CQoSAdjustReport& CQoSAdjustReport::operator<<(unsigned int value) {
  return Append("%5u", value);
}

CQoSAdjustReport& CQoSAdjustReport::operator<<(long value) {
  return Append("%5ld", value);
}

CQoSAdjustReport& CQoSAdjustReport::operator<<(unsigned long value) {
  return Append("%5lu", value);
}

CQoSAdjustReport& CQoSAdjustReport::operator<<(long long value) {
  char text[65];
  if (Int64ToText(value, text, sizeof text) == kWseOk) m_LineBuff += text;
  return *this;
}

CQoSAdjustReport& CQoSAdjustReport::operator<<(double value) {
  return Append("%.3f", value);
}

CQoSAdjustReport& CQoSAdjustReport::operator<<(const void* pointer) {
  return Append("0x%p", pointer);
}

CQoSAdjustReport& CQoSAdjustReport::operator<<(const char* text) {
  if (text) m_LineBuff += text;
  return *this;
}

CQoSAdjustReport& CQoSAdjustReport::operator<<(const std::string& text) {
  m_LineBuff += text;
  return *this;
}

int CQoSAdjustReport::flush(bool newline) {
  if (!m_fp) {
    QV_LOG_ERROR("m_fp");
    return kQosFailure;
  }
  // Added before the emptiness check, so flush(true) on an empty line writes a bare line end; only
  // flush(false) can fail for emptiness.
  if (newline) m_LineBuff += "\n";
  if (m_LineBuff.empty()) {
    QV_LOG_ERROR("m_LineBuff.length()");
    return kQosFailure;
  }
  const bool written = std::fwrite(m_LineBuff.data(), 1, m_LineBuff.size(), m_fp) == m_LineBuff.size();
  // Emptied after a failed write too, so the next flush does not repeat this line.
  m_LineBuff.clear();
  return written && std::fflush(m_fp) == 0 ? kQosOk : kQosFailure;
}
