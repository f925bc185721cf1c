/*
 * Runs the client side of a web socket over an asynchronous socket. Open() connects, OnConnect()
 * queues the upgrade request, and OnRead() first waits for the response, then feeds the stream to
 * the frame reader, whose messages go to the owner. The request and ordinary frames pass through
 * m_queue, which DoSend() empties while the socket accepts bytes. Close() raises m_generation; the
 * read and send loops compare it with the value they started with, so they stop when a callback
 * has closed or reopened the connection.
 */
#include "transport/media/CKoMediaWebSocket.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/QvTracerClient.h"
#include "transport/net/QvAsyncSocket.h"
#include "transport/net/QvSocketFactory.h"
#include "transport/net/QvThread.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/websocket/CQvTransportParam.h"

using namespace websocket;

namespace {

constexpr char kDefaultPath[] = "/mms001";
constexpr char kProxyUserAgent[] = "MMS";

}  // namespace

CKoMediaWebSocket::CKoMediaWebSocket(Owner* owner, CQvTransportParam* param, const char* user_agent)
    : m_owner(owner), m_param(param), m_userAgent(user_agent) {
  // These values stand when there is no web-socket URL or it cannot be parsed; a parsed URL
  // replaces all of them together.
  m_host = param->m_strUrl;
  m_port = static_cast<int>(param->m_nTcpPort);
  m_path = kDefaultPath;
  if (!param->m_strWsUrl.empty()) {
    bool secure = true;
    int port = 0;
    std::string host, path;
    if (CQvTransportManager::ParseUrl(param->m_strWsUrl, secure, port, host, path)) {
      m_secure = secure;
      m_port = port;
      m_host = host;
      m_path = path;
    }
  }
  QV_LOG_INFO("secure=%d,host=%s,port=%d,path=%s", m_secure, m_host.c_str(), m_port,
              CWebSocketHandshake::PathForLog(m_path).c_str());
}

CKoMediaWebSocket::~CKoMediaWebSocket() {
  Close();
}

int CKoMediaWebSocket::Open(QvSocketAddress remote) {
  Close();
  if (!m_secure && !CQvTransportManager::AllowsPlainText(m_host)) {
    // The join carries the session's authorization: nothing goes without
    // TLS where the transport allows none.
    QV_LOG_ERROR("plain web socket to %s refused: TLS is needed there", m_host.c_str());
    return -1;
  }
  // remote is a copy, so setting the port leaves the caller's address unchanged.
  remote.SetPort(static_cast<uint16_t>(m_port));
  QvSocketFactory factory(QvThread::Current(), kProxyUserAgent);
  factory.SetProxy(m_param->m_proxyInfo);
  // TLS is given the configured host rather than remote, which may hold only an IP address after a
  // failed lookup.
  if (m_secure) factory.UseSsl(m_host);
  // Certificates are checked unless the bundle's switch says otherwise.
  if (CQvTransportManager::GetCertConfig().ignoreBadCert) {
    factory.SetIgnoreBadCert(true);
    QV_LOG_INFO("IgnoreBadCert");
  }
  m_socket = factory.CreateAsyncSocket();
  if (!m_socket) {
    QV_LOG_ERROR("CreateAsyncSocket");
    return -1;
  }
  m_socket->SetOption(QvSocketOption::kNoDelay, 1);
  m_socket->SetOnConnect([this](QvAsyncSocket*) { OnConnect(); });
  m_socket->SetOnRead([this](QvAsyncSocket*) { OnRead(); });
  m_socket->SetOnWrite([this](QvAsyncSocket*) { OnWrite(); });
  m_socket->SetOnClose([this](QvAsyncSocket*, int error) { OnClose(error); });
  if (m_socket->Connect(remote) != 0) {
    QV_LOG_ERROR("Connect error=%d", m_socket->GetError());
    m_socket.reset();
    return -1;
  }
  return 0;
}

// Clears what belongs to one connection, so Open() starts fresh. m_handshake is left alone until
// the next OnConnect(), so response headers can still be read after a close.
void CKoMediaWebSocket::Close() {
  ++m_generation;
  m_queue.Clear();
  m_socket.reset();
  m_received.clear();
  m_reader.Reset();
  m_writable = false;
  m_open = false;
  m_closeSent = false;
}

void CKoMediaWebSocket::OnConnect() {
  m_handshake.Reset();
  CWebSocketHandshake::Request request;
  request.host = m_host;
  request.path = m_path;
  request.user_agent = m_userAgent;
  request.cookie = m_param->m_strCookie;
  request.authorization = m_param->m_strAuthorization;
  request.extra_headers = m_param->m_extraHeaders;
  request.accept = "text/plain";
  // The request goes through the queue, so a short write is finished later.
  m_queue.Push(m_handshake.BuildRequest(request, std::time(nullptr)));
  // DoSend() does nothing until this is set. The request is the first thing in the queue, since
  // SendMessage() refuses data until the upgrade is accepted.
  m_writable = true;
  m_owner->OnMediaStreamConnected();
  DoSend();
}

void CKoMediaWebSocket::OnRead() {
  const uint64_t generation = m_generation;
  char chunk[kReadChunk];
  // Reads until the socket has nothing more to give.
  while (m_socket && generation == m_generation) {
    const int received = m_socket->Recv(chunk, sizeof chunk);
    if (received <= 0) return;
    // After our close frame, incoming bytes are still read but thrown away while the server ends
    // the stream.
    if (m_closeSent) continue;
    m_received.append(chunk, static_cast<size_t>(received));
    if (!m_open) {
      const int result = m_handshake.ParseResponse(m_received, false);
      if (result == CWebSocketHandshake::kIncomplete) continue;
      if (result != CWebSocketHandshake::kAccepted) {
        // The connection stays where it is until the owner's heartbeat ends it.
        QV_LOG_ERROR("error code %d", result);
        m_received.clear();
        m_socket.reset();
        return;
      }
      // Set before the owner is told, because the owner may send its join from inside that call
      // and SendMessage() checks this flag. Control then falls through to the frame reader, so
      // frames that came in the same read as the response are handled without waiting for another.
      m_open = true;
      QV_LOG_INFO("websocket connected");
      m_owner->OnMediaWebSocketOpen();
      if (generation != m_generation) return;
    }
    m_parseGeneration = m_generation;
    const int result = m_reader.ParseData(m_received, *this);
    if (generation != m_generation) return;
    // A positive result is the close code to send to the server.
    if (result > 0) {
      FailConnection(result);
      return;
    }
  }
}

void CKoMediaWebSocket::OnWrite() {
  m_writable = true;
  DoSend();
}

void CKoMediaWebSocket::OnClose(int error) {
  QV_LOG_INFO("this=0x%08X nReason=%d", QvLogAddress(this), error);
  // Closing comes before the report, so an owner that reconnects from the callback does not have
  // its new connection torn down here.
  Close();
  m_owner->OnMediaWebSocketClosed(error);
}

void CKoMediaWebSocket::FailConnection(int code) {
  QV_LOG_ERROR("websocket failed, close code=%d", code);
  if (m_socket) {
    // The close payload is the code in big-endian order: 1002 is 0x03EA and becomes the bytes 0x03
    // 0xEA.
    const std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    const MaskKey key = NextMaskKey();
    const std::string frame = BuildWebSocketFrame(kFin | kOpClose, payload, &key);
    // Sent directly to the socket, since Close() below empties the queue and a queued frame would
    // never leave.
    m_socket->Send(frame.data(), frame.size());
  }
  Close();
  m_owner->OnMediaWebSocketClosed(code);
}

int CKoMediaWebSocket::SendMessage(const char* data, size_t length, bool media) {
  if (!m_socket || !m_open || m_closeSent) return 0;
  if (length > kMaxMessageSize) {
    QV_LOG_ERROR("message of %zu bytes refused", length);
    return 0;
  }
  // Late audio is worth little, so media that would push the backlog over the limit is dropped and
  // counted. The test includes the new message, so a backlog exactly at the limit is still
  // allowed.
  if (media && m_queue.UnsentBytes() + length > kMaxQueuedMediaBytes) {
    ++m_droppedMedia;
    return 0;
  }
  QueueFrame(kFin | kOpBinary, std::string(data, length));
  // The full length means the message was queued, not that it has reached the network.
  return static_cast<int>(length);
}

void CKoMediaWebSocket::QueueFrame(uint8_t byte0, const std::string& payload) {
  const MaskKey key = NextMaskKey();
  m_queue.Push(BuildWebSocketFrame(byte0, payload, &key));
  DoSend();
}

// Sends from the head of the queue in pieces of at most kWriteChunk bytes until the queue is empty
// or the socket refuses. Owner callbacks can close the connection, hence the generation test on
// each pass.
void CKoMediaWebSocket::DoSend() {
  const uint64_t generation = m_generation;
  while (m_socket && m_writable && !m_queue.Empty() && generation == m_generation) {
    const std::string_view head = m_queue.Head();
    const int sent = m_socket->Send(head.data(), std::min(head.size(), kWriteChunk));
    if (sent > 0) {
      const bool whole = static_cast<size_t>(sent) == head.size();
      m_queue.Consume(static_cast<size_t>(sent));
      // True only for the send that finishes a frame: one that leaves as 60 and then 40 bytes is
      // reported once, after the second. The upgrade request is not reported, as m_open is still
      // false.
      if (whole && m_open) m_owner->OnMediaWebSocketFrameWritten();
      continue;
    }
    // Sending pauses here until OnWrite() sets the flag again.
    m_writable = false;
    const int error = m_socket->GetError();
    if (error != EWOULDBLOCK && error != EAGAIN && error != EINPROGRESS) {
      QV_LOG_ERROR("send ret=%d,error=%d", sent, error);
    }
  }
}

bool CKoMediaWebSocket::GetHttpResponseHeader(const std::string& name, std::string* value) const {
  if (m_handshake.GetHeader(name, value)) return true;
  QV_LOG_INFO("not found key=%s", name.c_str());
  return false;
}

void CKoMediaWebSocket::OnFrameReaderMessage(uint8_t /*opcode*/, std::string& payload) {
  QvByteBuffer buffer(payload.data(), payload.size(), true);
  m_owner->OnMediaWebSocketMessage(buffer);
}

void CKoMediaWebSocket::OnFrameReaderPing(const std::string& payload) {
  // A pong must carry the ping's payload back unchanged.
  QueueFrame(kFin | kOpPong, payload);
}

void CKoMediaWebSocket::OnFrameReaderPong(size_t frame_size) {
  QV_LOG_INFO("this=0x%08X framesize=%d", QvLogAddress(this), static_cast<int>(frame_size));
}

void CKoMediaWebSocket::OnFrameReaderClose(uint16_t code, const std::string& /*reason*/) {
  QV_LOG_INFO("CONNECTION_CLOSE, code=%d", code);
  // Answer with the same code and wait for the server to end the stream.
  std::string payload;
  // The "no status" code may not appear in a frame, so it is answered with an empty payload; 1000
  // (0x03E8) is answered with 0x03 0xE8.
  if (code != kCloseNoStatus) payload = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  QueueFrame(kFin | kOpClose, payload);
  // From here SendMessage() refuses data, as nothing may follow a close frame.
  m_closeSent = true;
}

MaskKey CKoMediaWebSocket::NextMaskKey() {
  // Keys come from a stock of random bytes, refilled a few hundred frames at a time.
  if (m_maskUsed + sizeof(MaskKey) > m_maskBytes.size()) {
    if (RAND_bytes(m_maskBytes.data(), static_cast<int>(m_maskBytes.size())) != 1) {
      for (uint8_t& byte : m_maskBytes) byte = static_cast<uint8_t>(std::rand());
    }
    m_maskUsed = 0;
  }
  MaskKey key;
  std::memcpy(key.data(), m_maskBytes.data() + m_maskUsed, key.size());
  // Moving past the used bytes gives each frame its own key, as the protocol asks of clients.
  m_maskUsed += key.size();
  return key;
}
