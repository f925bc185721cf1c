// Crash capture: when the process dies of an uncaught exception or of a fatal
// signal (SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV), the crash description,
// the crash header and the end marker are written to the application log,
// which then becomes a crash file; the process then ends by that signal
// (SIGABRT for an uncaught exception), so its exit status tells how it died.
//
// The signal path is async-signal-safe: everything it needs (locale, user,
// UTC offset, the unwinder) is read at Install, and it writes with write(2).
// SIGPIPE is ignored for the whole process: a closed connection is no crash.
#pragma once

class CLogFile;

class CCrashHandler {
 public:
  // Installs the handlers for the whole process, writing their banner to log
  // first. Call once, after log.Open(); log must live until the process ends.
  static void Install(CLogFile& log);
  // Gives the calling thread an alternate signal stack, unless it has one, so
  // that a stack overflow can still be reported. Cheap after the first call.
  static void EnsureAltStack();
};
