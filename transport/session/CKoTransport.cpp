/*
 * Connects the user of a session to the manager that does its network work: outgoing calls are
 * passed to m_pManagerSink, and incoming events are queued on a callback thread, where they reach
 * the sink or the filter under m_lock. Received messages can also be held in m_received and go out
 * as one batch, ahead of the next event posted. JoinSession clears what an earlier session left in
 * the queue, starts the thread if needed and queues a tick, which then renews itself in OnTick.
 * LeaveSession detaches the sink and filter and stops the thread.
 */
#include "transport/session/CKoTransport.h"

#include <cstdlib>
#include <cwchar>

#include "base/QvTracerClient.h"
#include "transport/http/QvProxyRecord.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/session/QvByteBuffer.h"

CKoTransport::CKoTransport(uint8_t sessionType, CQvTransportManagerSink* managerSink,
                           QvThread* callbackThread)
    : m_nSessionType(sessionType), m_pManagerSink(managerSink), m_pCallbackThread(callbackThread) {
  QV_LOG_INFO_OBJ(this, "type=%d", sessionType);
}

CKoTransport::~CKoTransport() {
  QV_LOG_INFO_OBJ(this, "");
  SetTransportSink(nullptr);
  // Queued events die with the transport, before its members do.
  if (m_pCallbackThread) m_pCallbackThread->Clear(this);
  m_pManagerSink = nullptr;
  m_pCallbackThread = nullptr;
  m_bJoinSession = false;
  m_bJoinNetwork = false;
  QV_LOG_INFO_OBJ(this, "End");
}

// Takes m_lock, which is also held while a sink is being called. A change from another thread
// therefore waits for a running callback to end, and the old sink gets no call afterwards.
void CKoTransport::SetTransportSink(IQvTransportSink* sink) {
  QV_LOG_INFO_OBJ(this, "sink=0x%08X", QvLogAddress(sink));
  CriticalSectionScope lock(m_lock);
  m_pSink = sink;
  QV_LOG_INFO_OBJ(this, "End");
}

void CKoTransport::SetFilterFunc(IFilter* filter) {
  CriticalSectionScope lock(m_lock);
  m_pFilterFunc = filter;
}

QvSocketFactory* CKoTransport::GetSocketFactory() {
  return m_pManagerSink ? m_pManagerSink->GetSocketFactory() : nullptr;
}

// True means that the join was handed on, not that it succeeded; the outcome reaches the sink
// later as an event. False comes back for a second join without a leave and for a server address
// that fails the name check.
bool CKoTransport::JoinSession(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy, IFilter* filter) {
  QV_LOG_INFO_OBJ(this, "type=%d", m_nSessionType);
  QV_COLLECT_INFO("m_bJoinSession=%d", m_bJoinSession.load());
  if (m_bJoinSession) {
    QV_COLLECT_ERROR("already join session, return");
    QV_LOG_ERROR("already join session, return");
    return false;
  }
  // The certificate check comes first: a refused join leaves the transport
  // as it was, so a later join with the right server can proceed.
  QvCertConfig cert = CQvTransportManager::GetCertConfig();
  // The name check is skipped without a config, when bad certificates are to be ignored, or when
  // no common name is set.
  if (config && !cert.ignoreBadCert && !cert.commonName.empty()) {
    std::string url = QvRecordText(config->wszUrl);
    if (url.find(cert.commonName) == std::string::npos) {
      std::string shown = CQvTransportManager::UrlForLog(url);
      QV_LOG_ERROR("wrong,CertCommonName=%s,ServerAddr=%s", cert.commonName.c_str(), shown.c_str());
      QV_COLLECT_ERROR("wrong,CertCommonName=%s,ServerAddr=%s", cert.commonName.c_str(), shown.c_str());
      return false;
    }
  }
  m_bJoinSession = true;
  SetFilterFunc(filter);
  if (m_pCallbackThread) {
    // m_tickLock stays held from clearing the queue to posting the new tick, so OnTick cannot slip
    // its own tick in between. Without it two ticks could be queued, each renewing itself, and
    // OnTimer would run at twice the rate.
    std::lock_guard<std::mutex> tick(m_tickLock);
    {
      // What the last session received and the queue did not carry yet goes with the queue.
      std::lock_guard<std::mutex> order(m_receivedLock);
      m_received.clear();
    }
    m_pCallbackThread->Clear(this);
    // The thread may still be running here: a QV_SESSION_BIZ session that the network side ended
    // drops m_bJoinSession but does not stop the thread.
    if (!m_bCallbackThreadStarted) {
      m_pCallbackThread->Start();
      m_bCallbackThreadStarted = true;
    }
    m_pCallbackThread->PostDelayed(kTickMs, this, kMsgTick);
    m_bTickQueued = true;
  }
  if (m_pManagerSink) m_pManagerSink->PostJoinSession(this, config, proxy, filter);
  return true;
}

// The sink is detached right after the leave is posted, so a leave confirmation that arrives later
// finds no sink and is dropped.
void CKoTransport::LeaveSession() {
  QV_LOG_INFO_OBJ(this, "m_bJoinSession=%d m_pManagerSink=0x%08x", m_bJoinSession.load(),
                  QvLogAddress(m_pManagerSink));
  QV_COLLECT_INFO("m_bJoinSession=%d m_pManagerSink=0x%08x", m_bJoinSession.load(),
                  QvLogAddress(m_pManagerSink));
  m_bJoinSession = false;
  if (m_pManagerSink) m_pManagerSink->PostLeaveSession(this);
  SetFilterFunc(nullptr);
  SetTransportSink(nullptr);
  if (m_pCallbackThread) m_pCallbackThread->Stop();
  m_bCallbackThreadStarted = false;
}

namespace {
// An unchecked downcast: every buffer given to the Send methods must really be a QvByteBuffer.
QvByteBuffer* AsBuffer(IQvByteBuffer* buffer) {
  return static_cast<QvByteBuffer*>(buffer);
}
}  // namespace

// The result is the length handed over, not a count of bytes sent. Without a manager this method
// returns 0, while the RTP and RTCP variants still return the length.
int CKoTransport::SendCommandData(IQvByteBuffer* buffer) {
  if (!m_pManagerSink || !buffer) return 0;
  m_pManagerSink->PostSendCommandData(this, *AsBuffer(buffer));
  return static_cast<int>(buffer->Length());
}

int CKoTransport::SendRtpData(IQvByteBuffer* buffer) {
  if (!buffer) return 0;
  if (m_pManagerSink) m_pManagerSink->PostSendRtpData(this, *AsBuffer(buffer));
  return static_cast<int>(buffer->Length());
}

int CKoTransport::SendRtcpData(IQvByteBuffer* buffer) {
  if (!buffer) return 0;
  if (m_pManagerSink) m_pManagerSink->PostSendRtcpData(this, *AsBuffer(buffer));
  return static_cast<int>(buffer->Length());
}

int CKoTransport::SendDataUtf8(const std::string& text) {
  if (m_pManagerSink) m_pManagerSink->PostSendDataUtf8(this, text);
  return static_cast<int>(text.size());
}

int CKoTransport::SendDataBinary(const std::string& data) {
  if (m_pManagerSink) m_pManagerSink->PostSendDataBinary(this, data);
  return static_cast<int>(data.size());
}

void CKoTransport::UpdateProxy_i(LPQV_TPNETWORKPROXY proxy) {
  QV_LOG_INFO("clear proxy");
  QV_COLLECT_INFO("clear proxy");
  // Resetting first means that a null or unset proxy leaves no trace of the previous one.
  m_param.m_proxyInfo = QvProxyInfo();
  if (!proxy) return;
  QvProxyInfo& info = m_param.m_proxyInfo;
  info = QvProxyInfoFromRecord(*proxy);
  if (!info.IsSet()) return;
  const std::string& host = info.address.hostname();
  QV_LOG_INFO("proxy type=%d,address=%s,port=%d", info.type, host.c_str(), proxy->nPort);
  QV_COLLECT_INFO("proxy type=%d,address=%s,port=%d", info.type, host.c_str(), proxy->nPort);
  if (proxy->nAuthentication) {
    // Just the length of the password is logged, and wcsnlen stops at the end of the array if the
    // field has no terminator.
    QV_COLLECT_INFO("proxy username=%s,pass len=%d", info.username.c_str(),
                    static_cast<int>(wcsnlen(proxy->wszPassword, std::size(proxy->wszPassword))));
  }
}

void CKoTransport::SetMediaJoinParam_i(const QV_TPCONFERENCECONFIG& config, LPQV_TPNETWORKPROXY proxy,
                                       IFilter* filter) {
  // Starting from a fresh object keeps any value of an earlier join from surviving. UpdateProxy_i
  // writes into m_param too, so it has to run after this.
  m_param = CQvTransportParam();
  m_param.m_strUrl = QvRecordText(config.wszUrl);
  m_param.m_strWsUrl = QvRecordText(config.wszWsUrl);
  m_param.m_strAuthorization = QvRecordText(config.wszAuthorization);
  m_param.m_strRosterId = QvRecordText(config.wszRosterId);
  // atoi reads leading digits only: "1234ab" gives 1234, and text without leading digits gives 0.
  m_param.m_nConfId = static_cast<uint32_t>(std::atoi(QvRecordText(config.wszConfId).c_str()));
  m_param.m_nUdpPort = config.nUdpPort;
  m_param.m_nTcpPort = config.nTcpPort;
  m_param.m_strServerIpUrl = QvRecordText(config.wszServerIpUrl);
  m_param.m_strFingerprint = QvRecordText(config.wszFingerprint);
  m_param.m_strSdp = QvRecordText(config.wszSdp);
  m_param.m_pFilter = filter;
  UpdateProxy_i(proxy);
}

// m_receivedLock covers both the held batch and the posting of the task, so two posting threads
// cannot swap their order. Tasks take m_lock later, when they run; do not take m_lock while
// holding m_receivedLock, since a sink called under m_lock may post again.
void CKoTransport::PostLocked(std::function<void()> task, int delayMs) {
  std::lock_guard<std::mutex> order(m_receivedLock);
  QueueAfterReceived(std::move(task), delayMs);
}

// The caller must hold m_receivedLock. Held messages are posted first and without delay, then the
// task with its own delay. With "a" and "b" held, PostOnReconnectSession queues one task that
// delivers "a" and "b", then a second one that calls ReconnectSession.
void CKoTransport::QueueAfterReceived(std::function<void()> task, int delayMs) {
  if (!m_pCallbackThread) {
    m_received.clear();
    return;
  }
  if (!m_received.empty()) {
    m_pCallbackThread->PostTask(this, [this, messages = std::move(m_received)]() mutable {
      {
        CriticalSectionScope lock(m_lock);
        // A sink may unset itself from inside a call: the rest then goes nowhere.
        for (const ReceivedMessage& message : messages) {
          if (!m_pSink) break;
          if (message.text) {
            m_pSink->OnReceiveDataUtf8(message.payload);
          } else {
            m_pSink->OnReceiveDataBinary(message.payload);
          }
        }
      }
      // Runs after m_lock is released, so recycling the strings does not hold up anyone waiting to
      // change the sink.
      KeepSpares(messages);
    });
    // A moved-from vector has no guaranteed content; clear makes it surely empty for the next
    // batch.
    m_received.clear();
  }
  // FlushReceived passes a null task when it wants just the batch sent.
  if (!task) return;
  m_pCallbackThread->PostTask(
      this,
      [this, task = std::move(task)] {
        CriticalSectionScope lock(m_lock);
        task();
      },
      delayMs);
}

// The sink is looked up when the task runs, not when it is posted. An event queued before a sink
// is replaced goes to the new one, and it is dropped if there is none by then.
void CKoTransport::PostToSink(std::function<void(IQvTransportSink&)> call, int delayMs) {
  PostLocked(
      [this, call = std::move(call)] {
        if (m_pSink) call(*m_pSink);
      },
      delayMs);
}

void CKoTransport::PostToFilter(std::function<void(IFilter&)> call) {
  PostLocked([this, call = std::move(call)] {
    if (m_pFilterFunc) call(*m_pFilterFunc);
  });
}

void CKoTransport::PostBuffer(void (IQvTransportSink::*receive)(IQvByteBuffer*), const QvByteBuffer& buffer) {
  // The caller's buffer may be gone when the task runs, so the bytes are copied. The shared
  // pointer keeps the closure copyable, as std::function requires, and the sink's pointer is good
  // only while that closure lives.
  auto copy = std::make_shared<QvByteBuffer>(buffer.Data(), buffer.Length());
  PostToSink([receive, copy](IQvTransportSink& sink) { (sink.*receive)(copy.get()); });
}

void CKoTransport::PostOnSessionReconnecting(int reason, uint32_t codeType) {
  PostToSink([reason, codeType](IQvTransportSink& sink) { sink.OnSessionReconnecting(reason, codeType); });
}

void CKoTransport::PostOnJoinSessionConfirm(uint32_t sequence) {
  QV_LOG_INFO_OBJ(this, "sequence=%d", sequence);
  PostLocked([this, sequence] {
    QV_LOG_INFO_OBJ(this, "QV_ACTION_JOIN_CONFIRM");
    if (m_pSink) m_pSink->OnJoinSessionConfirm(sequence);
  });
}

void CKoTransport::PostOnLeaveSessionConfirm(int reason, uint32_t codeType) {
  QV_LOG_INFO_OBJ(this, "nReason=%d", reason);
  QV_COLLECT_INFO("nReason=%d codeType=%d", reason, codeType);
  if (m_nSessionType == QV_SESSION_BIZ) {
    // The server web socket closed by the network side counts as left, so
    // that the next JoinSession needs no LeaveSession first.
    m_bJoinSession = false;
    if (m_pManagerSink) m_pManagerSink->PostLeaveSession(this);
  }
  PostToSink([reason, codeType](IQvTransportSink& sink) { sink.OnLeaveSessionConfirm(reason, codeType); });
}

void CKoTransport::EndSession(int reason, uint32_t codeType) {
  m_bJoinNetwork = false;
  PostOnLeaveSessionConfirm(reason, codeType);
}

void CKoTransport::PostOnReconnectSession() {
  PostToSink([](IQvTransportSink& sink) { sink.ReconnectSession(); });
}

void CKoTransport::PostOnReceiveCommandData(const QvByteBuffer& buffer) {
  PostBuffer(&IQvTransportSink::OnReceiveCommandData, buffer);
}

void CKoTransport::PostOnReceiveRtpData(const QvByteBuffer& buffer) {
  PostBuffer(&IQvTransportSink::OnReceiveRtpData, buffer);
}

void CKoTransport::PostOnReceiveRtcpData(const QvByteBuffer& buffer) {
  PostBuffer(&IQvTransportSink::OnReceiveRtcpData, buffer);
}

void CKoTransport::PostOnReceiveQualityData(const QvByteBuffer& buffer) {
  PostBuffer(&IQvTransportSink::OnReceiveQualityData, buffer);
}

void CKoTransport::PostOnReceiveDataUtf8(std::string text) {
  PostToSink([text = std::move(text)](IQvTransportSink& sink) { sink.OnReceiveDataUtf8(text); });
}

void CKoTransport::PostOnReceiveDataBinary(std::string bytes) {
  PostToSink([bytes = std::move(bytes)](IQvTransportSink& sink) { sink.OnReceiveDataBinary(bytes); });
}

// Only stores the message; nothing is delivered until FlushReceived or the next posted event takes
// the batch along.
void CKoTransport::HoldReceivedData(bool text, std::string payload) {
  std::lock_guard<std::mutex> order(m_receivedLock);
  m_received.push_back({text, std::move(payload)});
}

// Keeps the string storage of delivered messages for reuse through TakeSpare. Strings outside the
// size limits are passed over, and the first one that would exceed kMaxSpareBytes ends the loop.
// The total counts capacities, not lengths, because capacity is what the memory costs.
void CKoTransport::KeepSpares(std::vector<ReceivedMessage>& messages) {
  std::lock_guard<std::mutex> spares(m_spareLock);
  for (ReceivedMessage& message : messages) {
    const size_t capacity = message.payload.capacity();
    if (capacity < kSpareFrom || capacity > kSpareUpTo) continue;
    if (m_spareBytes + capacity > kMaxSpareBytes) return;
    m_spareBytes += capacity;
    m_spares.push_back(std::move(message.payload));
  }
}

// Returns an empty string when no spare is left. A spare still holds its old payload, so the
// caller must overwrite or clear it.
std::string CKoTransport::TakeSpare() {
  std::lock_guard<std::mutex> spares(m_spareLock);
  if (m_spares.empty()) return {};
  std::string spare = std::move(m_spares.back());
  m_spares.pop_back();
  m_spareBytes -= spare.capacity();
  return spare;
}

void CKoTransport::FlushReceived() {
  std::lock_guard<std::mutex> order(m_receivedLock);
  QueueAfterReceived(nullptr, 0);
}

void CKoTransport::PostOnBufferSize(int size) {
  PostToSink([size](IQvTransportSink& sink) { sink.OnBufferSize(size); });
}

int CKoTransport::Filter(IQvByteBuffer* /*buffer*/, uint32_t /*level*/, int8_t& drop, uint32_t /*tick*/) {
  drop = 0;
  return 0;
}

void CKoTransport::OnAdjustment(uint16_t state, uint32_t bandwidth, uint32_t jitter, float loss, uint32_t rtt,
                                uint32_t bitrate) {
  PostToFilter([=](IFilter& filter) { filter.OnAdjustment(state, bandwidth, jitter, loss, rtt, bitrate); });
}

void CKoTransport::OnRecvStatus(uint32_t jitter, float lossRate, uint32_t recvRate) {
  PostToFilter([=](IFilter& filter) { filter.OnRecvStatus(jitter, lossRate, recvRate); });
}

// The filter is asked on the callback thread, so this call does not wait for it. For kind 0 or 1,
// out must point to a uint32_t; other kinds leave it untouched. If the filter writes no answer,
// kDefaultRequire is passed on.
int CKoTransport::QueryRequire(uint8_t kind, void* out) {
  // The answer is the caller's filter's previous one; the post refreshes it.
  if (out && kind == 0) *static_cast<uint32_t*>(out) = m_nRequireKind0;
  if (out && kind == 1) *static_cast<uint32_t*>(out) = m_nRequireKind1;
  PostToFilter([this, kind](IFilter& filter) {
    uint32_t value = kDefaultRequire;
    filter.QueryRequire(kind, &value);
    if (m_pManagerSink) m_pManagerSink->PostQosQueryRequire(this, kind, value);
  });
  return 0;
}

uint8_t CKoTransport::GetDropFlag(int8_t flag) {
  if (m_nSessionType == QV_SESSION_AUDIO) return 0;
  // Reduces any non-zero flag to 1, so -1 and 5 both ask the same question.
  const int8_t asked = flag != 0;
  PostToFilter([this, asked](IFilter& filter) {
    const uint8_t answer = filter.GetDropFlag(asked);
    if (m_pManagerSink) m_pManagerSink->PostQosGetDropFlag(this, answer != 0);
  });
  return m_nDropFlag;
}

void CKoTransport::OnMessage(QvMessage& msg) {
  if (msg.message_id == kMsgTick) OnTick();
}

// m_tickLock is released before OnTimer because the sink may call JoinSession, which takes the
// same non-recursive mutex. Lowering m_bTickQueued first lets such a join be noticed: it raises
// the flag again, and this run then queues nothing.
void CKoTransport::OnTick() {
  {
    std::lock_guard<std::mutex> tick(m_tickLock);
    m_bTickQueued = false;
  }
  {
    CriticalSectionScope lock(m_lock);
    if (m_pSink) m_pSink->OnTimer();
  }
  // A join during OnTimer has queued the next tick already.
  std::lock_guard<std::mutex> tick(m_tickLock);
  if (m_bTickQueued) return;
  if (m_pCallbackThread) m_pCallbackThread->PostDelayed(kTickMs, this, kMsgTick);
  m_bTickQueued = true;
}
