// Receives collect lines from the tracing library. The sink stays owned by
// whoever registered it and must outlive its registration; OnCollectLog runs on
// the thread that wrote the line, so it may be called from several at once.
#pragma once

class ITracerCollectSink {
 public:
  // line: one finished collect line without its line end, valid for the call only.
  virtual void OnCollectLog(const char* line) = 0;

 protected:
  ~ITracerCollectSink() = default;
};
