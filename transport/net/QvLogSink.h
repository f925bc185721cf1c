// The runtime's own log: its lines go to the sinks registered here (the
// transport manager registers one that writes into the tracing client), each
// sink receiving lines of its minimum severity and above. Without a sink the
// lines are dropped.
//
// Threading: any thread may log, add or remove; a sink's OnLogMessage may be
// called from several threads at once. RemoveLogToStream returns only when no
// call into that sink is running.
#pragma once

#include <string>

enum class QvLogSeverity { kVerbose = 0, kInfo = 1, kWarning = 2, kError = 3 };

class QvLogSink {
 public:
  virtual void OnLogMessage(const std::string& line) = 0;

 protected:
  ~QvLogSink() = default;
};

class QvLogMessage {
 public:
  static void AddLogToStream(QvLogSink* sink, QvLogSeverity min_severity);
  static void RemoveLogToStream(QvLogSink* sink);
  // printf-style; formatted only when some sink wants the severity.
  static void Log(QvLogSeverity severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
};

#define QV_NET_LOG(severity, fmt, ...) \
  QvLogMessage::Log(QvLogSeverity::severity, "%s: " fmt, __func__ __VA_OPT__(, ) __VA_ARGS__)
