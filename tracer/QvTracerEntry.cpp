// The entry points of the tracing library. Loading the library opens this
// process's logs, removes old ones and installs the crash handlers; the logs
// are closed when the process exits.
#include <atomic>
#include <climits>
#include <string>
#include <type_traits>

#include "base/ITracerCollectSink.h"
#include "base/QvTracerEntryPoints.h"
#include "tracer/CCpuUsage.h"
#include "tracer/CCrashHandler.h"
#include "tracer/CLogFile.h"
#include "tracer/QvCrashReport.h"
#include "tracer/QvTraceLine.h"
#include "tracer/QvTracerExport.h"
#include "tracer/QvWideFormat.h"

namespace {

// Never destroyed: other threads may log while the process exits, and after
// Close() their writes do nothing instead of touching a destroyed lock.
CLogFile* const g_LogFile = new CLogFile();
CCpuUsage* const g_cpuUsage = new CCpuUsage();
std::atomic<ITracerCollectSink*> g_tracerCollectSink{nullptr};

struct TracerLifetime {
  TracerLifetime() {
    g_LogFile->Open();
    CCrashHandler::Install(*g_LogFile);
  }
  ~TracerLifetime() { g_LogFile->Close(); }
  TracerLifetime(const TracerLifetime&) = delete;
  TracerLifetime& operator=(const TracerLifetime&) = delete;
} g_lifetime;

void Write(QvTraceLine& line) {
  std::string_view text = line.EndLine();
  g_LogFile->WriteText(text.data(), text.size());
}

}  // namespace

QV_TRACER_EXPORT void QVTRACERA(const char*, const char* format, va_list arguments) {
  if (!format || !g_LogFile->IsOpen()) return;
  CCrashHandler::EnsureAltStack();
  QvTraceLine line(FormatTimeStamp(), true);
  line.AppendFormatted(format, arguments);
  Write(line);
}

QV_TRACER_EXPORT void QVTRACERW(const wchar_t*, const wchar_t* format, va_list arguments) {
  if (!format || !g_LogFile->IsOpen()) return;
  CCrashHandler::EnsureAltStack();
  QvTimeStamp stamp = FormatTimeStamp();
  std::string message = FormatWideMessage(format, arguments);
  QvTraceLine line(stamp, false);
  line.AppendText(message);
  Write(line);
}

QV_TRACER_EXPORT void TRACERCOLLECTTRACERA(const char*, const char* format, va_list arguments) {
  ITracerCollectSink* sink = g_tracerCollectSink.load();
  // Once the log is closed (the process is ending) the sink is not called either.
  if (!sink || !format || !g_LogFile->IsOpen()) return;
  CCrashHandler::EnsureAltStack();
  QvTimeStamp stamp = FormatTimeStamp();
  int cpu[2];
  bool sampled = g_cpuUsage->SampleIfDue(stamp.msInMinute, cpu[0], cpu[1]);
  QvTraceLine line(stamp, true, sampled ? cpu : nullptr);
  line.AppendFormatted(format, arguments);
  sink->OnCollectLog(line.Text());
  Write(line);
}

// The length is unsigned, as the clients pass it; a record that a reader of
// the signed 32-bit length field would misread is not written.
QV_TRACER_EXPORT void QVTRACER_WEBRTC_DATA(uint32_t length, const void* data) {
  if ((length > 0 && !data) || length > INT32_MAX) return;
  CCrashHandler::EnsureAltStack();
  g_LogFile->WriteRtcData(length, data);
}

QV_TRACER_EXPORT void QVMODELVERSION(const char* model, const char* version) {
  g_LogFile->SetModelVersion(model, version);
}

QV_TRACER_EXPORT void QVMEETINFO(const char* meetId, const char* rosterId) {
  g_LogFile->SetMeetInfo(meetId, rosterId);
}

QV_TRACER_EXPORT CQVBinaryData* QVCRASHREPORT() {
  std::string path = g_LogFile->GetCrashFilePath();
  return path.empty() ? nullptr : ReadCrashReport(path);
}

QV_TRACER_EXPORT void TRACERCOLLECTENABLE(ITracerCollectSink* sink) {
  g_tracerCollectSink = sink;
}

static_assert(std::is_same_v<decltype(QVTRACERA), QvTracerTextProc>);
static_assert(std::is_same_v<decltype(TRACERCOLLECTTRACERA), QvTracerTextProc>);
static_assert(std::is_same_v<decltype(QVTRACERW), QvTracerWideTextProc>);
static_assert(std::is_same_v<decltype(QVTRACER_WEBRTC_DATA), QvTracerDataProc>);
static_assert(std::is_same_v<decltype(QVMODELVERSION), QvTracerPairProc>);
static_assert(std::is_same_v<decltype(QVMEETINFO), QvTracerPairProc>);
static_assert(std::is_same_v<decltype(QVCRASHREPORT), QvTracerCrashReportProc>);
static_assert(std::is_same_v<decltype(TRACERCOLLECTENABLE), QvTracerCollectEnableProc>);
