/*
 * Carries client requests, the session check and the long poll as separate HTTP exchanges and
 * turns each outcome into sink and delegate calls. PostExchange notes an id in m_inFlight and
 * starts the POST; the transport callbacks build an Exchange, which PostOutcome hands to the main
 * thread, where HandleAnswer or HandleFailure finishes it. The id ties everything together: it is
 * compared with m_currentSubscribeId and m_verifyTokenId and looked up in m_requestQueue. Failures
 * set m_bRetryPending and m_bVerifyAgain, which OnTimer, HandleAnswer and
 * SetReachabilityNetworkStatus read to choose between a new verification and a new long poll. A
 * session with a cookie has to be set before a long poll can start.
 */
#include "core/net/HttpLongPollingConnection.h"

#include <ctime>
#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/net/IWebSocketSink.h"
#include "core/net/TransportWrapper.h"
#include "core/request/QVClientFailure.h"
#include "core/settings/CoreSettings.h"
#include "core/util/CCacheUtil.h"

namespace quorvel::internal_sdk_core {

namespace {

constexpr int kStateNone = 0;
constexpr int kStateDisconnected = 5;
// This is also the granularity of the back-off: a retry that falls due between two ticks leaves at
// the next one, up to about a second late.
constexpr int kTimerIntervalMs = 1000;
constexpr int kExchangeTimeoutSeconds = 60;
constexpr char kProtobufType[] = "application/x-protobuf";
// Reason and code type of the disconnect report for an unreachable network.
constexpr int kNetworkLostReason = 0;
constexpr int kNetworkLostCodeType = 20;
// Code types of failed exchanges: an HTTP status of the far side, and the
// code type the disconnect report gives a time-out.
constexpr uint32_t kCodeTypeHttpStatus = 10;
// Equal to kCodeTypeHttpStatus, yet the two do not clash: OnHttpTimeout sets kLost itself and
// never goes through the code type check in OnHttpError.
constexpr uint32_t kCodeTypeTimeout = 10;

std::string NewId() {
  return CCacheUtil::NewUUIDString();
}

// Whole seconds, the unit RetryDue compares.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Answers to these requests (re)start the long poll when they succeed: the
// session, or what it follows, has just changed.
bool RestartsLongPoll(ClientRequestType type) {
  switch (type) {
    case USER_REQUEST_REGISTER:
    case USER_REQUEST_LOGIN:
    case USER_REQUEST_VERIFY_TOKEN:
    case BOARD_REQUEST_SUBSCRIBE:
    case BOARD_REQUEST_SUBSCRIBE_MULTIPLE:
    case GROUP_REQUEST_SUBSCRIBE:
      return true;
    default:
      return false;
  }
}

ClientResponsePtr ResponseWithCode(ClientResponseCode code) {
  auto response = std::make_shared<ClientResponse>();
  response->set_code(code);
  return response;
}

// Strips spaces only, not tabs. For "  ab " first is 2 and the last non-space is 3, so two
// characters are kept. The early return matters because substr with npos as its start would throw.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

HttpLongPollingConnection::HttpLongPollingConnection(IWebSocketSink* sink)
    : HttpLongPollingConnection(sink, TransportWrapper::GetInstance()) {}

HttpLongPollingConnection::HttpLongPollingConnection(IWebSocketSink* sink, TransportWrapper* loader)
    : m_pSink(sink), m_pLoader(loader), m_nExchangeTimeout(kExchangeTimeoutSeconds) {
  QV_LOG_INFO("Init HttpLongPollingConnection");
  m_pTransport = m_pLoader->CreateTransport(this, QV_SESSION_HTTP_POLLING);
  m_bHasTransport = m_pTransport != nullptr;
  Create();
  m_pTimer = new quorvel::CUIThreadTimer();
  m_pTimer->Schedule(this, kTimerIntervalMs);
}

HttpLongPollingConnection::~HttpLongPollingConnection() {
  QV_LOG_INFO("Release HttpLongPollingConnection");
  if (m_pTimer) m_pTimer->Cancel();
}

// The two arguments treat null differently: a null config keeps the previous configuration and
// URL, while a null proxy resets the stored one to an empty record.
void HttpLongPollingConnection::Configure(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY proxy) {
  QV_LOG_INFO("");
  if (config) {
    m_config = *config;
    m_url = QvRecordText(m_config.wszUrl);
  }
  m_proxy = proxy ? *proxy : QV_TPNETWORKPROXY{};
}

// There is no handshake to wait for, so the sink hears "connected" before any exchange has reached
// the server; the verify-token exchange is the first real test. With the network unreachable
// nothing is sent and the result is still true, as SetReachabilityNetworkStatus takes over when
// the network returns.
bool HttpLongPollingConnection::Connect() {
  QV_LOG_INFO("");
  if (m_nNetworkStatus == 0) return true;
  if (m_pSink) {
    m_nState = kStateConnected;
    m_pSink->OnWebSocketConnected();
  }
  SendVerifyToken();
  return true;
}

// Changes the state alone: the sink is not told, and the transport and timer stay in place until
// CleanUp.
void HttpLongPollingConnection::Disconnect() {
  QV_LOG_INFO("");
  m_nState = kStateDisconnected;
}

// The order matters. The sink is dropped first so that nothing below reports to it, and the queue
// is emptied last, when m_pTransport is already null, so a delegate that reacts by sending again
// gets -1 instead of a new exchange.
void HttpLongPollingConnection::CleanUp() {
  QV_LOG_INFO("");
  m_nState = kStateNone;
  m_pSink = nullptr;
  m_config = {};
  m_proxy = {};
  m_pLoader->DestroyTransport(m_pTransport);
  m_pTransport = nullptr;
  m_bHasTransport = false;
  if (m_pTimer) m_pTimer->Cancel();
  m_pTimer = nullptr;
  // The exchanges that carried them are gone with the transport.
  CleanupRequestQueue();
}

// Zero means unreachable, any other value reachable. Each non-zero call reports "connected" and
// renews the session check or the long poll, even if the status was non-zero before.
void HttpLongPollingConnection::SetReachabilityNetworkStatus(int status) {
  QV_LOG_INFO("SetReachabilityNetworkStatus: %d", status);
  m_nNetworkStatus = status;
  if (status != 0) {
    m_nState = kStateConnected;
    if (m_pSink) m_pSink->OnWebSocketConnected();
    // Back from an unreachable network: signed in anew, which brings the
    // user online, sends what waited meanwhile and starts the long poll.
    if (std::exchange(m_bVerifyAgain, false)) {
      SendVerifyToken();
    } else {
      SendLongPoll();
    }
    return;
  }
  // Flag and state are set before the callbacks below, so a sink or delegate that calls back in
  // already sees the connection as down.
  m_bVerifyAgain = true;
  m_nState = kStateDisconnected;
  if (m_pSink) m_pSink->OnWebSocketDisConnected(kNetworkLostReason, kNetworkLostCodeType);
  CleanupRequestQueue();
}

// Raw bytes get no queue entry, so an answer reaches the sink but no delegate. The returned size
// means the exchange was handed over, not that it was accepted: a refusal surfaces later through
// HandleFailure.
int HttpLongPollingConnection::SendDataBinary(const std::string& bytes) {
  if (!m_pTransport) return 0;
  PostExchange(NewId(), bytes);
  return static_cast<int>(bytes.size());
}

// Returns the body size, or -1 when nothing was queued and the delegate will hear nothing. The
// request is an in-out parameter: an unsubscribe replaces the caller's pointer with the full
// subscribe list, and that replacement is what the delegate later receives.
int HttpLongPollingConnection::SendClientRequest(ClientRequestPtr& request,
                                                 std::weak_ptr<IClientResponseDelegate>& delegate,
                                                 CQVResponseTagPtr& tag) {
  if (!m_pTransport) {
    QV_LOG_ERROR("m_Transport is NULL");
    return -1;
  }
  if (!request) return -1;
  // Every exchange has an id of its own, so that two server requests made for
  // one SDK request never collide in the transport or in the queue.
  const std::string id = NewId();
  // A sequence set by the caller is kept, so it can differ from the exchange id.
  if (request->sequence().empty()) request->set_sequence(id);
  switch (request->type()) {
    case BOARD_REQUEST_SUBSCRIBE:
    case GROUP_REQUEST_SUBSCRIBE:
      request->add_params()->set_name(SUBSCRIBE_REQUEST_NOHANG);
      break;
    case BOARD_REQUEST_UNSUBSCRIBE:
    case GROUP_REQUEST_UNSUBSCRIBE: {
      // The server learns what is still followed from the full list.
      ClientRequestPtr multiple = m_pSession ? m_pSession->CreateMultipleSubscribeRequest() : nullptr;
      if (!multiple) {
        QV_LOG_ERROR("qvUser is null!");
        return -1;
      }
      multiple->set_sequence(id);
      request = std::move(multiple);
      break;
    }
    default:
      break;
  }
  std::string body;
  if (!request->SerializeToString(&body)) {
    QV_LOG_ERROR("aRequest->SerializeToString failed");
    return -1;
  }
  QV_LOG_INFO("Send ClientRequest to server:type=%s, sequence=%s", ClientRequestType_Name(request->type()).c_str(),
              request->sequence().c_str());
  // Keyed by the exchange id and not by the request's sequence, because outcomes come back from
  // the transport under that id.
  m_requestQueue.emplace(id, RequestQueueItem{request, tag, delegate, {}});
  PostExchange(id, body);
  return static_cast<int>(body.size());
}

void HttpLongPollingConnection::PostExchange(const std::string& id, const std::string& body) {
  m_inFlight.insert(id);
  auto config = std::make_unique<QV_TPHTTPCONFIG>();
  QvSetRecordText(config->wszUuid, id);
  QvSetRecordText(config->wszUrl, m_url);
  QvSetRecordText(config->wszUserAgent, g_strAppName);
  if (m_pSession) QvSetRecordText(config->wszCookie, m_pSession->GetHttpCookie());
  // The record only points into body, whose lifetime is guaranteed just until this method returns;
  // SendVerifyToken and SendLongPoll pass temporaries.
  config->pBody = body.data();
  config->nBodyLength = static_cast<int32_t>(body.size());
  QvSetRecordText(config->headers[0].wszName, "Content-Type");
  QvSetRecordText(config->headers[0].wszValue, kProtobufType);
  QvSetRecordText(config->headers[1].wszName, "Accept");
  QvSetRecordText(config->headers[1].wszValue, kProtobufType);
  config->nTimeout = m_nExchangeTimeout;
  // Without a transport the result is 1, so the exchange takes the same path as one the transport
  // refused.
  const int rc = m_pTransport ? m_pTransport->HttpPost(config.get(), &m_proxy) : 1;
  if (rc == 0) return;
  // Refused before it went out: answered like any failed exchange, once the
  // caller has seen the send succeed.
  QV_LOG_ERROR("HttpPost refused, id=%s, rc=%d", id.c_str(), rc);
  Exchange refused;
  refused.id = id;
  refused.failure = Failure::kRefused;
  refused.error = rc;
  PostOutcome(std::move(refused));
}

void HttpLongPollingConnection::OnHttpComplete(const std::wstring& uuid, bool /*upload*/,
                                               std::multimap<std::string, std::string>& headers,
                                               const std::string& body) {
  Exchange exchange;
  exchange.id = toNarrowString(uuid);
  exchange.headers = headers;
  Report(std::move(exchange), "OnHttpComplete", body);
}

void HttpLongPollingConnection::OnHttpError(const std::wstring& uuid, bool /*upload*/, int error, uint32_t codeType,
                                            std::multimap<std::string, std::string>& headers,
                                            const std::string& body) {
  Exchange exchange;
  exchange.id = toNarrowString(uuid);
  exchange.headers = headers;
  exchange.error = error;
  exchange.code_type = codeType;
  QV_LOG_INFO("OnHttpError: %s, error:%d, codeType:%d", exchange.id.c_str(), error, static_cast<int>(codeType));
  // An HTTP status came from the far side; anything else failed on the way.
  if (codeType != kCodeTypeHttpStatus) exchange.failure = Failure::kLost;
  Report(std::move(exchange), "OnHttpError", body);
}

void HttpLongPollingConnection::OnHttpTimeout(const wchar_t* uuid, int length) {
  Exchange exchange;
  exchange.id = toNarrowString(std::wstring_view(uuid, length));
  exchange.failure = Failure::kLost;
  exchange.code_type = kCodeTypeTimeout;
  QV_LOG_INFO("OnHttpTimeout: %s", exchange.id.c_str());
  PostOutcome(std::move(exchange));
}

// Needs no outcome: SendLongPoll, which does the cancelling, has already taken the id out of
// m_inFlight.
void HttpLongPollingConnection::OnHttpCancel(const wchar_t* uuid, int length) {
  QV_LOG_INFO("OnHttpCancel: %s", toNarrowString(std::wstring_view(uuid, length)).c_str());
}

// Leaves exchange.response null unless the body parses, and the caller's preset failure then
// applies. The type must match exactly: "application/x-protobuf; charset=utf-8" counts as
// unexpected and its body is not parsed.
void HttpLongPollingConnection::Report(Exchange exchange, const char* where, const std::string& body) {
  const auto type = exchange.headers.find("Content-Type");
  if (type != exchange.headers.end() && type->second == kProtobufType) {
    auto response = std::make_shared<ClientResponse>();
    if (response->ParseFromString(body)) {
      exchange.response = std::move(response);
    } else {
      QV_LOG_ERROR("Fail to parse data!");
    }
  } else {
    QV_LOG_ERROR("%s, unexpected mime type: %s", where, type == exchange.headers.end() ? "" : type->second.c_str());
  }
  PostOutcome(std::move(exchange));
}

void HttpLongPollingConnection::PostOutcome(Exchange exchange) {
  PostTask([this, exchange = std::move(exchange)]() mutable {
    if (exchange.response) {
      HandleAnswer(exchange);
    } else {
      HandleFailure(exchange);
    }
  });
}

long HttpLongPollingConnection::MainThreadHelperProc(unsigned int /*message*/, long /*wparam*/, long /*lparam*/) {
  return 0;
}

void HttpLongPollingConnection::HandleAnswer(Exchange& exchange) {
  ClientResponsePtr response = exchange.response;
  // An answer that was on its way when the network became unreachable says
  // nothing of the connection.
  const bool reachable = m_nNetworkStatus != 0;
  // Comes before the id check on purpose of order: even an answer that is dropped below, such as
  // one to a replaced long poll, shows that the server responds.
  if (reachable && m_nState != kStateConnected) {
    m_nState = kStateConnected;
    if (m_pSink) m_pSink->OnWebSocketConnected();
  }
  // Ids are missing here once an exchange has failed or its long poll was replaced.
  // CleanupRequestQueue leaves them in place, so an answer arriving after a network loss still
  // goes to the sink, while AnswerQueued finds no entry and the delegate is not called twice.
  if (m_inFlight.erase(exchange.id) == 0) {
    QV_LOG_INFO("Invalid response:%s", exchange.id.c_str());
    return;
  }
  // The server is in reach again: the session is verified anew (unless this
  // is that verification).
  if (exchange.id == m_verifyTokenId) {
    m_verifyTokenId.clear();
    m_bVerifyAgain = false;
  } else if (reachable && std::exchange(m_bVerifyAgain, false)) {
    SendVerifyToken();
  }
  // The sequence of a verify-token answer becomes the session id: not logged.
  const bool verify_token = response->type() == USER_REQUEST_VERIFY_TOKEN;
  QV_LOG_INFO("Recv response from server:type=%s, sequence=%s, code=%s",
              ClientRequestType_Name(response->type()).c_str(), verify_token ? "" : response->sequence().c_str(),
              ClientResponseCode_Name(response->code()).c_str());
  if (m_pSink) m_pSink->OnSyncClockFromServer(response->timestamp());
  const bool restart = RestartsLongPoll(response->type()) && response->code() == RESPONSE_SUCCESS;
  if (exchange.id == m_currentSubscribeId) {
    if (response->code() == RESPONSE_SUCCESS) {
      // Delivered before the next poll is built, because that request names the revisions held
      // locally.
      if (m_pSink) m_pSink->OnSubscriptionData(response);
      m_bRetryPending = false;
      m_nRetryCount = 0;
      SendLongPoll();
      // Leaves before the restart check below; a successful multiple-subscribe answer also
      // satisfies it and would replace the poll just sent.
      return;
    }
    m_bRetryPending = true;
  } else if (verify_token) {
    // Runs before the sink is called, so the sink sees a token that came only as a cookie.
    AddTokenFromHeaders(*response, exchange.headers);
    if (m_pSink) m_pSink->OnVerifyTokenResponse(response);
    AnswerQueued(exchange.id, response);
  } else {
    if (m_pSink) m_pSink->OnCommandResponse(response);
    AnswerQueued(exchange.id, response);
  }
  // Done after the sink has processed the answer, since SendLongPoll gives up while the session
  // has no cookie.
  if (restart) SendLongPoll();
  // A rejected token is verified again at once. The verify-token answer itself is excluded,
  // otherwise a lasting rejection would loop without any delay.
  if (response->code() == RESPONSE_ERROR_INVALID_TOKEN && response->type() != USER_REQUEST_VERIFY_TOKEN) {
    SendVerifyToken();
  }
}

void HttpLongPollingConnection::HandleFailure(const Exchange& exchange) {
  const std::string& id = exchange.id;
  // A failed exchange is finished too: an answer that still arrives for it
  // is not taken a second time.
  m_inFlight.erase(id);
  // Refused at the start it would be refused again: a plain failure of the
  // request. Anything else was made here, and the server may still take the
  // request when it is sent again.
  ClientResponsePtr response = ResponseWithCode(RESPONSE_ERROR_FAILED);
  if (exchange.failure != Failure::kRefused) qvkit::MarkMadeOnClient(*response);
  AnswerQueued(id, response);
  if (id == m_currentSubscribeId) m_bRetryPending = true;
  // A failed verification must be repeated before the long poll, so both flags are set and the
  // next due tick sends the verification again.
  if (id == m_verifyTokenId) {
    m_verifyTokenId.clear();
    m_bVerifyAgain = true;
    m_bRetryPending = true;
  }
  if (exchange.failure == Failure::kLost) OnServerLost(exchange.error, exchange.code_type);
}

void HttpLongPollingConnection::OnServerLost(int reason, uint32_t code_type) {
  m_bVerifyAgain = true;
  m_bRetryPending = true;
  // Several exchanges often fail together; only the first finds the state connected, so the sink
  // gets one report. The retry flags above are set regardless.
  if (m_nState != kStateConnected) return;
  m_nState = kStateDisconnected;
  if (m_pSink) m_pSink->OnWebSocketDisConnected(reason, static_cast<int>(code_type));
}

void HttpLongPollingConnection::AnswerQueued(const std::string& id, ClientResponsePtr response) {
  const auto found = m_requestQueue.find(id);
  if (found == m_requestQueue.end()) return;
  // Moved out and erased before any callback, so a delegate may send a new request from inside its
  // call without disturbing this entry. The audit call is made even if the delegate no longer
  // exists.
  RequestQueueItem item = std::move(found->second);
  m_requestQueue.erase(found);
  IQVObjectHost* manager = IQVObjectHost::Current();
  if (manager && !manager->IsDestroying()) manager->OnClientResponseForAudit(response, item.request, item.tag);
  if (auto delegate = item.delegate.lock()) delegate->OnClientResponse(response, item.request, item.tag);
}

// Not entered in m_requestQueue, so its answer goes to the sink alone. A later call overwrites
// m_verifyTokenId, but the earlier answer is still recognised by its response type.
void HttpLongPollingConnection::SendVerifyToken() {
  if (!m_pTransport) return;
  ClientRequest request;
  request.set_type(USER_REQUEST_VERIFY_TOKEN);
  request.set_sequence(NewId());
  request.add_params()->set_name(USER_REQUEST_READ_SET_COOKIE);
  // An exchange id of its own: ids are logged, and this sequence becomes the
  // session id.
  m_verifyTokenId = NewId();
  PostExchange(m_verifyTokenId, request.SerializeAsString());
}

void HttpLongPollingConnection::SendLongPoll() {
  // While the network is unreachable the poll waits for it to come back.
  if (m_nNetworkStatus == 0 || !m_pSession || m_pSession->GetHttpCookie().empty()) return;
  if (!m_currentSubscribeId.empty()) {
    // The old id is forgotten before the cancel, so an answer already under way is dropped in
    // HandleAnswer and at most one poll counts as current.
    m_inFlight.erase(m_currentSubscribeId);
    if (m_pTransport) m_pTransport->CancelHttpRequest(toWideString(m_currentSubscribeId));
  }
  m_currentSubscribeId = NewId();
  ClientRequestPtr request = m_pSession->CreateMultipleSubscribeRequest();
  if (!request) {
    QV_LOG_ERROR("qvUser is null!");
    return;
  }
  request->set_sequence(m_currentSubscribeId);
  PostExchange(m_currentSubscribeId, request->SerializeAsString());
}

void HttpLongPollingConnection::OnTimer(quorvel::CUIThreadTimer* /*timer*/) {
  if (m_nNetworkStatus == 0 || !m_bRetryPending) return;
  if (!RetryDue(m_nRetryCount, Now() - m_lastRetryTime)) return;
  QV_LOG_INFO("RetrySendMultipleSubscribeRequest, retry=%d", m_nRetryCount);
  // Cleared before sending, so that a failure of this attempt can set it again. The count goes
  // back to 0 only when a long poll succeeds; a successful verification alone does not shorten the
  // wait.
  m_bRetryPending = false;
  m_lastRetryTime = Now();
  ++m_nRetryCount;
  // After the server was out of reach the session is verified first; its
  // answer starts the long poll again.
  if (std::exchange(m_bVerifyAgain, false)) {
    SendVerifyToken();
  } else {
    SendLongPoll();
  }
}

// The count is the number of retries already made. With two made, 29 seconds is too early and 30
// is due; from the third on the wait stays at 60.
bool HttpLongPollingConnection::RetryDue(int retry_count, int64_t seconds_since_last_retry) {
  switch (retry_count) {
    case 0:
      return true;
    case 1:
      return seconds_since_last_retry >= 10;
    case 2:
      return seconds_since_last_retry >= 30;
    default:
      return seconds_since_last_retry >= 60;
  }
}

void HttpLongPollingConnection::CleanupRequestQueue() {
  // The entries are taken into a local map because a delegate may queue a new request while the
  // loop runs. The clear that follows is needed since a moved-from map has no guaranteed content.
  std::map<std::string, RequestQueueItem> queue = std::move(m_requestQueue);
  m_requestQueue.clear();
  for (auto& [id, item] : queue) {
    auto delegate = item.delegate.lock();
    if (!delegate) continue;
    ClientResponsePtr response = ResponseWithCode(RESPONSE_ERROR_DISCONNECTED);
    if (item.request) response->set_sequence(item.request->sequence());
    delegate->OnClientResponse(response, item.request, item.tag);
  }
}

void HttpLongPollingConnection::AddTokenFromHeaders(ClientResponse& response,
                                                    const std::multimap<std::string, std::string>& headers) {
  // Looked up first because the mutable accessors below create the object and user when absent; an
  // answer without a cookie token stays unchanged. Tokens already in the body take precedence.
  const std::string token = TokenFromHeaders(headers);
  if (token.empty()) return;
  User* user = response.mutable_object()->mutable_user();
  if (user->tokens_size() == 0 && user->user_tokens_size() == 0) user->add_tokens(token);
}

std::string HttpLongPollingConnection::TokenFromHeaders(const std::multimap<std::string, std::string>& headers) {
  const auto [first, last] = headers.equal_range("Set-Cookie");
  for (auto header = first; header != last; ++header) {
    const std::string& text = header->second;
    for (size_t start = 0; start < text.size();) {
      // For "token=abc; Path=/" the first end is 9, the pair is "token=abc" and the result "abc".
      // With no ';' left, min turns npos into the text's length, and start then passes the end and
      // stops the loop. Only the first '=' splits, so "token=a=b" yields "a=b".
      const size_t end = std::min(text.find(';', start), text.size());
      const std::string pair = text.substr(start, end - start);
      const size_t equals = pair.find('=');
      if (equals != std::string::npos && Trimmed(pair.substr(0, equals)) == "token") {
        return Trimmed(pair.substr(equals + 1));
      }
      start = end + 1;
    }
  }
  return {};
}

}  // namespace quorvel::internal_sdk_core
