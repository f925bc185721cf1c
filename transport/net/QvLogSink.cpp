/*
 * Keeps one process-wide list of sinks and hands log lines to those that want them. Log holds the
 * list's lock shared while it calls the sinks; adding and removing take it exclusively, so a sink
 * must not do either from OnLogMessage.
 */
#include "transport/net/QvLogSink.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace {

struct SinkList {
  std::shared_mutex mutex;
  std::vector<std::pair<QvLogSink*, QvLogSeverity>> sinks;
};

SinkList& Sinks() {
  static SinkList* list = new SinkList;  // never destroyed: threads may log until the process ends
  return *list;
}

}  // namespace

void QvLogMessage::AddLogToStream(QvLogSink* sink, QvLogSeverity min_severity) {
  SinkList& list = Sinks();
  std::unique_lock lock(list.mutex);
  list.sinks.emplace_back(sink, min_severity);
}

void QvLogMessage::RemoveLogToStream(QvLogSink* sink) {
  SinkList& list = Sinks();
  std::unique_lock lock(list.mutex);
  std::erase_if(list.sinks, [sink](const auto& entry) { return entry.first == sink; });
}

void QvLogMessage::Log(QvLogSeverity severity, const char* format, ...) {
  SinkList& list = Sinks();
  std::shared_lock lock(list.mutex);
  std::string line;
  for (const auto& [sink, min_severity] : list.sinks) {
    if (severity < min_severity) continue;
    // Formatted for the first interested sink and reused for the rest.
    if (line.empty()) {
      va_list args;
      va_start(args, format);
      char buffer[1024];
      int length = vsnprintf(buffer, sizeof buffer, format, args);
      va_end(args);
      if (length < 0) return;
      // vsnprintf returns the uncut length: a line of 3,000 characters is stored as its first
      // 1,023.
      line.assign(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
    }
    sink->OnLogMessage(line);
  }
}
