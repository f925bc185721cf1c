// What a web socket client (CKoWebSocket) reports to its owner. Every call
// comes on the client's thread, from inside the client's own event handling;
// an observer may call the client back (Disconnect, a reconnect, sends) but
// must not delete it from inside a call.
#pragma once

#include <string>

class CKoWebSocket;

class CWebSocketObserver {
 public:
  // The connection ended: the socket's error (an errno value; 0 when the peer
  // closed in order), the close code the server sent, the close code with
  // which the client failed the connection (1002, 1007, 1009), or 41 when
  // the server's name could not be looked up.
  virtual void OnDisconnected(CKoWebSocket* socket, int reason) = 0;
  // A connection stage took too long (reason 0), or the open connection
  // stayed silent beyond the keep-alive limit (reason 45).
  virtual void OnTimeout(CKoWebSocket* socket, int reason) = 0;
  // The server accepted the upgrade.
  virtual void OnConnected(CKoWebSocket* socket) = 0;
  // A whole message; it is the observer's to keep.
  virtual void OnDataFrameUtf8(CKoWebSocket* socket, std::string payload) = 0;
  virtual void OnDataFrameBinary(CKoWebSocket* socket, std::string payload) = 0;
  // The messages reported since the last call may be passed on together
  // now: the socket's reads came to a pause (QvAsyncSocket's read pause) with
  // no frame half read, or the wait for a frame's rest ran out
  // (CWebSocketHandOver).
  virtual void OnReceivedAll(CKoWebSocket* /*socket*/) {}
  // A string for the next large message to be read into: empty, or one
  // delivered earlier, with its storage and stale bytes.
  virtual std::string NewPayload() { return {}; }
  // The server refused the upgrade: its status code, or 1002 for an answer
  // that is no valid upgrade, 1009 for a header block too long, 1010 for an
  // extension negotiation that cannot be honoured; or the connection was
  // refused before it started, 1015 (CKoWebSocket::kRefusedPlainText) for a
  // plain one where TLS is needed.
  virtual void OnError(CKoWebSocket* socket, int reason) = 0;
  // Bytes queued for sending and not yet sent.
  virtual void OnBufferSize(int unsent) = 0;

 protected:
  ~CWebSocketObserver() = default;
};
