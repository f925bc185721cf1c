// The tracing client: every component logs through these functions, which hand
// each line to the tracing library (libqvtracer.so) loaded at start-up. Without
// the library every call returns at once and the line is dropped.
//
// Safe to call from any thread at any time, also during static initialisation:
// the client is set up on first use.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cwchar>

class CQVBinaryData;
class ITracerCollectSink;

extern "C" {
void CQvtracerAddLogA(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The first "%s" of the format takes a narrow string (the calling function's
// signature), every later "%s" a wide one; "%ls" and "%S" always take wide ones.
void CQvtracerAddLogW(const wchar_t* format, ...);
// printf-style; the formatted text is logged as one UTF-8 line.
void CQvtracerAddLogC(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Written only while a collect sink is registered, then also handed to the sink.
void CTracerCollectLogA(const char* format, ...) __attribute__((format(printf, 1, 2)));
// One record of the real-time data log: length bytes copied from data at once.
void CQvtracerWebRTCBinaryData(uint32_t length, const void* data);
void CQvtracerWebRTCLogA();
// Texts that name and head a crash file; a null or empty text keeps the last one.
void CQvtracerModelVersion(const char* model, const char* version);
void CQvtracerMeetInfo(const char* meetId, const char* rosterId);
// The newest crash report of the model, or null; reading it deletes the crash
// file. The caller owns the result and calls Release().
CQVBinaryData* CQvtracerCrashReport();
// sink must stay alive until it is replaced (null switches collect lines off).
void CTracerCollectEnabled(ITracerCollectSink* sink);
}

// Null once the tracing library is loaded (which this loads when it was
// not), else why it could not be, in words the start can show.
const char* CQvtracerLoadFailure();

// Wide substring search: an empty part gives the text itself, else the first
// position where part starts, or null.
const wchar_t* wwcsstr(const wchar_t* text, const wchar_t* part);

// Log line forms. The first two arguments of every line are the calling
// function's full signature and its source line; the tracing library adds the
// time, process and thread ids and the line end.
#define QV_LOG_INFO(fmt, ...) \
  CQvtracerAddLogA("%s [line# %d] : >" fmt, __PRETTY_FUNCTION__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define QV_LOG_WARN(fmt, ...)                                                                       \
  CQvtracerAddLogA("%s [line# %d] : *** WARN ******* >" fmt "< *************", __PRETTY_FUNCTION__, \
                   __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define QV_LOG_ERROR(fmt, ...)                                                                      \
  CQvtracerAddLogA("%s [line# %d] : *** ERROR ****** >" fmt "< *************", __PRETTY_FUNCTION__, \
                   __LINE__ __VA_OPT__(, ) __VA_ARGS__)
// The tag by which log lines tell objects apart: the low 32 bits of the
// object's address, as the format has always shown it ("0x%08X").
inline unsigned QvLogAddress(const void* object) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(object)); }
// An information line that names the object it is about.
#define QV_LOG_INFO_OBJ(obj, fmt, ...)                                              \
  CQvtracerAddLogA("%s [line# %d] : [0x%08X] >" fmt, __PRETTY_FUNCTION__, __LINE__, \
                   QvLogAddress(obj) __VA_OPT__(, ) __VA_ARGS__)
// The same lines, also handed to a registered collect sink.
#define QV_COLLECT_INFO(fmt, ...) \
  CTracerCollectLogA("%s [line# %d] : >" fmt, __PRETTY_FUNCTION__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define QV_COLLECT_WARN(fmt, ...)                                                                     \
  CTracerCollectLogA("%s [line# %d] : *** WARN ******* >" fmt "< *************", __PRETTY_FUNCTION__, \
                     __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define QV_COLLECT_ERROR(fmt, ...)                                                                    \
  CTracerCollectLogA("%s [line# %d] : *** ERROR ****** >" fmt "< *************", __PRETTY_FUNCTION__, \
                     __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// The core's short form: the function's bare name, the line, no end marker.
#define QV_SLOG_INFO(fmt, ...) \
  CQvtracerAddLogA("%s [#%d]: INFO >" fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define QV_SLOG_WARN(fmt, ...) \
  CQvtracerAddLogA("%s [#%d]: WARN >" fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define QV_SLOG_ERROR(fmt, ...) \
  CQvtracerAddLogA("%s [#%d]: ERROR >" fmt, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
