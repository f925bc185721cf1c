// The transport library's web socket client (RFC 6455 with per-message
// deflate, RFC 7692): one connection to one server, over TCP or TLS, directly
// or through an HTTPS or SOCKS5 proxy. It writes the upgrade request, checks
// the server's answer, negotiates compression, exchanges masked frames through
// its send queue (with optional pacing) and frame reader, pings every 10
// seconds and watches each stage of the connection with a once-per-second
// heartbeat. It reports every event to one CWebSocketObserver and never
// reconnects by itself.
//
// Threading: construct, call, and destroy the client on one QvThread (the
// transport manager's network thread); the socket and resolver events and
// the owner's OnTimer come there too. The join parameters and the observer
// must outlive the client.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/net/QvSocketAddress.h"
#include "transport/websocket/CWebSocketFrame.h"
#include "transport/websocket/CWebSocketFrameReader.h"
#include "transport/websocket/CWebSocketHandOver.h"
#include "transport/websocket/CWebSocketHandshake.h"
#include "transport/websocket/CWebSocketReceiveBuffer.h"
#include "transport/websocket/CWebSocketSendQueue.h"

class CWebSocketDeflater;
class CWebSocketInflater;
class CWebSocketObserver;
class QvAsyncResolver;
class QvAsyncSocket;
class QvSocketFactory;
struct CQvTransportParam;

class CKoWebSocket : private CWebSocketFrameReader::Sink {
 public:
  // The largest message the client takes, after inflating: the core parses
  // no server message above 64 MiB, so nothing larger can be an answer.
  static constexpr size_t kMaxMessageSize = size_t{64} << 20;

  // The reason OnError gives when a plain connection is refused before it
  // starts: it would go without TLS where the transport allows none (see
  // CQvTransportManager::AllowsPlainText). The close code of a connection
  // that failed for want of TLS.
  static constexpr int kRefusedPlainText = 1015;

  // Connection states.
  enum State { kIdle = 0, kResolving = 1, kConnecting = 2, kUpgrading = 3, kOpen = 4, kClosed = 5 };

  // Chooses the server from the parameters' web-socket URL (else the URL and
  // the TCP port); does not connect. offer_deflate sends the per-message
  // deflate offer.
  CKoWebSocket(CQvTransportParam* param, CWebSocketObserver* observer, bool offer_deflate,
               size_t max_message_size = kMaxMessageSize);
  virtual ~CKoWebSocket();
  CKoWebSocket(const CKoWebSocket&) = delete;
  CKoWebSocket& operator=(const CKoWebSocket&) = delete;

  void Connect();
  // Ends the connection (with a close frame when it is open); the observer is
  // not told. Queued frames are dropped.
  void Disconnect();
  // Disconnect and connect again, unless upgrading or open.
  void Reconnect();
  // Disconnect and connect again in any state.
  void ForceReconnect();
  // The owner's timer: pacing, pings and the heartbeat. The owner calls it
  // at NextTimerDue() at the latest; calls in between do no harm, so a
  // regular tick serves as well.
  void OnTimer();
  using TimePoint = std::chrono::steady_clock::time_point;
  // When OnTimer next has something to do (TimePoint::max(): nothing while
  // idle or closed without pacing). Any event of the client may bring it
  // forward: the owner asks again after each.
  TimePoint NextTimerDue() const;

  // Queue one message and send what may be sent. Messages queued before the
  // connection opens leave once it does.
  void SendDataFrameUtf8(const std::string& text);
  void SendDataFrameBinary(const std::string& data);

  bool HasProxy() const;
  // 0 and the value when the upgrade answer had the header (names compare
  // without case), else -1.
  int GetHttpResponseHeader(const std::string& name, std::string* value) const;
  void ResetKeepAliveCount() { ResetActivity(); }
  // The next connect takes the server's address from the server IP URL.
  void TryIp() { try_ip_ = true; }
  unsigned GetUnSentSize() const;
  void EnableSmooth(bool smooth);
  // Raises or lowers the pacing throughput by 10,240 bytes per second.
  void RegulateSpeed(bool up);

  int state() const { return m_connection_state; }
  uint32_t throughput() const { return throughput_; }
  bool deflate_negotiated() const { return deflate_negotiated_; }

 private:
  int UnsentForObserver() const;
  // Starting a connection.
  void DoConnect();
  void CreateClientSocket(const std::string& host, bool secure);
  void ConnectHost(const std::string& host, int port);
  void OnResolveResult(QvAsyncResolver* resolver);
  void ConnectSocket();
  bool StartNextAttempt();

  // Socket events.
  void OnConnect();
  void OnRead();
  void OnReadPause();
  // Reads and handles what the socket holds, until it holds no more or the
  // connection ended or changed.
  void ReadAll();
  void OnWrite();
  void OnClose(int error);
  void SendUpgradeRequest();
  // Handles what the receive buffer holds; false when the connection ended
  // or changed meanwhile.
  bool ProcessReceived();
  // Reads into the payload of the message being gathered; false when nothing
  // more may be read now.
  bool ReadDirect();
  // The message at the front of the receive buffer is gathered in a string of
  // its own from here on.
  void StartDirect(const WebSocketFrameHeader& header);
  bool SetUpDeflate();
  void RefuseHandshake(int reason);
  void FailConnection(int close_code);

  // Ending a connection.
  void Close();
  void ResetConnection();

  // Sending.
  void SendDataFrame(uint8_t opcode, const std::string& payload, const char* name);
  void SendControlFramePing();
  void SendControlFramePong(const std::string& payload);
  void SendControlFrameClose(uint16_t code);
  void QueueFrame(uint8_t byte0, const std::string& payload);
  void DoSend();
  // Writes queued frames while budget allows and the socket takes them;
  // false when a send failed.
  bool WriteQueued(uint64_t budget, bool paced, int64_t now_ms);

  // The heartbeat counts whole seconds, but lazily: the owner's timer wakes
  // only when a count reaches its limit, and the seconds passed since the
  // last count are added before anything changes the state or a count.
  void CountSeconds();
  void SetState(int state);
  // A socket event or a timeout: the stage's time starts again.
  void ResetActivity();
  // The activity count at which the current stage ends.
  uint32_t StageLimit() const;
  // Ends the stage whose time ran out.
  void HeartBeat();

  // The next masking key of a frame we send.
  websocket::MaskKey NextMaskKey();
  // The tick clock in milliseconds; the events handled in one batch read it
  // once, for it costs a system call.
  int64_t Now();
  class ClockBatch {
   public:
    explicit ClockBatch(CKoWebSocket* owner) : owner_(owner) {
      owner_->in_clock_batch_ = true;
      owner_->batch_now_ms_ = -1;
    }
    ~ClockBatch() { owner_->in_clock_batch_ = false; }
    ClockBatch(const ClockBatch&) = delete;
    ClockBatch& operator=(const ClockBatch&) = delete;

   private:
    CKoWebSocket* owner_;
  };

  // CWebSocketFrameReader::Sink
  void OnFrameReaderMessage(uint8_t opcode, std::string& payload) override;
  void OnFrameReaderPing(const std::string& payload) override;
  void OnFrameReaderPong(size_t frame_size) override;
  void OnFrameReaderClose(uint16_t code, const std::string& reason) override;
  bool KeepParsing() const override { return parse_generation_ == generation_; }

  CQvTransportParam* param_;
  CWebSocketObserver* observer_;
  int m_connection_state = kIdle;
  QvSocketAddress ip4_address_;  // the server as named, with its IPv4 address once known
  QvSocketAddress ip6_address_;
  std::vector<QvSocketAddress> attempts_;  // addresses to connect to, in turn
  size_t next_attempt_ = 0;
  std::unique_ptr<QvAsyncResolver> resolver_;
  std::unique_ptr<QvSocketFactory> factory_;
  std::unique_ptr<QvAsyncSocket> socket_;
  bool socket_connected_ = false;
  std::string websocket_request_;
  size_t request_sent_ = 0;
  CWebSocketHandshake handshake_;
  bool secure_ = false;
  int port_ = 0;
  std::string host_;
  std::string path_;
  bool url_valid_ = false;

  int64_t last_second_ = 0;      // the last second counted
  uint32_t activity_count_ = 0;  // seconds in states 1 to 4 since the last socket event
  uint32_t ping_count_ = 0;      // seconds open since the last ping
  int64_t pacing_tick_ = 0;

  bool writable_ = false;
  CWebSocketReceiveBuffer receive_buffer_;
  CWebSocketSendQueue send_queue_;
  int64_t window_start_ms_ = 0;
  int64_t last_send_ms_ = 0;
  uint64_t window_bytes_ = 0;
  uint32_t throughput_;
  bool first_send_log_ = true;
  bool in_clock_batch_ = false;
  int64_t batch_now_ms_ = -1;
  std::array<uint8_t, 1024> mask_bytes_{};
  size_t mask_used_ = sizeof(mask_bytes_);

  bool deflate_negotiated_ = false;
  std::unique_ptr<CWebSocketDeflater> deflater_;
  std::unique_ptr<CWebSocketInflater> inflater_;
  const bool offer_deflate_;
  CWebSocketFrameReader reader_;

  // A large whole message read straight into the string the observer gets,
  // not through the receive buffer: its header while it is being gathered,
  // the string (sized to the payload), and how much of it came so far.
  std::optional<WebSocketFrameHeader> direct_header_;
  std::string direct_payload_;
  size_t direct_filled_ = 0;
  // How much the next read into the receive buffer takes: only a frame header
  // after a message read straight, so that the next large one can be too.
  size_t next_read_;
  // When the messages reported to the observer cross to its thread.
  CWebSocketHandOver hand_over_;

  bool close_received_ = false;  // the server started the closing handshake
  uint16_t close_code_ = 0;

  const uint32_t ping_interval_ = 10;
  const uint32_t keep_alive_limit_ = 30;
  bool try_ip_ = false;

  // Changes whenever a connection ends or starts, so that code running after
  // an observer call can tell whether the observer closed the connection.
  uint64_t generation_ = 0;
  uint64_t parse_generation_ = 0;
};
