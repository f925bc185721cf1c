// One line-buffered text file of the bandwidth estimator's adjustments: values
// are appended to the current line and written out with flush.
//
// Not thread-safe; the estimator writes it under its own lock.
#pragma once

#include <cstdio>
#include <string>

class CQoSAdjustReport {
 public:
  // Creates (or empties) the file; IsOpen tells whether that worked.
  explicit CQoSAdjustReport(const char* file_name);
  ~CQoSAdjustReport();
  CQoSAdjustReport(const CQoSAdjustReport&) = delete;
  CQoSAdjustReport& operator=(const CQoSAdjustReport&) = delete;

  bool IsOpen() const { return m_fp != nullptr; }

  // Integers as "%5d"-style columns, floating values with three decimals.
  CQoSAdjustReport& operator<<(char value) { return Int(value); }
  CQoSAdjustReport& operator<<(unsigned char value) { return Int(value); }
  CQoSAdjustReport& operator<<(short value) { return Int(value); }
  CQoSAdjustReport& operator<<(unsigned short value) { return Int(value); }
  CQoSAdjustReport& operator<<(int value) { return Int(value); }
  CQoSAdjustReport& operator<<(unsigned int value);
  CQoSAdjustReport& operator<<(long value);
  CQoSAdjustReport& operator<<(unsigned long value);
  CQoSAdjustReport& operator<<(long long value);
  CQoSAdjustReport& operator<<(float value) { return *this << static_cast<double>(value); }
  CQoSAdjustReport& operator<<(double value);
  CQoSAdjustReport& operator<<(const void* pointer);
  CQoSAdjustReport& operator<<(const char* text);  // nothing for null
  CQoSAdjustReport& operator<<(const std::string& text);

  // Writes the line (with "\n" when asked), empties it and flushes the file.
  // kQosFailure without file, for an empty line or when the write fails.
  int flush(bool newline);

 private:
  CQoSAdjustReport& Int(int value);
  template <typename T>
  CQoSAdjustReport& Append(const char* format, T value);

  FILE* m_fp = nullptr;
  std::string m_LineBuff;
};
