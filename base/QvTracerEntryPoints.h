// The entry points of the tracing library (libqvtracer.so), looked up by name.
// The client and the library both build against these types, so a change of
// one signature cannot go unnoticed on either side.
#pragma once

#include <cstdarg>
#include <cstdint>

class CQVBinaryData;
class ITracerCollectSink;

extern "C" {
// QVTRACERA, TRACERCOLLECTTRACERA: one printf-style line. The tag is not read.
using QvTracerTextProc = void(const char* tag, const char* format, va_list arguments);
// QVTRACERW: one wide line; the first "%s" of the format takes a narrow string
// (the calling function's signature), every later "%s" a wide one.
using QvTracerWideTextProc = void(const wchar_t* tag, const wchar_t* format, va_list arguments);
// QVTRACER_WEBRTC_DATA: one record of the real-time data log.
using QvTracerDataProc = void(uint32_t length, const void* data);
// QVMODELVERSION, QVMEETINFO: texts that name and head a crash file.
using QvTracerPairProc = void(const char* first, const char* second);
// QVCRASHREPORT: the newest crash report of the model, or null; the caller releases it.
using QvTracerCrashReportProc = CQVBinaryData*();
// TRACERCOLLECTENABLE: registers the collect sink; null switches collect lines off.
using QvTracerCollectEnableProc = void(ITracerCollectSink* sink);
}

// The name the library is found under, in the client's folder (QvModule.h).
inline constexpr const char* kQvTracerLibraryName = "libqvtracer.so";
