// The transport and sink interfaces that the core speaks across the library
// border, and the library's five C entry points. Plain C++: the core includes
// this header without any of the library's internals.
//
// Threading: the caller creates, joins, leaves and destroys a transport from
// one thread at a time. A session transport (types 1 to 4) calls its sink on
// its own callback thread; the HTTP transport (types 5 and 6) on its worker
// thread (and OnHttpCancel of a still-queued request on the caller's thread).
// Records, buffers and strings passed in are copied before the call returns;
// those passed to the sink are valid only during the call.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "transport/api/QvTransportRecords.h"

class IFilter;
class IQvByteBuffer;

class IQvTransportSink {
 public:
  // Session transports (types 1 to 4), on the callback thread.
  virtual void OnJoinSessionConfirm(uint32_t sequence) = 0;
  virtual void OnLeaveSessionConfirm(int reason, uint32_t codeType) = 0;
  virtual void OnSessionReconnecting(int reason, uint32_t codeType) = 0;
  virtual void ReconnectSession() = 0;
  virtual void OnReceiveCommandData(IQvByteBuffer* buffer) = 0;
  virtual void OnReceiveRtpData(IQvByteBuffer* buffer) = 0;
  virtual void OnReceiveRtcpData(IQvByteBuffer* buffer) = 0;
  virtual void OnReceiveDataUtf8(const std::string& text) = 0;
  virtual void OnReceiveDataBinary(const std::string& data) = 0;
  virtual void OnBufferSize(int size) = 0;

  // The HTTP transport (types 5 and 6).
  virtual void OnHttpComplete(const std::wstring& uuid, bool upload,
                              std::multimap<std::string, std::string>& headers, const std::string& body) = 0;
  virtual void OnHttpError(const std::wstring& uuid, bool upload, int error, uint32_t codeType,
                           std::multimap<std::string, std::string>& headers, const std::string& body) = 0;
  // Expected total bytes, then bytes so far; 64-bit so files above 4 GiB count right.
  virtual void OnHttpProgress(const std::wstring& uuid, bool upload, uint64_t total, uint64_t done) = 0;
  virtual void OnHttpRedirect(const std::wstring& uuid, std::multimap<std::string, std::string>& headers,
                              const std::string& body) = 0;
  // uuid as length wide characters, not terminated.
  virtual void OnHttpTimeout(const wchar_t* uuid, int length) = 0;
  virtual void OnHttpCancel(const wchar_t* uuid, int length) = 0;

  // Session transports again.
  virtual void OnReceiveQualityData(IQvByteBuffer* buffer) = 0;
  // Every 500 ms while the session transport is joined.
  virtual void OnTimer() = 0;

 protected:
  // Sinks are owned by the caller and never deleted through this face.
  ~IQvTransportSink() = default;
};

class IQvTransport {
 public:
  virtual ~IQvTransport() = default;

  // Session transports: false when already joined or when the server URL
  // fails the certificate common-name check.
  virtual bool JoinSession(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy, IFilter* filter) = 0;
  virtual void LeaveSession() = 0;
  // Each returns the number of bytes handed on.
  virtual int SendCommandData(IQvByteBuffer* buffer) = 0;
  virtual int SendRtpData(IQvByteBuffer* buffer) = 0;
  virtual int SendRtcpData(IQvByteBuffer* buffer) = 0;
  virtual int SendDataUtf8(const std::string& text) = 0;
  virtual int SendDataBinary(const std::string& data) = 0;

  // The HTTP transport: 0 when queued, 1 when the URL or certificate check
  // refuses the request, 9 when its uuid is already queued or running.
  // Session transports answer 0 and do nothing.
  virtual int HttpGet(LPQV_TPHTTPCONFIG /*config*/, LPQV_TPNETWORKPROXY /*proxy*/) { return 0; }
  virtual int HttpGetWithoutRedirect(LPQV_TPHTTPCONFIG /*config*/, LPQV_TPNETWORKPROXY /*proxy*/) {
    return 0;
  }
  virtual int HttpPost(LPQV_TPHTTPCONFIG /*config*/, LPQV_TPNETWORKPROXY /*proxy*/) { return 0; }
  virtual int UploadFile(LPQV_TPHTTPCONFIG /*config*/, LPQV_TPNETWORKPROXY /*proxy*/) { return 0; }
  virtual int DownloadFile(LPQV_TPHTTPCONFIG /*config*/, LPQV_TPNETWORKPROXY /*proxy*/) { return 0; }
  virtual int CancelHttpRequest(const std::wstring& /*uuid*/) { return 0; }
};

// The entry points, looked up by name with dlsym; the typedefs are their types.
extern "C" {
// The one transport of the session type's low byte (1 to 6), else null.
IQvTransport* QvCreateTransport(IQvTransportSink* sink, QvSessionType type);
// 1 when transport is null or one of the library's transports, else 0.
BOOL32 QvDestroyTransport(IQvTransport* transport);
void QvSetReachabilityNetworkStatus(QVNetworkStatus status);
void QvSetReachabilityNetworkStatusWithProxy(QVNetworkStatus status, LPQV_TPNETWORKPROXY proxy);
void QvSetCertConfig(LPQV_TPCERTCONFIG config);
}
using QvCreateTransportFn = IQvTransport* (*)(IQvTransportSink*, QvSessionType);
using QvDestroyTransportFn = BOOL32 (*)(IQvTransport*);
using QvSetReachabilityNetworkStatusFn = void (*)(QVNetworkStatus);
using QvSetReachabilityNetworkStatusWithProxyFn = void (*)(QVNetworkStatus, LPQV_TPNETWORKPROXY);
using QvSetCertConfigFn = void (*)(LPQV_TPCERTCONFIG);
