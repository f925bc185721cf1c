// Result codes of the media engine's common runtime (the QVSE_ namespace and
// the Wse helpers): threads, queues, timers and synchronisation primitives.
#pragma once

inline constexpr int kWseOk = 0;
inline constexpr int kWseNotSupported = -1;  // also "not found" where an operation says so
inline constexpr int kWseFailure = 2;
inline constexpr int kWseInvalidArgument = 4;
inline constexpr int kWseNullPointer = 5;
inline constexpr int kWseTimedOut = 1000222;
