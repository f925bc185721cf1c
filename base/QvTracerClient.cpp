/*
 * Forwards log calls to functions found by name in a shared library, which is opened once, on the
 * first call that needs it. LoadTracer opens it and binds the entry points kept in TracerClient,
 * and Client holds that result for the life of the process. The other entry points are looked up
 * by Lookup at each call. If the library or a name is missing, the pointer is null and the call
 * does nothing or returns null.
 */
#include "base/QvTracerClient.h"

#include <dlfcn.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>

#include "base/QvModule.h"
#include "base/QvTracerEntryPoints.h"

namespace {

// Filled once, on first use, and never destroyed, so that lines written
// while the process exits still reach the library.
struct TracerClient {
  void* library = nullptr;
  QvTracerTextProc* addLogA = nullptr;
  QvTracerWideTextProc* addLogW = nullptr;
  QvTracerTextProc* collectLogA = nullptr;
  QvTracerDataProc* webRtcData = nullptr;
  // Why there is no library; empty while there is one.
  std::string failure;
};

// The null check is needed because glibc takes a null handle as RTLD_DEFAULT and would search the
// whole process for the name.
template <class Proc>
Proc* Bind(void* library, const char* name) {
  return library ? reinterpret_cast<Proc*>(dlsym(library, name)) : nullptr;
}

TracerClient LoadTracer() {
  TracerClient client;
  // Never closed: other threads may log until the process ends.
  QvModule module = QvOpenModule(kQvTracerLibraryName, QvModuleLocations(kQvTracerLibraryName));
  client.library = module.handle;
  client.failure = std::move(module.failure);
  client.addLogA = Bind<QvTracerTextProc>(client.library, "QVTRACERA");
  client.addLogW = Bind<QvTracerWideTextProc>(client.library, "QVTRACERW");
  client.collectLogA = Bind<QvTracerTextProc>(client.library, "TRACERCOLLECTTRACERA");
  client.webRtcData = Bind<QvTracerDataProc>(client.library, "QVTRACER_WEBRTC_DATA");
  return client;
}

// Threads that arrive during the first load wait for it, as the language guarantees for a local
// static. A failed load is not tried again.
const TracerClient& Client() {
  static const TracerClient* const client = new TracerClient(LoadTracer());
  return *client;
}

template <class Proc>
Proc* Lookup(const char* name) {
  return Bind<Proc>(Client().library, name);
}

// Hands an already formatted text to a narrow entry point, which wants a va_list.
void LogText(QvTracerTextProc* proc, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  proc("", format, arguments);
  va_end(arguments);
}

}  // namespace

// The text belongs to the client, so the pointer stays valid and the caller must not free it.
const char* CQvtracerLoadFailure() {
  return Client().library ? nullptr : Client().failure.c_str();
}

void CQvtracerAddLogA(const char* format, ...) {
  QvTracerTextProc* proc = Client().addLogA;
  if (!proc || !format) return;
  va_list arguments;
  va_start(arguments, format);
  proc("", format, arguments);
  va_end(arguments);
}

void CQvtracerAddLogW(const wchar_t* format, ...) {
  QvTracerWideTextProc* proc = Client().addLogW;
  if (!proc || !format) return;
  va_list arguments;
  va_start(arguments, format);
  proc(L"", format, arguments);
  va_end(arguments);
}

void CQvtracerAddLogC(const char* format, ...) {
  QvTracerTextProc* proc = Client().addLogA;
  if (!proc || !format) return;
  va_list arguments;
  va_start(arguments, format);
  va_list measure;
  // Formatting uses up the list it reads, so the measuring pass gets a copy and the writing pass
  // the original.
  va_copy(measure, arguments);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A formatting error gives a negative length, and then an empty text is logged.
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra one makes room for the terminating NUL: for "abc" length is 3 and the size passed is
  // 4.
  if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  va_end(arguments);
  // Passing the finished text as an argument keeps a percent sign in it from being read as a
  // conversion.
  LogText(proc, "%s", text.c_str());
}

void CTracerCollectLogA(const char* format, ...) {
  QvTracerTextProc* proc = Client().collectLogA;
  if (!proc || !format) return;
  va_list arguments;
  va_start(arguments, format);
  proc("", format, arguments);
  va_end(arguments);
}

void CQvtracerWebRTCBinaryData(uint32_t length, const void* data) {
  if (QvTracerDataProc* proc = Client().webRtcData) proc(length, data);
}

void CQvtracerWebRTCLogA() {}

void CQvtracerModelVersion(const char* model, const char* version) {
  if (auto* proc = Lookup<QvTracerPairProc>("QVMODELVERSION")) proc(model, version);
}

void CQvtracerMeetInfo(const char* meetId, const char* rosterId) {
  if (auto* proc = Lookup<QvTracerPairProc>("QVMEETINFO")) proc(meetId, rosterId);
}

CQVBinaryData* CQvtracerCrashReport() {
  auto* proc = Lookup<QvTracerCrashReportProc>("QVCRASHREPORT");
  return proc ? proc() : nullptr;
}

void CTracerCollectEnabled(ITracerCollectSink* sink) {
  if (auto* proc = Lookup<QvTracerCollectEnableProc>("TRACERCOLLECTENABLE")) proc(sink);
}

const wchar_t* wwcsstr(const wchar_t* text, const wchar_t* part) {
  if (!text || !part) return nullptr;
  if (*part == L'\0') return text;
  return std::wcsstr(text, part);
}
