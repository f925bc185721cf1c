// A transport sink that ignores every report: derive from it and override
// only the reports you look at. May be called on any thread.
#pragma once

#include "transport/api/IQvTransport.h"

// Gives each pure virtual of the interface an empty body, so a derived class can be instantiated
// with a single override; a report added to the interface needs one here too. The destructor is
// not virtual: delete a derived sink through its own type.
class QvTransportSinkBase : public IQvTransportSink {
 public:
  void OnJoinSessionConfirm(uint32_t) override {}
  void OnLeaveSessionConfirm(int, uint32_t) override {}
  void OnSessionReconnecting(int, uint32_t) override {}
  void ReconnectSession() override {}
  void OnReceiveCommandData(IQvByteBuffer*) override {}
  void OnReceiveRtpData(IQvByteBuffer*) override {}
  void OnReceiveRtcpData(IQvByteBuffer*) override {}
  void OnReceiveDataUtf8(const std::string&) override {}
  void OnReceiveDataBinary(const std::string&) override {}
  void OnBufferSize(int) override {}
  // The headers are a non-const reference. A derived method that takes them as const does not
  // override this one, and without the override keyword it would simply not be called.
  void OnHttpComplete(const std::wstring&, bool, std::multimap<std::string, std::string>&,
                      const std::string&) override {}
  void OnHttpError(const std::wstring&, bool, int, uint32_t, std::multimap<std::string, std::string>&,
                   const std::string&) override {}
  void OnHttpProgress(const std::wstring&, bool, uint64_t, uint64_t) override {}
  void OnHttpRedirect(const std::wstring&, std::multimap<std::string, std::string>&,
                      const std::string&) override {}
  void OnHttpTimeout(const wchar_t*, int) override {}
  void OnHttpCancel(const wchar_t*, int) override {}
  void OnReceiveQualityData(IQvByteBuffer*) override {}
  void OnTimer() override {}
};
