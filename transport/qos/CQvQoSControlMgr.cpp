/*
 * Ties each registered service to a sender, a monitor counted per transport, and a bitrate control
 * that a group may share. Registration builds or borrows these parts, enters them in two maps and
 * hands out the sender's own address as the handle; unregistering takes them down in the opposite
 * order. Service calls cast the handle back, take the manager's lock and go to the sender, to its
 * monitor or to both. A handle is not looked up first, so it must come from RegisterService and
 * must not be used after UnregisterService. Generators are monitors too, but stand outside both
 * maps.
 */
#include "transport/qos/CQvQoSControlMgr.h"

#include "base/QvTracerClient.h"
#include "transport/qos/CDataForward.h"
#include "transport/qos/CQvBandwidthEstimate.h"
#include "transport/qos/CQvBitrateControl.h"
#include "transport/qos/CQvMonitor.h"
#include "transport/qos/CQvQoSSender.h"
#include "transport/qos/IMonitorSink.h"
#include "transport/qos/INetworkProber.h"
#include "transport/qos/IQoSTransport.h"
#include "transport/qos/QoSPdu.h"
#include "transport/qos/QvLogThrottle.h"
#include "transport/qos/QvQosClock.h"
#include "transport/session/QvByteBuffer.h"

namespace {
using Guard = CWseMutexGuardT<CWseMutex>;

// Stands in when a service registers with a bitrate of 0.
constexpr uint32_t kDefaultBitrate = 102400;
// In milliseconds, as the throttle is fed from NowMs.
constexpr uint32_t kReportLogPeriod = 10000;

// The network-report line of all services, at most once per period.
QvLogThrottle g_report_log(kReportLogPeriod);

// The handle is the sender pointer stored as void*, so the cast back must name exactly this type.
CQvQoSSender* Sender(S_HANDLE handle) {
  return static_cast<CQvQoSSender*>(handle);
}

// Checks the transport, then the filter, then the priority, and logs just the first fault.
// Priority 63 passes and 64 does not. It touches no shared state, so callers run it before taking
// the lock.
bool ServiceValid(IFilter* filter, IQoSTransport* transport, uint8_t priority) {
  const char* fault = !transport ? "pTransport"
                      : !filter  ? "pFilter"
                      : priority > CQvQoSControlMgr::QoS_MAX_PRI_VALUE ? "byPrimaryPriority <= (BYTE)QoS_MAX_PRI_VALUE"
                                                                      : nullptr;
  if (fault) QV_LOG_ERROR("%s", fault);
  return !fault;
}

uint32_t ConnectionKind(IQoSTransport* transport) {
  // Starts at 0, so a transport that leaves the value alone counts as having bit 0 clear, which
  // Register takes as not UDP.
  uint32_t kind = 0;
  std::string unused;
  transport->GetOption(kQosOptConnectionKind, &kind, unused);
  return kind;
}
}  // namespace

std::atomic<CQvQoSControlMgr*> CQvQoSControlMgr::s_pInstance{nullptr};
// Guards the making and deleting of the instance. The services inside it are guarded by m_mutex.
std::mutex CQvQoSControlMgr::s_Mutex;

CQvQoSControlMgr* CQvQoSControlMgr::Instance() {
  // Checked again under the lock; the pointer is atomic so that the first
  // check never reads a half-made instance.
  if (CQvQoSControlMgr* instance = s_pInstance.load(std::memory_order_acquire)) return instance;
  std::lock_guard<std::mutex> lock(s_Mutex);
  // Relaxed loads are enough here because the mutex orders them. The release store pairs with the
  // acquire load above, so a thread that sees the pointer also sees the finished object.
  if (!s_pInstance.load(std::memory_order_relaxed)) s_pInstance.store(new CQvQoSControlMgr, std::memory_order_release);
  return s_pInstance.load(std::memory_order_relaxed);
}

void CQvQoSControlMgr::Destroy() {
  std::lock_guard<std::mutex> lock(s_Mutex);
  // The pointer is cleared in the same step, so a second Destroy deletes null, which does nothing,
  // and a later Instance makes a new manager. No thread may still be using the old one.
  delete s_pInstance.exchange(nullptr);
}

// The groups hold plain pointers, so senders still registered are deleted here. This runs before
// the members are destroyed, so the monitors their data forwards point to are still there.
CQvQoSControlMgr::~CQvQoSControlMgr() {
  for (auto& [key, senders] : m_wrappers)
    for (CQvQoSSender* sender : senders) delete sender;
}

IMonitor* CQvQoSControlMgr::MonitorOf(CQvQoSSender* sender) {
  IMonitor* monitor = nullptr;
  return sender->GetOption(kQosOptMonitor, &monitor) == kQosOk ? monitor : nullptr;
}

// Shares the control of the service given in share_with. With null the transport's monitor is not
// looked up and a new one is made, so the call fails in RegisterMonitor when the transport already
// has one.
int CQvQoSControlMgr::RegisterService(S_HANDLE& handle, uint8_t priority, uint32_t bitrate, IFilter* filter,
                                      IQoSTransport* transport, bool /*unused*/, S_HANDLE share_with,
                                      IQoSFeedbackSink* sink) {
  if (!ServiceValid(filter, transport, priority)) return kQosBadArgument;
  Guard guard(m_mutex);
  return Register(handle, priority, bitrate, filter, transport, Sender(share_with), false, sink);
}

int CQvQoSControlMgr::RegisterService(S_HANDLE& handle, uint8_t priority, uint32_t bitrate, IFilter* filter,
                                      IQoSTransport* transport, bool /*unused*/, IQoSFeedbackSink* sink) {
  if (!ServiceValid(filter, transport, priority)) return kQosBadArgument;
  Guard guard(m_mutex);
  // The sender to share with is looked up under the same lock as the registration, so it cannot be
  // unregistered in between. Passing true lets the service use the transport's monitor even when
  // no group is found.
  return Register(handle, priority, bitrate, filter, transport, FindSharingWrapperLocked(transport), true, sink);
}

int CQvQoSControlMgr::Register(S_HANDLE& handle, uint8_t priority, uint32_t bitrate, IFilter* filter,
                               IQoSTransport* transport, CQvQoSSender* share_with, bool keep_monitor,
                               IQoSFeedbackSink* sink) {
  if (bitrate == 0) bitrate = kDefaultBitrate;
  const bool udp = ConnectionKind(transport) & 1;
  CQvMonitor* monitor = share_with || keep_monitor ? FindMonitorLocked(transport) : nullptr;
  CQvBitrateControl* control = nullptr;
  IMonitorSink* estimate = nullptr;
  if (share_with) {
    // A sharing service borrows both parts. Without either one nothing has been made yet, so
    // returning here leaves nothing to undo.
    if (share_with->GetOption(kQosOptBitrateControl, &control) != kQosOk || !control ||
        share_with->GetOption(kQosOptMonitorSink, &estimate) != kQosOk || !estimate) {
      QV_LOG_ERROR("%s", !control ? "pFlowControl" : "pMonitorSink");
      return kQosFailure;
    }
  } else {
    control = new CQvBitrateControl(bitrate);
    // A kept monitor reports to its own estimator; one made for the new
    // control would hear nothing and never be released.
    if (!monitor) estimate = new CQvBandwidthEstimate(control, bitrate);
  }
  // Made here and owned by the monitor map once registered.
  std::unique_ptr<CQvMonitor> made;
  if (!monitor) {
    // No hooks are given at this point. With none set, the monitor refuses to forward any packet
    // longer than four bytes, so they have to be set before media is sent.
    made = std::make_unique<CQvMonitor>(estimate, transport, udp, nullptr, nullptr, nullptr, nullptr, nullptr, sink);
    monitor = made.get();
  }
  auto sender = std::make_unique<CQvQoSSender>(std::make_unique<CDataForward>(filter, priority, control, monitor),
                                               transport, sink);
  // On success a new monitor has moved into the map and made is empty. On failure made still owns
  // it, and the path below has to drop it.
  int result = RegisterMonitor(transport, monitor, made);
  if (result != kQosOk) {
    QV_LOG_ERROR("CM_SUCCEEDED(rv)");
    // The sender goes first: its data forward releases the bitrate control.
    sender.reset();
    // Second, because the data forward just deleted was built with a pointer to this monitor.
    made.reset();
    return result;
  }
  result = RegisterWrapper(sender.get());
  if (result != kQosOk) {
    sender.reset();
    // Takes back the count just added. For a monitor made in this call that is 1 to 0, which also
    // deletes it.
    UnregisterMonitor(transport);
    return result;
  }
  // From here the sender belongs to its group in m_wrappers, until UnregisterService or the
  // destructor deletes it. The caller's handle is written on this path alone, so a failed call
  // leaves it as it was.
  handle = sender.release();
  return kQosOk;
}

int CQvQoSControlMgr::UnregisterService(S_HANDLE handle) {
  if (!handle) {
    QV_LOG_ERROR("handle");
    return kQosFailure;
  }
  Guard guard(m_mutex);
  CQvQoSSender* sender = Sender(handle);
  IQoSTransport* transport = nullptr;
  // Read before the sender is deleted, because the monitor is released by its transport.
  // UnregisterWrapper needs the live sender too, as it asks it for its key.
  sender->GetOption(kQosOptTransport, &transport);
  UnregisterWrapper(sender);
  // The service's data forward goes before the monitor it forwards to.
  delete sender;
  UnregisterMonitor(transport);
  return kQosOk;
}

// The caller must hold m_mutex, and the result is valid as long as the map keeps the entry.
CQvMonitor* CQvQoSControlMgr::FindMonitorLocked(IQoSTransport* transport) {
  const auto it = m_monitors.find(transport);
  return it == m_monitors.end() ? nullptr : it->second.monitor.get();
}

// The map keeps ownership, and the lock is released on return. The pointer is good only while a
// service keeps this monitor counted.
IMonitor* CQvQoSControlMgr::FindMonitor(IQoSTransport* transport) {
  Guard guard(m_mutex);
  return FindMonitorLocked(transport);
}

// Enters a new monitor with count 1, or adds one to the count of the monitor already there. With
// two services on one transport the count goes 1, 2, and the monitor is deleted when the second of
// them leaves.
int CQvQoSControlMgr::RegisterMonitor(IQoSTransport* transport, CQvMonitor* monitor,
                                      std::unique_ptr<CQvMonitor>& made) {
  const auto it = m_monitors.find(transport);
  if (it == m_monitors.end()) {
    if (!made) return kQosFailure;
    m_monitors.emplace(transport, MonitorInfo{std::move(made), 1});
    return kQosOk;
  }
  // A transport has one monitor. A second one is refused, since the map could not own both.
  if (it->second.monitor.get() != monitor) {
    QV_LOG_ERROR("pMonitor == iter->second->m_pMonitor");
    return kQosFailure;
  }
  ++it->second.count;
  return kQosOk;
}

int CQvQoSControlMgr::UnregisterMonitor(IQoSTransport* transport) {
  const auto it = m_monitors.find(transport);
  if (it == m_monitors.end()) return kQosFailure;
  if (--it->second.count <= 0) m_monitors.erase(it);
  return kQosOk;
}

// The pair must match what FindSharingWrapperLocked builds from a transport, the sharing key and
// bit 0 of the connection kind, or services that belong together would not find each other.
CQvQoSControlMgr::WrapperKey CQvQoSControlMgr::KeyOf(const CQvQoSSender* sender) {
  std::string key;
  bool flag = false;
  sender->GetKeyInfo(key, flag);
  return {key, flag ? 1u : 0u};
}

int CQvQoSControlMgr::RegisterWrapper(CQvQoSSender* sender) {
  if (!sender) {
    QV_LOG_ERROR("hHandle");
    return kQosBadArgument;
  }
  // Makes an empty group for a new key. The sender is then always added to it, because a duplicate
  // can only be found in a group that already has members.
  std::vector<CQvQoSSender*>& group = m_wrappers[KeyOf(sender)];
  if (std::find(group.begin(), group.end(), sender) != group.end()) return kQosFailure;
  group.push_back(sender);
  return kQosOk;
}

int CQvQoSControlMgr::UnregisterWrapper(CQvQoSSender* sender) {
  if (!sender) {
    QV_LOG_ERROR("hHandle");
    return kQosBadArgument;
  }
  const auto it = m_wrappers.find(KeyOf(sender));
  if (it != m_wrappers.end()) {
    std::erase(it->second, sender);
    if (it->second.empty()) m_wrappers.erase(it);
    return kQosOk;
  }
  // Reached when no group has the sender's present key, so the sender is searched for by address
  // in every group. A group emptied here keeps its entry, which is why FindSharingWrapperLocked
  // checks for an empty one.
  for (auto& [unused, group] : m_wrappers) {
    const auto at = std::find(group.begin(), group.end(), sender);
    if (at == group.end()) continue;
    group.erase(at);
    return kQosOk;
  }
  return kQosFailure;
}

CQvQoSSender* CQvQoSControlMgr::FindSharingWrapperLocked(IQoSTransport* transport) {
  if (!transport) {
    QV_LOG_ERROR("pTransport");
    return nullptr;
  }
  std::string key;
  // The sharing key comes back in the string argument, so no value pointer is passed.
  transport->GetOption(kQosOptSharingKey, nullptr, key);
  const auto it = m_wrappers.find({key, ConnectionKind(transport) & 1});
  if (it == m_wrappers.end()) return nullptr;
  if (it->second.empty()) {
    QV_LOG_ERROR("wrapperIter->second->m_WrappeList.size() > 0");
    return nullptr;
  }
  // New senders are added at the end, so this is the longest registered member of the group.
  return it->second.front();
}

S_HANDLE CQvQoSControlMgr::FindSharingWrapper(IQoSTransport* transport) {
  Guard guard(m_mutex);
  return FindSharingWrapperLocked(transport);
}

int CQvQoSControlMgr::ForwardData(S_HANDLE handle, QvByteBuffer& buffer, uint32_t tick) {
  if (!handle) {
    QV_LOG_ERROR("handle");
    // A null handle gives kQosFailure here and in UnregisterService, but kQosBadArgument in the
    // other calls that take a handle.
    return kQosFailure;
  }
  Guard guard(m_mutex);
  return Sender(handle)->ForwardData(buffer, tick);
}

int CQvQoSControlMgr::NetworkReport(S_HANDLE handle, uint32_t jitter, float loss_rate, uint32_t recv_rate,
                                    uint32_t latest_tick, uint32_t hold_tick) {
  // One throttle serves all handles and is asked before the handle is checked: after one service's
  // line, reports of the others go unlogged for ten seconds. The reports themselves are still
  // evaluated.
  if (g_report_log.Allow(QvQosClock::NowMs())) {
    const auto shown = QvLogAddress(handle);
    QV_LOG_INFO("handle=0x%08X,jitter=%d,lossrate=%.4f,recvrate=%d", shown, static_cast<int>(jitter),
                static_cast<double>(loss_rate), static_cast<int>(recv_rate));
    QV_COLLECT_INFO("handle=0x%08X,jitter=%d,lossrate=%.4f,recvrate=%d", shown, static_cast<int>(jitter),
                    static_cast<double>(loss_rate), static_cast<int>(recv_rate));
  }
  if (!handle) {
    QV_LOG_ERROR("pWrapper");
    return kQosBadArgument;
  }
  Guard guard(m_mutex);
  IMonitor* monitor = MonitorOf(Sender(handle));
  if (!monitor) {
    QV_LOG_ERROR("pMonitor");
    return kQosFailure;
  }
  monitor->NotifyFeedback(jitter, loss_rate, recv_rate, latest_tick, hold_tick);
  return kQosOk;
}

int CQvQoSControlMgr::GetCaluedRtt(S_HANDLE handle, uint32_t& rtt) {
  if (!handle) return kQosBadArgument;
  Guard guard(m_mutex);
  IMonitor* monitor = MonitorOf(Sender(handle));
  if (!monitor) return kQosFailure;
  // Written on success alone, so the caller's value stays as it was when there is no monitor.
  rtt = monitor->GetRTT();
  return kQosOk;
}

// The guard lives until the call has returned, so the sender cannot be unregistered while it is in
// use. The result of the call is passed on unchanged.
template <typename Call>
int CQvQoSControlMgr::WithHandle(S_HANDLE handle, Call call) {
  if (!handle) {
    QV_LOG_ERROR("pWrapper");
    return kQosBadArgument;
  }
  Guard guard(m_mutex);
  return call(Sender(handle));
}

int CQvQoSControlMgr::Pause(S_HANDLE handle) {
  return WithHandle(handle, [](CQvQoSSender* sender) { return sender->Pause(); });
}

int CQvQoSControlMgr::UnPause(S_HANDLE handle) {
  return WithHandle(handle, [](CQvQoSSender* sender) { return sender->UnPause(); });
}

int CQvQoSControlMgr::CreateSnapshot(S_HANDLE handle) {
  // True marks a request made on this side. Feedback passes false when the far end asked for it.
  return WithHandle(handle, [](CQvQoSSender* sender) { return sender->CreateSnapshot(true); });
}

int CQvQoSControlMgr::RecoverLatestSnapshot(S_HANDLE handle) {
  return WithHandle(handle, [](CQvQoSSender* sender) { return sender->RecoverLatestSnapshot(true); });
}

int CQvQoSControlMgr::GetOption(S_HANDLE handle, uint32_t option, void* value) {
  return WithHandle(handle, [&](CQvQoSSender* sender) { return sender->GetOption(option, value); });
}

// Sends each option to the part that uses it. The value's width depends on the option: one byte
// for pause and WiFi level, 32 bits for snapshot and network type, so the caller must point to the
// right type.
int CQvQoSControlMgr::SetOption(S_HANDLE handle, uint32_t option, void* value) {
  if (!handle) {
    QV_LOG_ERROR("pWrapper");
    return kQosBadArgument;
  }
  Guard guard(m_mutex);
  CQvQoSSender* sender = Sender(handle);
  switch (option) {
    case kQosOptPeekFlag:
    case kQosOptUpdateFlag: {
      // The monitor is looked up before anything is set, so without one neither side changes. With
      // one, both get the hook, and the sender's result is returned.
      IMonitor* monitor = MonitorOf(sender);
      if (!monitor) {
        QV_LOG_ERROR("pMonitor");
        return kQosFailure;
      }
      monitor->SetOption(option, value);
      return sender->SetOption(option, value);
    }
    case kQosOptTransport: {
      IQoSTransport* current = nullptr;
      sender->GetOption(kQosOptTransport, &current);
      auto* next = static_cast<IQoSTransport*>(value);
      // Moving to the transport already in use is refused before the map is touched.
      if (current == next) return kQosBadArgument;
      // The monitor moves with the service; without one, the new
      // transport's own is used.
      auto from = m_monitors.find(current);
      if (from != m_monitors.end()) {
        if (m_monitors.count(next)) {
          QV_LOG_ERROR("CM_SUCCEEDED(rv)");
          return kQosFailure;
        }
        // Changing the key of the extracted node leaves the monitor at its address, so data
        // forwards that point to it stay valid, and its count moves along. With two services on
        // one transport, the first to move takes the entry with count 2; the second then finds
        // none under the old transport but one under the new, and passes.
        auto node = m_monitors.extract(from);
        node.key() = next;
        m_monitors.insert(std::move(node));
      } else if (!m_monitors.count(next)) {
        return kQosBadArgument;
      }
      return sender->SetOption(option, value);
    }
    case kQosOptPause: {
      if (!value) {
        QV_LOG_ERROR("optVal");
        return kQosBadArgument;
      }
      if (*static_cast<uint8_t*>(value)) {
        sender->Pause();
      } else {
        sender->UnPause();
      }
      // The sender has been paused or resumed by now, and stays so even when a missing monitor
      // turns the result into kQosFailure.
      IMonitor* monitor = MonitorOf(sender);
      if (!monitor) return kQosFailure;
      monitor->SetOption(option, value);
      return kQosOk;
    }
    case kQosOptSnapshot:
      if (!value) {
        QV_LOG_ERROR("optVal");
        return kQosBadArgument;
      }
      // Non-zero goes back to the latest snapshot and zero takes a new one. The flag of the far
      // end's message in Feedback reads the other way round.
      if (*static_cast<uint32_t*>(value)) {
        sender->RecoverLatestSnapshot(true);
      } else {
        sender->CreateSnapshot(true);
      }
      return kQosOk;
    case kQosOptNetType:
      return value ? sender->SetNetType(*static_cast<uint32_t*>(value)) : kQosBadArgument;
    case kQosOptWiFiLevel:
      return value ? sender->SetWiFiEng(*static_cast<uint8_t*>(value)) : kQosBadArgument;
    case kQosOptProbe:
    case kQosOptSessionKind: {
      // These two concern the monitor alone, so the sender is not told.
      IMonitor* monitor = MonitorOf(sender);
      return monitor ? monitor->SetOption(option, value) : kQosFailure;
    }
    default:
      // The rest goes to the sender with the value as given, null included.
      return sender->SetOption(option, value);
  }
}

// Picks the message class by the type at the front of the buffer and decodes with it. A message
// that does not decode returns kQosFailure before the sender or monitor is touched.
int CQvQoSControlMgr::Feedback(S_HANDLE handle, QvByteBuffer& buffer, uint32_t /*unused*/) {
  if (!handle) {
    QV_LOG_ERROR("pWrapper");
    return kQosBadArgument;
  }
  Guard guard(m_mutex);
  CQvQoSSender* sender = Sender(handle);
  switch (CQoSPduBase::PeekType(buffer)) {
    case QoS_LOST_REQ: {
      CQoSLostReq request;
      if (!request.Decode(buffer)) return kQosFailure;
      IMonitor* monitor = MonitorOf(sender);
      return monitor ? monitor->RequireLost(request.GetID()) : kQosFailure;
    }
    case QoS_SNAPSHOT: {
      CQoSSnapShot snapshot;
      if (!snapshot.Decode(buffer)) return kQosFailure;
      return snapshot.GetFlag() ? sender->CreateSnapshot(false) : sender->RecoverLatestSnapshot(false);
    }
    case QoS_NET_TYPE_NOTIFY:
    case QoS_WIFI_ENG:
      // Both notices are accepted without being decoded and change nothing.
      return kQosOk;
    case QoS_NETWORK_PROBE: {
      CQoSNetworkProbe probe;
      if (!probe.Decode(buffer)) return kQosFailure;
      IMonitor* monitor = MonitorOf(sender);
      INetworkProber* prober = nullptr;
      // Probe messages need a prober, which the monitor hands out through its probe option.
      // Without a monitor or a prober the message is refused.
      if (!monitor || monitor->GetOption(kQosOptProbe, &prober) != kQosOk || !prober) return kQosFailure;
      return prober->OnReceiveProbeControlPacket(probe);
    }
    default:
      return kQosFailure;
  }
}

INetworkFeedbackGenerator* CQvQoSControlMgr::CreateGenerator(QosPeekTick peek_tick, QosPeekSeq peek_seq,
                                                              QosPeekFlag peek_flag, bool udp,
                                                              IQoSFeedbackSink* sink) {
  Guard guard(m_mutex);
  // No estimator, no transport and no stamping hooks: this monitor only reads packets. It is
  // entered in neither map, so unregistering services does not affect it and the caller has to
  // give it back.
  return new CQvMonitor(nullptr, nullptr, udp, peek_tick, nullptr, peek_seq, nullptr, peek_flag, sink);
}

INetworkFeedbackGenerator* CQvQoSControlMgr::CreateGenerator(QosPeekTick peek_tick, QosPeekSeq peek_seq,
                                                              QosPeekFlag peek_flag, QosUpdateFlag update_flag,
                                                              bool udp, IQoSFeedbackSink* sink) {
  INetworkFeedbackGenerator* generator = CreateGenerator(peek_tick, peek_seq, peek_flag, udp, sink);
  // The cast holds because the other overload makes a CQvMonitor. The lock is already released,
  // which is fine as no other thread knows the new generator yet. The option takes the address of
  // the function pointer, not the pointer itself.
  static_cast<CQvMonitor*>(generator)->SetOption(kQosOptUpdateFlag, &update_flag);
  return generator;
}

// Takes the same lock as NotifyDS, so the evaluator cannot change in the middle of a sample.
void CQvQoSControlMgr::SetDsEvaluator(IMonitorSink* evaluator) {
  Guard guard(m_mutex);
  m_pDsEvaluator = evaluator;
}

void CQvQoSControlMgr::NotifyDS(uint32_t first, float rate, uint32_t third) {
  Guard guard(m_mutex);
  IQoSTransport* transport = nullptr;
  if (!m_pDsEvaluator || m_pDsEvaluator->GetOption(kQosOptTransport, &transport) != kQosOk || !transport)
    return;
  // The first field is not measured; it goes out as 0.
  uint32_t sample[4] = {0, static_cast<uint32_t>(static_cast<int>(100 * rate)), third, first};
  // The rate is cut and not rounded: a rate of 0.257 with first 3 and third 7 goes out as 0, 25,
  // 7, 3. Going through int gives a negative rate a defined result. The array is local, so the
  // transport must be done with it when the call returns.
  transport->SetOption(kQosOptQualitySample, sample);
}

// Deletes through the interface, which therefore needs a virtual destructor. Null does nothing.
void CQvQoSControlMgr::DestroyGenerator(INetworkFeedbackGenerator* generator) {
  Guard guard(m_mutex);
  delete generator;
}
