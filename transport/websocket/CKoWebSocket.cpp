#include "transport/websocket/CKoWebSocket.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>

#include "base/QvTracerClient.h"
#include "transport/net/QvAsyncResolver.h"
#include "transport/net/QvAsyncSocket.h"
#include "transport/net/QvSocketFactory.h"
#include "transport/net/QvThread.h"
#include "transport/net/WseTickTypes.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/websocket/CQvTransportParam.h"
#include "transport/websocket/CWebSocketDeflater.h"
#include "transport/websocket/CWebSocketFrame.h"
#include "transport/websocket/CWebSocketInflater.h"
#include "transport/websocket/CWebSocketObserver.h"

using namespace websocket;

namespace {

constexpr uint32_t kDefaultThroughput = 131072;
constexpr uint32_t kMaxThroughput = 524288;
constexpr uint32_t kThroughputStep = 10240;
constexpr size_t kCompressAbove = 2048;  // shorter messages are sent as they are
constexpr size_t kReadChunk = 64 * 1024;
// Messages from this size on are read straight into their own string: below
// it, the copy out of the receive buffer costs less than the extra reads.
constexpr size_t kDirectAbove = 16 * 1024;
// The longest frame header a server sends (64-bit length, no mask key).
constexpr size_t kMaxServerHeader = 10;
// How far ahead of its reads a large message's string grows.
constexpr size_t kDirectGrowth = 1024 * 1024;
constexpr size_t kMaxSendPiece = 65536;
constexpr int kSendBufferSize = 65536;
constexpr int kResolveFailed = 41;
constexpr int kSilentConnection = 45;
constexpr uint32_t kCloseWaitSeconds = 2;  // for the server to end TCP after the closing handshake

// Heartbeat seconds at which a connection stage times out.
constexpr uint32_t kResolveLimit = 4;
constexpr uint32_t kConnectLimit = 16;
constexpr uint32_t kUpgradeLimit = 16;

// Whole seconds on a clock that never goes back.
int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The moment a second of NowSeconds begins.
std::chrono::steady_clock::time_point SecondStart(int64_t second) {
  return std::chrono::steady_clock::time_point(std::chrono::seconds(second));
}

int64_t NowMilliseconds() {
  return wse_tick_policy::now() / 1000;
}

bool WouldBlock(int error) {
  return error == EWOULDBLOCK || error == EAGAIN || error == EINPROGRESS;
}

const char* StateWord(int state) {
  switch (state) {
    case CKoWebSocket::kResolving:
      return "resolving";
    case CKoWebSocket::kConnecting:
      return "connect";
    case CKoWebSocket::kUpgrading:
      return "upgrade";
    default:
      return "keep alive";
  }
}

}  // namespace

CKoWebSocket::CKoWebSocket(CQvTransportParam* param, CWebSocketObserver* observer, bool offer_deflate,
                           size_t max_message_size)
    : param_(param),
      observer_(observer),
      throughput_(param->m_nThroughput ? param->m_nThroughput : kDefaultThroughput),
      offer_deflate_(offer_deflate),
      reader_(max_message_size),
      next_read_(kReadChunk),
      hand_over_([this] { observer_->OnReceivedAll(this); }) {
  const bool use_ws_url = !param_->m_strWsUrl.empty();
  url_valid_ = CQvTransportManager::ParseUrl(use_ws_url ? param_->m_strWsUrl : param_->m_strUrl, secure_,
                                             port_, host_, path_);
  if (!use_ws_url && param_->m_nTcpPort > 0)
    port_ = static_cast<int>(std::min<uint32_t>(param_->m_nTcpPort, INT_MAX));
  QV_LOG_INFO("secure=%d,host=%s,port=%d,path=%s", secure_, host_.c_str(), port_,
              CWebSocketHandshake::PathForLog(path_).c_str());
}

CKoWebSocket::~CKoWebSocket() {
  Close();
}

bool CKoWebSocket::HasProxy() const {
  return param_ && param_->m_proxyInfo.IsSet();
}

int CKoWebSocket::GetHttpResponseHeader(const std::string& name, std::string* value) const {
  return handshake_.GetHeader(name, value) ? 0 : -1;
}

unsigned CKoWebSocket::GetUnSentSize() const {
  return static_cast<unsigned>(std::min<uint64_t>(send_queue_.UnsentBytes(), UINT_MAX));
}

// The observer takes a signed count: a queue above 2 GiB reads as full, not negative.
int CKoWebSocket::UnsentForObserver() const {
  return static_cast<int>(std::min<uint64_t>(send_queue_.UnsentBytes(), INT_MAX));
}

void CKoWebSocket::EnableSmooth(bool smooth) {
  param_->m_bSmooth = smooth;
}

void CKoWebSocket::RegulateSpeed(bool up) {
  if (up) {
    throughput_ = std::min(throughput_ + kThroughputStep, kMaxThroughput);
  } else {
    throughput_ = throughput_ < kThroughputStep ? 0 : throughput_ - kThroughputStep;
  }
  window_bytes_ = 0;
  window_start_ms_ = 0;
  QV_LOG_INFO(" speed up=%d throughtput=%d", up ? 1 : 0, static_cast<int>(throughput_));
}

// ---------------------------------------------------------------------------
// Starting a connection

void CKoWebSocket::Connect() {
  DoConnect();
}

void CKoWebSocket::Disconnect() {
  if (m_connection_state == kOpen && socket_ && !close_received_ && !send_queue_.HeadStarted()) {
    // Say goodbye when no frame is half written; the socket is closed right
    // after, so this is the one write attempt the frame gets.
    const MaskKey key = NextMaskKey();
    const std::string code{static_cast<char>(kCloseNormal >> 8), static_cast<char>(kCloseNormal & 0xFF)};
    const std::string frame = BuildWebSocketFrame(kFin | kOpClose, code, &key);
    socket_->Send(frame.data(), frame.size());
  }
  Close();
}

void CKoWebSocket::Reconnect() {
  if (m_connection_state == kUpgrading || m_connection_state == kOpen) return;
  Disconnect();
  DoConnect();
}

void CKoWebSocket::ForceReconnect() {
  Disconnect();
  DoConnect();
}

void CKoWebSocket::DoConnect() {
  ResetConnection();
  if (url_valid_ && !secure_ && !CQvTransportManager::AllowsPlainText(host_)) {
    // What goes over the socket (the cookie, the authorization, the password
    // in a login) would cross the network readable: nothing is sent, and no
    // connection made.
    QV_LOG_ERROR("plain web socket to %s refused: TLS is needed there", host_.c_str());
    SetState(kIdle);
    observer_->OnError(this, kRefusedPlainText);
    return;
  }
  CWebSocketHandshake::Request request;
  request.host = host_;
  request.path = path_;
  request.user_agent = param_->m_strUserAgent;
  request.cookie = param_->m_strCookie;
  request.authorization = param_->m_strAuthorization;
  request.extra_headers = param_->m_extraHeaders;
  request.offer_deflate = offer_deflate_;
  websocket_request_ = handshake_.BuildRequest(request, std::time(nullptr));
  request_sent_ = 0;
  CreateClientSocket(host_, secure_);
  ConnectHost(host_, port_);
}

void CKoWebSocket::CreateClientSocket(const std::string& host, bool secure) {
  QV_LOG_INFO("");
  socket_.reset();
  socket_connected_ = false;
  QvThread* thread = QvThread::Current();
  if (!thread) {
    // Nothing to connect with: the connecting timeout reports it.
    QV_LOG_ERROR("not on a network thread, no socket");
    return;
  }
  factory_ = std::make_unique<QvSocketFactory>(thread, "MMS");
  factory_->SetProxy(param_->m_proxyInfo);
  if (secure) {
    factory_->UseSsl(host);
    if (CQvTransportManager::GetCertConfig().ignoreBadCert) {
      factory_->SetIgnoreBadCert(true);
      QV_LOG_INFO("IgnoreBadCert");
    }
  }
  socket_ = factory_->CreateAsyncSocket();
  socket_->SetOption(QvSocketOption::kSendBuffer, kSendBufferSize);
  socket_->SetOnConnect([this](QvAsyncSocket*) { OnConnect(); });
  socket_->SetOnRead([this](QvAsyncSocket*) { OnRead(); });
  socket_->SetOnReadPause([this](QvAsyncSocket*) { OnReadPause(); });
  socket_->SetOnWrite([this](QvAsyncSocket*) { OnWrite(); });
  socket_->SetOnClose([this](QvAsyncSocket*, int error) { OnClose(error); });
}

void CKoWebSocket::ConnectHost(const std::string& host, int port) {
  QV_LOG_INFO("server=%s,port=%d", host.c_str(), port);
  if (!url_valid_ || host.empty() || port < 1 || port > 65535) {
    // No server to reach: reported as a failed lookup. A port no socket can
    // have must not be cut to 16 bits and reach another port of the host.
    QV_LOG_ERROR("no server in the URL");
    SetState(kIdle);
    observer_->OnDisconnected(this, kResolveFailed);
    return;
  }
  ip4_address_ = QvSocketAddress(host, static_cast<uint16_t>(port));
  ip6_address_.Clear();
  if (try_ip_) {
    try_ip_ = false;
    bool secure;
    int ip_port;
    std::string ip_host, ip_path;
    boost::asio::ip::address ip;
    if (!param_->m_strServerIpUrl.empty() &&
        CQvTransportManager::ParseUrl(param_->m_strServerIpUrl, secure, ip_port, ip_host, ip_path) &&
        QvSocketAddress::IPFromString(ip_host, &ip)) {
      ip4_address_.SetResolvedIP(ip);
      QV_LOG_INFO("set ip, ip=%s, DNS=%s", ip.to_string().c_str(), host.c_str());
    }
  }
  if (HasProxy() || ip4_address_.ipaddr()) {
    // Through a proxy the name goes to the proxy unresolved.
    ConnectSocket();
    return;
  }
  QV_LOG_INFO("resolve server=%s", host.c_str());
  SetState(kResolving);
  resolver_ = std::make_unique<QvAsyncResolver>(QvThread::Current());
  resolver_->SetOnDone([this](QvAsyncResolver* resolver) { OnResolveResult(resolver); });
  resolver_->Start(ip4_address_);
}

void CKoWebSocket::OnResolveResult(QvAsyncResolver* resolver) {
  if (resolver != resolver_.get()) return;
  if (const int error = resolver->GetError()) {
    resolver_.reset();
    ip4_address_.Clear();
    ip6_address_.Clear();
    SetState(kIdle);
    QV_LOG_ERROR("fail to resolve dns, error=%d", error);
    try_ip_ = true;
    observer_->OnDisconnected(this, kResolveFailed);
    return;
  }
  QvSocketAddress found;
  if (resolver->GetResolvedAddress(AF_INET, &found)) {
    ip4_address_ = found;
  } else {
    QV_LOG_ERROR("fail to get ip4 address");
  }
  if (resolver->GetResolvedAddress(AF_INET6, &found)) {
    ip6_address_ = found;
  } else {
    QV_LOG_ERROR("fail to get ip6 address");
  }
  resolver_.reset();
  QV_LOG_INFO("ip4 address=%s,ip6 address=%s", ip4_address_.ToString().c_str(),
              ip6_address_.ToString().c_str());
  ConnectSocket();
}

void CKoWebSocket::ConnectSocket() {
  attempts_.clear();
  next_attempt_ = 0;
  // IPv4 first, then IPv6, each on a socket of its own. A name without any
  // address found still goes to the socket, which looks it up itself.
  if (HasProxy() || ip4_address_.ipaddr() || !ip6_address_.ipaddr()) attempts_.push_back(ip4_address_);
  if (!HasProxy() && ip6_address_.ipaddr()) attempts_.push_back(ip6_address_);
  SetState(kConnecting);
  // When no attempt even starts, the connecting timeout reports it.
  StartNextAttempt();
}

bool CKoWebSocket::StartNextAttempt() {
  while (next_attempt_ < attempts_.size()) {
    const QvSocketAddress& address = attempts_[next_attempt_];
    if (next_attempt_++ > 0) CreateClientSocket(host_, secure_);
    if (!socket_) return false;
    if (socket_->Connect(address) == 0) return true;
    QV_LOG_ERROR("Connect ip%d error=%d", address.family() == AF_INET6 ? 6 : 4, socket_->GetError());
  }
  return false;
}

// ---------------------------------------------------------------------------
// Socket events

void CKoWebSocket::OnConnect() {
  QV_LOG_INFO_OBJ(this, "");
  socket_connected_ = true;
  CQvTransportManager::Instance()->SetIp4(socket_->GetRemoteAddress().family() != AF_INET6);
  SendUpgradeRequest();
}

void CKoWebSocket::SendUpgradeRequest() {
  while (request_sent_ < websocket_request_.size()) {
    const int sent =
        socket_->Send(websocket_request_.data() + request_sent_, websocket_request_.size() - request_sent_);
    if (sent < 0) {
      // The rest goes with the write event; any other error closes the socket.
      if (!WouldBlock(socket_->GetError())) {
        QV_LOG_ERROR("sent == websocket_request.length(), error=%d", socket_->GetError());
      }
      return;
    }
    request_sent_ += static_cast<size_t>(sent);
  }
  websocket_request_.clear();
  request_sent_ = 0;
  SetState(kUpgrading);
  QV_LOG_INFO("upgrade request sent, path=%s", CWebSocketHandshake::PathForLog(path_).c_str());
}

void CKoWebSocket::OnRead() {
  ResetActivity();
  ReadAll();
  // A large message's rest: no read event before all of it is there.
  if (socket_ && m_connection_state == kOpen) {
    socket_->SetReadLowWater(direct_header_ ? direct_header_->payload_length - direct_filled_ : 1);
  }
}

void CKoWebSocket::OnReadPause() {
  hand_over_.OnReadPause(direct_header_ || receive_buffer_.Size() > 0);
}

void CKoWebSocket::ReadAll() {
  const uint64_t generation = generation_;
  ClockBatch batch(this);
  while (socket_ && generation == generation_) {
    if (direct_header_) {
      if (!ReadDirect()) return;
      continue;
    }
    // The bytes go straight to where the frames are parsed.
    const int received = socket_->Recv(receive_buffer_.Space(next_read_), next_read_);
    if (received <= 0) return;
    hand_over_.AddBytes(static_cast<size_t>(received));
    // A connection that ended or is closing takes nothing more.
    if (m_connection_state == kClosed || m_connection_state == kIdle || close_received_) continue;
    receive_buffer_.Commit(static_cast<size_t>(received));
    if (!ProcessReceived()) return;
  }
}

bool CKoWebSocket::ReadDirect() {
  // The string grows ahead of the reads, so that a message announced large
  // takes memory as its bytes come; the read that ends the payload also takes
  // the next frame's header, so that the next large message is read straight
  // too.
  const size_t length = static_cast<size_t>(direct_header_->payload_length);
  const size_t end = std::min(length, direct_filled_ + kDirectGrowth);
  if (direct_payload_.size() < end) direct_payload_.resize(end);
  const size_t rest = end - direct_filled_;
  const size_t header_room = end == length ? kMaxServerHeader : 0;
  char* next = receive_buffer_.Space(header_room);
  const int received = socket_->Recv(direct_payload_.data() + direct_filled_, rest, next, header_room);
  if (received <= 0) return false;
  hand_over_.AddBytes(static_cast<size_t>(received));
  if (m_connection_state == kClosed || m_connection_state == kIdle || close_received_) return true;
  const size_t payload_part = std::min(static_cast<size_t>(received), rest);
  direct_filled_ += payload_part;
  receive_buffer_.Commit(static_cast<size_t>(received) - payload_part);
  if (direct_filled_ < length) return true;
  const WebSocketFrameHeader header = *direct_header_;
  direct_header_.reset();
  direct_filled_ = 0;
  std::string payload = std::move(direct_payload_);
  direct_payload_.clear();
  next_read_ = kMaxServerHeader;
  parse_generation_ = generation_;
  const uint64_t generation = generation_;
  reader_.DeliverMessage(header, payload, *this);
  return generation == generation_ && ProcessReceived();
}

void CKoWebSocket::StartDirect(const WebSocketFrameHeader& header) {
  // Whatever the buffer holds is this frame's start: the frames before it
  // are consumed, and it is not complete.
  // The payload is read in place: a string the observer gave back keeps its
  // length and bytes (cut to the payload's), so only what it lacks is zeroed
  // before the reads overwrite it.
  direct_payload_ = observer_->NewPayload();
  direct_filled_ = receive_buffer_.Size() - header.header_length;
  direct_payload_.resize(
      std::clamp(direct_payload_.size(), direct_filled_, static_cast<size_t>(header.payload_length)));
  std::memcpy(direct_payload_.data(), receive_buffer_.Data() + header.header_length, direct_filled_);
  direct_header_ = header;
  receive_buffer_.Consume(receive_buffer_.Size());
}

bool CKoWebSocket::ProcessReceived() {
  const uint64_t generation = generation_;
  if (m_connection_state == kConnecting || m_connection_state == kUpgrading) {
    std::string answer(receive_buffer_.Data(), receive_buffer_.Size());
    const int result = handshake_.ParseResponse(answer, offer_deflate_);
    if (result == CWebSocketHandshake::kIncomplete) return true;
    // What follows the answer's head already belongs to the frames.
    receive_buffer_.Consume(receive_buffer_.Size() - answer.size());
    if (result != CWebSocketHandshake::kAccepted) {
      RefuseHandshake(result);
      return false;
    }
    if (!SetUpDeflate()) {
      RefuseHandshake(CWebSocketHandshake::kRefusedExtension);
      return false;
    }
    SetState(kOpen);
    writable_ = true;
    QV_LOG_INFO("websocket connected, deflate=%d", deflate_negotiated_);
    observer_->OnConnected(this);
    if (generation != generation_) return false;
    DoSend();
    if (generation != generation_) return false;
  }
  if (m_connection_state != kOpen || receive_buffer_.Size() < 2) return true;

  // An observer that ends the connection from a callback clears the buffer;
  // the reader then stops without touching the bytes again.
  parse_generation_ = generation_;
  size_t consumed = 0;
  const int result = reader_.ParseFrames(receive_buffer_.Data(), receive_buffer_.Size(), &consumed, *this);
  if (generation != generation_) return false;
  if (result != CWebSocketFrameReader::kMoreData) {
    receive_buffer_.Clear();
    if (result > 0) FailConnection(result);
    return false;
  }
  receive_buffer_.Consume(consumed);
  WebSocketFrameHeader pending;
  if (reader_.PendingMessage(receive_buffer_.Data(), receive_buffer_.Size(), &pending) &&
      pending.payload_length >= kDirectAbove) {
    StartDirect(pending);
  } else {
    next_read_ = kReadChunk;
  }
  return true;
}

bool CKoWebSocket::SetUpDeflate() {
  const std::optional<PerMessageDeflateParams>& agreed = handshake_.deflate();
  if (!agreed) return true;
  deflater_ = std::make_unique<CWebSocketDeflater>();
  inflater_ = std::make_unique<CWebSocketInflater>();
  if (!deflater_->Initialize(agreed->client_no_context_takeover, agreed->client_max_window_bits) ||
      !inflater_->Initialize(agreed->server_max_window_bits, reader_.max_message_size())) {
    QV_LOG_ERROR("zlib refused the windows %d/%d", agreed->client_max_window_bits,
                 agreed->server_max_window_bits);
    deflater_.reset();
    inflater_.reset();
    return false;
  }
  deflate_negotiated_ = true;
  reader_.SetInflater(inflater_.get());
  return true;
}

void CKoWebSocket::RefuseHandshake(int reason) {
  // The answer tells at once that this connection will not open: end it and
  // say so, instead of waiting for the upgrade timeout.
  QV_LOG_ERROR("upgrade refused, reason=%d, this=0x%08X", reason,
               QvLogAddress(this));
  if (socket_) socket_->Close();
  SetState(kClosed);
  ResetActivity();
  observer_->OnError(this, reason);
}

void CKoWebSocket::FailConnection(int close_code) {
  QV_LOG_ERROR("failing the connection, code=%d, this=0x%08X", close_code,
               QvLogAddress(this));
  // A half-written frame must be finished before the close frame can follow.
  send_queue_.DropAllButStartedHead();
  SendControlFrameClose(static_cast<uint16_t>(close_code));
  WriteQueued(UINT64_MAX, false, Now());
  SetState(kClosed);
  ResetActivity();
  observer_->OnDisconnected(this, close_code);
}

void CKoWebSocket::OnWrite() {
  ResetActivity();
  if (m_connection_state == kConnecting && !websocket_request_.empty()) {
    SendUpgradeRequest();
    return;
  }
  writable_ = true;
  DoSend();
}

void CKoWebSocket::OnClose(int error) {
  QV_LOG_INFO("this=0x%08X nReason=%d", QvLogAddress(this), error);
  if (m_connection_state == kConnecting && !socket_connected_ && next_attempt_ < attempts_.size()) {
    // This address failed; the next one gets a socket of its own.
    QV_LOG_ERROR("Connect ip%d error=%d", attempts_[next_attempt_ - 1].family() == AF_INET6 ? 6 : 4, error);
    if (StartNextAttempt()) return;
  }
  const int previous = m_connection_state;
  ResetActivity();
  SetState(kClosed);
  if (previous != kClosed) observer_->OnDisconnected(this, close_received_ ? close_code_ : error);
}

// ---------------------------------------------------------------------------
// Ending a connection

void CKoWebSocket::ResetConnection() {
  CountSeconds();  // before close_received_ changes what the seconds count
  ++generation_;
  resolver_.reset();
  socket_.reset();
  socket_connected_ = false;
  attempts_.clear();
  next_attempt_ = 0;
  websocket_request_.clear();
  request_sent_ = 0;
  receive_buffer_.Clear();
  direct_header_.reset();
  direct_payload_ = std::string();
  direct_filled_ = 0;
  next_read_ = kReadChunk;
  hand_over_.Reset();
  handshake_.Reset();
  reader_.Reset();
  deflate_negotiated_ = false;
  deflater_.reset();
  inflater_.reset();
  close_received_ = false;
  close_code_ = 0;
}

void CKoWebSocket::Close() {
  QV_LOG_INFO("");
  writable_ = false;
  send_queue_.Clear();
  ResetConnection();
  SetState(kIdle);
  first_send_log_ = true;
}

// ---------------------------------------------------------------------------
// Sending

MaskKey CKoWebSocket::NextMaskKey() {
  // Keys come from a stock of random bytes, refilled from the CSPRNG a few
  // hundred frames at a time.
  if (mask_used_ + sizeof(MaskKey) > mask_bytes_.size()) {
    if (RAND_bytes(mask_bytes_.data(), static_cast<int>(mask_bytes_.size())) != 1) {
      for (uint8_t& byte : mask_bytes_) byte = static_cast<uint8_t>(std::rand());
    }
    mask_used_ = 0;
  }
  MaskKey key;
  std::memcpy(key.data(), mask_bytes_.data() + mask_used_, key.size());
  mask_used_ += key.size();
  return key;
}

int64_t CKoWebSocket::Now() {
  if (!in_clock_batch_) return NowMilliseconds();
  if (batch_now_ms_ < 0) batch_now_ms_ = NowMilliseconds();
  return batch_now_ms_;
}

void CKoWebSocket::SendDataFrameUtf8(const std::string& text) {
  SendDataFrame(kOpText, text, "SendDataFrameUtf8");
}

void CKoWebSocket::SendDataFrameBinary(const std::string& data) {
  SendDataFrame(kOpBinary, data, "SendDataFrameBinary");
}

void CKoWebSocket::SendDataFrame(uint8_t opcode, const std::string& payload, const char* name) {
  if (deflate_negotiated_ && payload.size() > kCompressAbove) {
    const bool added = deflater_->AddBytes(payload.data(), payload.size());
    if (!added) QV_LOG_ERROR("CWebSocket::%s, error in deflater AddBytes", name);
    const bool finished = deflater_->Finish();
    if (!finished) QV_LOG_ERROR("CWebSocket::%s, error in deflater Finish", name);
    const std::string compressed = deflater_->GetOutput();
    if (added && finished) {
      QueueFrame(kFin | kRsv1 | opcode, compressed);
      DoSend();
      return;
    }
  }
  QueueFrame(kFin | opcode, payload);
  DoSend();
}

void CKoWebSocket::SendControlFramePing() {
  QV_LOG_INFO_OBJ(this, "");
  QueueFrame(kFin | kOpPing, std::string());
  DoSend();
}

void CKoWebSocket::SendControlFramePong(const std::string& payload) {
  QueueFrame(kFin | kOpPong, payload);
  DoSend();
}

void CKoWebSocket::SendControlFrameClose(uint16_t code) {
  std::string payload;
  if (code != kCloseNoStatus) payload = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  QueueFrame(kFin | kOpClose, payload);
  DoSend();
}

void CKoWebSocket::QueueFrame(uint8_t byte0, const std::string& payload) {
  // Every frame from a client is masked with a fresh key.
  const MaskKey key = NextMaskKey();
  send_queue_.Push(BuildWebSocketFrame(byte0, payload, &key));
}

void CKoWebSocket::DoSend() {
  if (send_queue_.Empty() || !socket_ || m_connection_state != kOpen) return;
  const uint64_t generation = generation_;
  observer_->OnBufferSize(UnsentForObserver());
  if (generation != generation_ || send_queue_.Empty()) return;

  // The clock costs a system call: it is read only where pacing needs it,
  // which is also the only reader of the last send's time.
  const int64_t now = param_->m_bSmooth || window_start_ms_ != 0 ? Now() : 0;
  uint64_t budget = send_queue_.Head().size();
  if (param_->m_bSmooth && window_start_ms_ != 0) {
    const uint64_t allowance = uint64_t{throughput_} * static_cast<uint64_t>(now - window_start_ms_) / 1000;
    if (allowance > window_bytes_) {
      budget = allowance - window_bytes_;
    } else if (now - last_send_ms_ < 1000) {
      return;
    }
  }
  if (!WriteQueued(budget, param_->m_bSmooth, now)) return;
  observer_->OnBufferSize(UnsentForObserver());
}

bool CKoWebSocket::WriteQueued(uint64_t budget, bool paced, int64_t now) {
  uint64_t sent_now = 0;
  while (socket_ && writable_ && !send_queue_.Empty()) {
    const std::string_view head = send_queue_.Head();
    // Under pacing a frame goes out only when its whole rest fits the budget.
    if (paced && sent_now + head.size() > budget) break;
    const size_t piece = std::min(head.size(), kMaxSendPiece);
    const int sent = socket_->Send(head.data(), piece);
    if (first_send_log_) {
      first_send_log_ = false;
      QV_LOG_INFO("m_connection_state=%d,n=%d", m_connection_state, sent);
    }
    if (sent <= 0) {
      writable_ = false;
      const int error = socket_->GetError();
      if (WouldBlock(error)) break;
      QV_LOG_ERROR("send ret=%d,error=%d", sent, error);
      QV_COLLECT_INFO("send ret=%d", sent);
      return false;
    }
    if (paced || window_start_ms_ != 0) last_send_ms_ = now;
    if (paced) {
      if (window_start_ms_ == 0) window_start_ms_ = now;
      window_bytes_ += static_cast<uint64_t>(sent);
      sent_now += static_cast<uint64_t>(sent);
    }
    send_queue_.Consume(static_cast<size_t>(sent));
    // A short write means the socket's buffer is full: its write event
    // tells when to go on.
    if (static_cast<size_t>(sent) < piece) {
      writable_ = false;
      break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Received frames

void CKoWebSocket::OnFrameReaderMessage(uint8_t opcode, std::string& payload) {
  hand_over_.AddMessage();
  if (opcode == kOpText) {
    observer_->OnDataFrameUtf8(this, std::move(payload));
  } else {
    observer_->OnDataFrameBinary(this, std::move(payload));
  }
}

void CKoWebSocket::OnFrameReaderPing(const std::string& payload) {
  SendControlFramePong(payload);
}

void CKoWebSocket::OnFrameReaderPong(size_t frame_size) {
  QV_LOG_INFO("this=0x%08X framesize=%d", QvLogAddress(this),
              static_cast<int>(frame_size));
}

void CKoWebSocket::OnFrameReaderClose(uint16_t code, const std::string& reason) {
  // The reason is the server's text: control characters could forge log lines.
  std::string printable = reason;
  for (char& c : printable)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  QV_LOG_INFO("OnDataFrameClose code=%d,reason=%s", code, printable.c_str());
  // Answer with the same code and wait for the server to end TCP.
  ResetActivity();
  close_received_ = true;
  close_code_ = code;
  SendControlFrameClose(code);
}

// ---------------------------------------------------------------------------
// Timer

void CKoWebSocket::OnTimer() {
  const int64_t now = NowSeconds();
  if (param_->m_bSmooth && now - pacing_tick_ > 1) {
    pacing_tick_ = now;
    DoSend();
  }
  CountSeconds();
  if (m_connection_state < kResolving || m_connection_state > kOpen) return;
  if (m_connection_state == kOpen && !close_received_ && ping_count_ >= ping_interval_) {
    ping_count_ = 0;
    SendControlFramePing();
  }
  HeartBeat();
}

CKoWebSocket::TimePoint CKoWebSocket::NextTimerDue() const {
  TimePoint due = TimePoint::max();
  if (param_->m_bSmooth) due = SecondStart(pacing_tick_ + 2);
  if (m_connection_state < kResolving || m_connection_state > kOpen) return due;
  const auto left = [](uint32_t limit, uint32_t count) { return limit > count ? limit - count : 0; };
  uint32_t seconds = left(StageLimit(), activity_count_);
  if (m_connection_state == kOpen && !close_received_) seconds = std::min(seconds, left(ping_interval_, ping_count_));
  return std::min(due, SecondStart(last_second_ + seconds));
}

void CKoWebSocket::CountSeconds() {
  const int64_t now = NowSeconds();
  if (now <= last_second_) return;
  const auto passed = static_cast<uint32_t>(now - last_second_);
  last_second_ = now;
  if (m_connection_state < kResolving || m_connection_state > kOpen) return;
  activity_count_ += passed;
  if (m_connection_state == kOpen && !close_received_) ping_count_ += passed;
}

void CKoWebSocket::SetState(int state) {
  CountSeconds();
  m_connection_state = state;
}

void CKoWebSocket::ResetActivity() {
  CountSeconds();
  activity_count_ = 0;
}

uint32_t CKoWebSocket::StageLimit() const {
  switch (m_connection_state) {
    case kResolving:
      return kResolveLimit;
    case kConnecting:
      return kConnectLimit;
    case kUpgrading:
      return kUpgradeLimit;
    default:
      // Open: after the server's close frame only while it ends TCP, else
      // until the silence has lasted longer than the keep-alive limit.
      return close_received_ ? kCloseWaitSeconds : keep_alive_limit_ + 1;
  }
}

void CKoWebSocket::HeartBeat() {
  const uint32_t count = activity_count_;
  if (count < StageLimit()) return;
  if (m_connection_state == kOpen && close_received_) {
    QV_LOG_WARN("server kept the connection after closing, this=0x%08X",
                QvLogAddress(this));
    if (socket_) socket_->Close();
    ResetActivity();
    SetState(kClosed);
    observer_->OnDisconnected(this, close_code_);
    return;
  }
  if (m_connection_state == kResolving) try_ip_ = true;
  const int reason = m_connection_state == kOpen ? kSilentConnection : 0;
  QV_LOG_ERROR("Not received %s for [%d] count this=0x%08X", StateWord(m_connection_state),
               static_cast<int>(count - 1), QvLogAddress(this));
  QV_COLLECT_INFO("Not received %s for [%d] count this=0x%08X", StateWord(m_connection_state),
                  static_cast<int>(count - 1), QvLogAddress(this));
  SetState(kClosed);
  ResetActivity();
  observer_->OnTimeout(this, reason);
}
