// The single entry point of the QoS engine. A session transport registers a
// service and gets a handle; it then sends its media through the handle,
// passes the far end's QoS reports and control messages to it and sets its
// options. Behind each handle: the service's sender and data forward, the
// sharing group's bitrate control and bandwidth estimator (services whose
// transports answer the same sharing key and connection kind share them),
// and the transport's monitor. The manager also makes the transports'
// feedback generators.
//
// Threading: any thread; the manager's lock serialises every service
// operation, and nothing it calls calls it back.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "transport/net/CWseMutex.h"
#include "transport/qos/QvQosTypes.h"

class CQvMonitor;
class CQvQoSSender;
class IFilter;
class IMonitor;
class IMonitorSink;
class INetworkFeedbackGenerator;
class IQoSFeedbackSink;
class IQoSTransport;
class QvByteBuffer;

using S_HANDLE = void*;

class CQvQoSControlMgr {
 public:
  static constexpr uint8_t QoS_MAX_PRI_VALUE = 63;
  // QOS_NET_TYPE
  static constexpr uint32_t WIFI_NET = 1;

  // The process's manager, made on first use.
  static CQvQoSControlMgr* Instance();
  static void Destroy();

  // "transport" and "sink" must outlive the service; "filter" too.
  int RegisterService(S_HANDLE& handle, uint8_t priority, uint32_t bitrate, IFilter* filter, IQoSTransport* transport,
                      bool unused, S_HANDLE share_with, IQoSFeedbackSink* sink);
  // Joins the group of the transport's sharing key when there is one.
  int RegisterService(S_HANDLE& handle, uint8_t priority, uint32_t bitrate, IFilter* filter, IQoSTransport* transport,
                      bool unused, IQoSFeedbackSink* sink);
  int UnregisterService(S_HANDLE handle);

  int ForwardData(S_HANDLE handle, QvByteBuffer& buffer, uint32_t tick);
  int NetworkReport(S_HANDLE handle, uint32_t jitter, float loss_rate, uint32_t recv_rate, uint32_t latest_tick,
                    uint32_t hold_tick);
  int GetCaluedRtt(S_HANDLE handle, uint32_t& rtt);
  int Pause(S_HANDLE handle);
  int UnPause(S_HANDLE handle);
  int CreateSnapshot(S_HANDLE handle);
  int RecoverLatestSnapshot(S_HANDLE handle);
  int SetOption(S_HANDLE handle, uint32_t option, void* value);
  int GetOption(S_HANDLE handle, uint32_t option, void* value);
  // A QoS message of the far end, out of its envelope.
  int Feedback(S_HANDLE handle, QvByteBuffer& buffer, uint32_t unused);

  // A stand-alone monitor that measures received packets; destroy it with
  // DestroyGenerator.
  INetworkFeedbackGenerator* CreateGenerator(QosPeekTick peek_tick, QosPeekSeq peek_seq, QosPeekFlag peek_flag,
                                             bool udp, IQoSFeedbackSink* sink);
  INetworkFeedbackGenerator* CreateGenerator(QosPeekTick peek_tick, QosPeekSeq peek_seq, QosPeekFlag peek_flag,
                                             QosUpdateFlag update_flag, bool udp, IQoSFeedbackSink* sink);
  void DestroyGenerator(INetworkFeedbackGenerator* generator);

  // A desktop-share quality sample: hands the evaluator's transport (its
  // option 16) a record of four 32-bit values, 0, int(100 x rate), third and
  // first, as option 114. Nothing without an evaluator.
  void NotifyDS(uint32_t first, float rate, uint32_t third);
  // "evaluator" must outlive its use here; null: none. Nothing in the program
  // sets one.
  void SetDsEvaluator(IMonitorSink* evaluator);

  // Whether the bandwidth estimators write their adjustment report files, and
  // whether they track their last non-zero state.
  static bool IsExportReport() { return false; }
  static bool IsExportTrace() { return true; }

  // The first handle of the group that the transport's key and kind belong to.
  S_HANDLE FindSharingWrapper(IQoSTransport* transport);
  IMonitor* FindMonitor(IQoSTransport* transport);

 private:
  struct MonitorInfo {
    std::unique_ptr<CQvMonitor> monitor;
    int count;
  };
  using WrapperKey = std::pair<std::string, uint32_t>;

  CQvQoSControlMgr() = default;
  ~CQvQoSControlMgr();

  int Register(S_HANDLE& handle, uint8_t priority, uint32_t bitrate, IFilter* filter, IQoSTransport* transport,
               CQvQoSSender* share_with, bool keep_monitor, IQoSFeedbackSink* sink);
  int RegisterMonitor(IQoSTransport* transport, CQvMonitor* monitor, std::unique_ptr<CQvMonitor>& made);
  int UnregisterMonitor(IQoSTransport* transport);
  static WrapperKey KeyOf(const CQvQoSSender* sender);
  int RegisterWrapper(CQvQoSSender* sender);
  int UnregisterWrapper(CQvQoSSender* sender);
  CQvQoSSender* FindSharingWrapperLocked(IQoSTransport* transport);
  CQvMonitor* FindMonitorLocked(IQoSTransport* transport);
  // Checks the handle and calls "call" with its sender under the lock.
  template <typename Call>
  int WithHandle(S_HANDLE handle, Call call);
  // The monitor behind a handle (its option 15), or null.
  static IMonitor* MonitorOf(CQvQoSSender* sender);

  static std::atomic<CQvQoSControlMgr*> s_pInstance;
  static std::mutex s_Mutex;

  CWseMutex m_mutex;
  std::map<IQoSTransport*, MonitorInfo> m_monitors;
  std::map<WrapperKey, std::vector<CQvQoSSender*>> m_wrappers;
  IMonitorSink* m_pDsEvaluator = nullptr;
};
