// The model layer's log: an in-memory ring of the 800 most recent lines, not
// the tracing library's files. Every function may be called from any thread.
#pragma once

#include <chrono>
#include <string>

// The notification QVLogToServer posts, with the message text (std::string)
// as its object.
inline constexpr char kQVAddLog2ServerNotification[] = "NSAddLog2ServerNotification";

// The number of lines the ring keeps.
inline constexpr int kQVLogRingLines = 800;

// Formats the message and appends the line
// "<date>[<date> pid=<pid>, tid=<thread id, hex>] <message>"; an empty message
// appends nothing.
void QVLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// QVLog of the formatted message as written, then the notification
// kQVAddLog2ServerNotification with that message, posted on this thread.
void QVLogToServer(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The ring's lines, oldest first, each followed by "\n"; empty before the first.
std::string QVLogDump();

struct QVFreeMemory {
  double megabytes = 0;
  double bytes = 0;
};
// Free physical memory; zero when the system does not say.
QVFreeMemory QVGetFreeMemory();

// The date text of a log line, in local time: "MM-dd-yyyy HH:mm:ss.SSS" with
// the calendar year.
std::string QVLogDateText(std::chrono::system_clock::time_point time);

// The two line forms of model code: the calling function, its line and the
// free memory, then the message ("failed" lines framed by asterisks).
#define QVMODEL_LOG_INFO(format, ...)                                                                      \
  QVLog("%s [line# %d] MEM[%.02fM] : >" format, __PRETTY_FUNCTION__, __LINE__, QVGetFreeMemory().megabytes \
            __VA_OPT__(, ) __VA_ARGS__)
#define QVMODEL_LOG_FAILED(format, ...)                                                      \
  QVLog("%s [line# %d] MEM[%.02fM] : ************* >" format "< *************", __PRETTY_FUNCTION__, \
        __LINE__, QVGetFreeMemory().megabytes __VA_OPT__(, ) __VA_ARGS__)
