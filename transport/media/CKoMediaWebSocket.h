// The web socket that carries media-server messages (RFC 6455 client, no
// compression): one connection over TCP, in TLS unless the URL says
// otherwise, directly or through the join parameters' proxy. It writes the
// upgrade request with a fresh key, checks the answer (status 101 and
// Sec-WebSocket-Accept), sends each message as one masked binary frame
// through a send queue that follows the socket's writability, and reads
// frames (fragments reassembled, control frames between them answered, no
// message above kMaxMessageSize). Both media twins (audio and video) drive
// one; it reports to its owner and never reconnects by itself.
//
// Threading: construct, call and destroy on the network thread; the owner
// and the join parameters must outlive it. The owner may Close() the
// connection from inside its calls.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "transport/net/QvSocketAddress.h"
#include "transport/session/QvByteBuffer.h"
#include "transport/websocket/CWebSocketFrame.h"
#include "transport/websocket/CWebSocketFrameReader.h"
#include "transport/websocket/CWebSocketHandshake.h"
#include "transport/websocket/CWebSocketSendQueue.h"

class QvAsyncSocket;
struct CQvTransportParam;

class CKoMediaWebSocket : private CWebSocketFrameReader::Sink {
 public:
  class Owner {
   public:
    // The stream is open: the upgrade request goes out next.
    virtual void OnMediaStreamConnected() {}
    // The server accepted the upgrade.
    virtual void OnMediaWebSocketOpen() = 0;
    // One whole message, in network byte order; valid for the call.
    virtual void OnMediaWebSocketMessage(QvByteBuffer& buffer) = 0;
    // The connection ended: the stream's error (0 in order), or the close
    // code with which we failed it.
    virtual void OnMediaWebSocketClosed(int reason) = 0;
    // A frame queued after the upgrade was written whole.
    virtual void OnMediaWebSocketFrameWritten() {}

   protected:
    ~Owner() = default;
  };

  // No media-server message is longer than a 16-bit length can say.
  static constexpr size_t kMaxMessageSize = 65535;
  // Media waits behind at most this many unsent bytes; beyond it media is
  // dropped, session-control messages are still queued.
  static constexpr uint64_t kMaxQueuedMediaBytes = 256 * 1024;
  static constexpr size_t kReadChunk = 7300;
  static constexpr size_t kWriteChunk = 16384;

  // The server from the parameters' web-socket URL, else the address, the
  // TCP port and the path "/mms001". user_agent: the request's User-Agent.
  CKoMediaWebSocket(Owner* owner, CQvTransportParam* param, const char* user_agent);
  ~CKoMediaWebSocket();
  CKoMediaWebSocket(const CKoMediaWebSocket&) = delete;
  CKoMediaWebSocket& operator=(const CKoMediaWebSocket&) = delete;

  // Opens the stream to remote (its port is set here); 0, or -1.
  int Open(QvSocketAddress remote);
  // Drops the queue and the stream; the owner is not told.
  void Close();
  // Queues one binary message: its length, or 0 when the connection is not
  // open or the media is dropped (the queue is full).
  int SendMessage(const char* data, size_t length, bool media);

  bool IsOpen() const { return m_open; }
  const std::string& host() const { return m_host; }
  int port() const { return m_port; }
  bool secure() const { return m_secure; }
  const std::string& path() const { return m_path; }
  uint64_t dropped_media() const { return m_droppedMedia; }
  uint64_t queued_bytes() const { return m_queue.UnsentBytes(); }
  // A header of the upgrade answer (names without case); false when absent.
  bool GetHttpResponseHeader(const std::string& name, std::string* value) const;

 private:
  void OnConnect();
  void OnRead();
  void OnWrite();
  void OnClose(int error);
  // Ends the connection with a close frame of code and tells the owner.
  void FailConnection(int code);
  void QueueFrame(uint8_t byte0, const std::string& payload);
  void DoSend();
  websocket::MaskKey NextMaskKey();

  // CWebSocketFrameReader::Sink
  void OnFrameReaderMessage(uint8_t opcode, std::string& payload) override;
  void OnFrameReaderPing(const std::string& payload) override;
  void OnFrameReaderPong(size_t frame_size) override;
  void OnFrameReaderClose(uint16_t code, const std::string& reason) override;
  bool KeepParsing() const override { return m_parseGeneration == m_generation; }

  Owner* m_owner;
  CQvTransportParam* m_param;
  const char* m_userAgent;
  std::string m_host;
  int m_port = 0;
  bool m_secure = true;
  std::string m_path;

  std::unique_ptr<QvAsyncSocket> m_socket;
  CWebSocketHandshake m_handshake;
  CWebSocketFrameReader m_reader{kMaxMessageSize};
  CWebSocketSendQueue m_queue;
  std::string m_received;
  bool m_writable = false;
  bool m_open = false;
  bool m_closeSent = false;
  uint64_t m_droppedMedia = 0;
  std::array<uint8_t, 1024> m_maskBytes{};
  size_t m_maskUsed = sizeof(m_maskBytes);
  // Changes whenever a connection ends, so that code after an owner call can
  // tell whether the owner closed the connection.
  uint64_t m_generation = 0;
  uint64_t m_parseGeneration = 0;
};
