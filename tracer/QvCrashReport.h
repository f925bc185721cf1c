// Crash files: the application log of a crashed process, renamed to
// "native.crash.mac.<model>.<version>.<local time>.exception" in the log
// folder, and read back (and removed) as a crash report by a later run.
#pragma once

#include <string>

class CQVBinaryData;

inline constexpr char kCrashFilePrefix[] = "native.crash.mac.";
inline constexpr char kCrashFileSuffix[] = ".exception";
// A crash report holds at most this many bytes of the end of the crash file.
inline constexpr size_t kCrashReportTail = 251 * 1024;

// The full path of the newest crash file of model in folder: its name begins
// with "native.crash.mac.<model>." and ends with ".exception"; the newest by
// modification time, then by name. "" when model is empty or nothing matches.
std::string getQuorvelLastExceptionFile(const std::string& folder, const std::string& model);

// The crash report of the crash file at path, which is removed: its name, "*",
// its last bytes (at most kCrashReportTail) and a NUL, in a buffer of the name
// length + 1 + those bytes + 129, zero behind them. Null, and the file kept,
// when it cannot be read.
CQVBinaryData* ReadCrashReport(const std::string& path);
