#include "core/net/WebSocket.h"

#include <uuid/uuid.h>

#include <cstdint>
#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/net/IWebSocketSink.h"
#include "core/net/TransportWrapper.h"
#include "core/util/CCacheUtil.h"

namespace quorvel::internal_sdk_core {

namespace {

// The SDK request id a tag carries, for log lines.
const char* RequestId(const CQVResponseTagPtr& tag) { return tag ? tag->request_id.c_str() : ""; }

const char* CodeName(const ClientResponse& response) {
  return ClientResponseCode_Name(response.code()).c_str();
}

// The object manager, or null when there is none or it is being torn down.
IQVObjectHost* LiveObjectMgr() {
  IQVObjectHost* manager = IQVObjectHost::Current();
  return manager && !manager->IsDestroying() ? manager : nullptr;
}

}  // namespace

WebSocket::WebSocket(IWebSocketSink* sink) : m_pSink(sink), m_pWorker(std::make_unique<quorvel::TaskThread>()) {
  QV_LOG_INFO("pSink＝0x%08x", QvLogAddress(sink));
  m_pTransport = TransportWrapper::GetInstance()->CreateTransport(this, QV_SESSION_BIZ);
  m_bHasTransport = m_pTransport != nullptr;
  Create();
}

WebSocket::~WebSocket() {
  QV_LOG_INFO("release Websocket");
  CleanUp();
  // Dropped unanswered: whoever releases the connection answers its own requests.
  m_requests.clear();
}

void WebSocket::SetSink(IWebSocketSink* sink) { m_pSink = sink; }

void WebSocket::Configure(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy) {
  QV_LOG_INFO("aConfig=0x%08x", QvLogAddress(config));
  if (config) m_config = *config;
  if (proxy) {
    m_proxy = *proxy;
  } else {
    m_proxy = QV_TPNETWORKPROXY{};
  }
  m_bProxyConfigured = proxy != nullptr;
}

bool WebSocket::Connect() {
  if (m_pTransport && m_pTransport->JoinSession(&m_config, m_bProxyConfigured ? &m_proxy : nullptr, nullptr)) {
    return true;
  }
  QV_LOG_ERROR("Fail to JoinSession");
  return false;
}

bool WebSocket::Reconnect() { return Connect(); }

void WebSocket::Disconnect() {
  if (m_pTransport) m_pTransport->LeaveSession();
  // The transport confirms no leave that we asked for, so the requests that
  // wait are answered here; a connection re-created afterwards never could.
  m_nState = kStateDisconnected;
  CleanupRequestQueue();
}

void WebSocket::CleanUp() {
  QV_LOG_INFO("release Websocket");
  m_nState = kStateNone;
  m_pSink = nullptr;
  m_config = QV_TPCONFERENCECONFIG{};
  m_proxy = QV_TPNETWORKPROXY{};
  m_bProxyConfigured = false;
  // The transport goes first, so that no frame arrives once the worker is done.
  TransportWrapper::GetInstance()->DestroyTransport(m_pTransport);
  m_pTransport = nullptr;
  m_bHasTransport = false;
  m_pWorker->Stop();
}

void WebSocket::SetReachabilityNetworkStatus(int /*status*/) {}

int WebSocket::GetState() { return m_nState; }

bool WebSocket::HasTransport() { return m_bHasTransport; }

int WebSocket::SendDataUtf8(const std::string& text) { return m_pTransport ? m_pTransport->SendDataUtf8(text) : 0; }

int WebSocket::SendDataBinary(const std::string& bytes) {
  return m_pTransport ? m_pTransport->SendDataBinary(bytes) : 0;
}

int WebSocket::SendClientRequest(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate>& delegate,
                                 CQVResponseTagPtr& tag) {
  if (request->sequence().empty()) {
    request->set_sequence(CCacheUtil::NewUUIDString());
  }
  // The transport takes frames even when no session is joined and drops them
  // unsent: a request queued then would wait for an answer that never comes.
  if (!m_pTransport || m_nState != kStateConnected) return -1;
  const std::string& sequence = request->sequence();
  // The answer is matched by sequence: a second request under a waiting one
  // could never be answered, so it is refused before it goes out.
  if (m_requests.count(sequence)) {
    QV_LOG_ERROR("a request waits under sequence=%s already", sequence.c_str());
    return -1;
  }
  std::string bytes;
  if (!request->SerializeToString(&bytes)) return -1;
  QV_LOG_INFO("Start ClientRequest to server:type=%s, sequence=%s, req=%s, timestamp=%llu",
              ClientRequestType_Name(request->type()).c_str(), sequence.c_str(), RequestId(tag),
              static_cast<unsigned long long>(CCacheUtil::GetCurrentTimeMillis()));
  const int sent = SendDataBinary(bytes);
  // Kept only once sent: the caller hears of a failure from the result, and a
  // kept entry would be answered a second time when the session is left. The
  // answer cannot overtake this, it is delivered on this thread.
  if (sent > 0) m_requests.emplace(sequence, RequestQueueItem{request, tag, delegate, {}});
  return sent;
}

void WebSocket::OnJoinSessionConfirm(uint32_t sequence) {
  QV_LOG_INFO("sequence=%d", static_cast<int>(sequence));
  PostMessage(kMsgJoined, 0, 0);
}

void WebSocket::OnLeaveSessionConfirm(int reason, uint32_t codeType) {
  QV_LOG_INFO("nReason=%d codeType=%d", reason, static_cast<int>(codeType));
  PostMessage(kMsgLeft, 0, std::make_unique<LeaveRecord>(LeaveRecord{reason, static_cast<int>(codeType)}));
}

void WebSocket::OnSessionReconnecting(int reason, uint32_t codeType) {
  QV_LOG_INFO("nReason=%d codeType=%d", reason, static_cast<int>(codeType));
}

void WebSocket::ReconnectSession() { PostMessage(kMsgReconnect, 0, 0); }

void WebSocket::OnReceiveDataBinary(const std::string& data) {
  if (data.empty()) return;
  m_pWorker->enqueue([this, frame = data] {
    auto response = std::make_unique<ClientResponse>();
    if (!response->ParseFromString(frame)) {
      // The frame may carry anything: its size only.
      QV_LOG_ERROR("dropped a frame of %zu bytes that is no ClientResponse", frame.size());
      return;
    }
    PostMessage(kMsgResponse, 0, std::move(response));
  });
}

long WebSocket::MainThreadHelperProc(unsigned int message, long /*wparam*/, long lparam) {
  switch (message) {
    case kMsgJoined:
      if (m_pSink) {
        m_nState = kStateConnected;
        m_pSink->OnWebSocketConnected();
      }
      break;
    case kMsgLeft: {
      const std::unique_ptr<LeaveRecord> record(reinterpret_cast<LeaveRecord*>(lparam));
      if (m_pSink) {
        m_nState = kStateDisconnected;
        m_pSink->OnWebSocketDisConnected(record->reason, record->code_type);
      }
      CleanupRequestQueue();
      break;
    }
    case kMsgReconnect:
      if (m_pSink) m_pSink->OnWebSocketReconnecting();
      break;
    case kMsgResponse:
      DeliverResponse(ClientResponsePtr(reinterpret_cast<ClientResponse*>(lparam)));
      break;
    default:
      break;
  }
  return 0;
}

void WebSocket::DeliverResponse(ClientResponsePtr response) {
  if (!response || !m_pSink) return;
  // Whatever the server sends shows that the application runs again.
  if (IQVObjectHost* manager = LiveObjectMgr()) manager->SetSuspend(false);
  QV_LOG_INFO("got response from server");
  m_pSink->OnSyncClockFromServer(response->timestamp());
  if (response->code() == RESPONSE_SUBSCRIPTION_DATA) {
    // A push to the user carries the session id as its sequence: not logged.
    QV_LOG_INFO("code=RESPONSE_SUBSCRIPTION_DATA");
    m_pSink->OnSubscriptionData(response);
    return;
  }
  if (response->type() == CLIENT_REQUEST_CONNECT) {
    m_pSink->OnConnectAuthenticateResponse(response);
    // Its sequence is the session id: not logged.
    QV_LOG_INFO("code=%s, type=CLIENT_REQUEST_CONNECT", CodeName(*response));
    return;
  }
  m_pSink->OnCommandResponse(response);
  AnswerQueuedRequest(response);
}

void WebSocket::AnswerQueuedRequest(ClientResponsePtr& response) {
  // Taken out before the delegate runs, which may send requests of its own.
  auto node = m_requests.extract(response->sequence());
  if (node.empty()) return;
  RequestQueueItem& item = node.mapped();
  QV_LOG_INFO("End ClientRequest from server:sequence=%s, code=%s, req=%s, timestamp=%llu",
              response->sequence().c_str(), CodeName(*response), RequestId(item.tag),
              static_cast<unsigned long long>(CCacheUtil::GetCurrentTimeMillis()));
  // The audit log hears of the answer even when its delegate is gone.
  if (IQVObjectHost* manager = LiveObjectMgr()) manager->OnClientResponseForAudit(response, item.request, item.tag);
  if (auto delegate = item.delegate.lock()) delegate->OnClientResponse(response, item.request, item.tag);
}

void WebSocket::CleanupRequestQueue() {
  QV_LOG_INFO("");
  // Requests that the delegates send from their answers wait for the next session.
  std::map<std::string, RequestQueueItem> waiting;
  waiting.swap(m_requests);
  for (auto& [sequence, item] : waiting) {
    auto delegate = item.delegate.lock();
    if (!delegate) continue;
    auto response = std::make_shared<ClientResponse>();
    response->set_code(RESPONSE_ERROR_DISCONNECTED);
    response->set_sequence(sequence);
    delegate->OnClientResponse(response, item.request, item.tag);
  }
}

}  // namespace quorvel::internal_sdk_core
