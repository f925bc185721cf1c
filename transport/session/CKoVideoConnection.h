// The base of the three connections of a video session (command, data and
// peer-to-peer data): one socket at a time, made anew on every connect, and
// the socket events handed on to the transport.
//
// Threading: construct, call and destroy on the network thread. The callback
// and the join parameters belong to the transport and outlive the connection.
#pragma once

#include <cstdint>
#include <memory>

#include "transport/media/CKoVideoSocket.h"
#include "transport/session/IKoVideoConnectionCallback.h"

struct CQvTransportParam;

class CKoVideoConnection : public IKoVideoSocketCallback {
 public:
  CKoVideoConnection(IKoVideoConnectionCallback* callback, CQvTransportParam* param)
      : m_pCallback(callback), m_pParam(param) {}
  virtual ~CKoVideoConnection() = default;
  CKoVideoConnection(const CKoVideoConnection&) = delete;
  CKoVideoConnection& operator=(const CKoVideoConnection&) = delete;

  // Makes a new socket and starts it; its CreateSocketAndConnect result (0
  // when nothing was made).
  virtual int Connect() = 0;
  // Closes and drops the socket.
  virtual void Disconnect();
  // Logged; drops the socket, then Connect().
  virtual void Reconnect();
  // The leave request on the socket, when there is one.
  void Leave();
  // The socket's SendData; 0 without a socket.
  virtual int SendData(const char* data, int length);
  // The 100 ms tick.
  virtual void OnTimer();
  QvSocketFactory* GetVideoSocketFactory() { return m_pCallback->GetVideoSocketFactory(); }

  CKoVideoSocket* socket() const { return m_pSocket.get(); }
  bool HasJoinedSocket() const { return m_pSocket && m_pSocket->state() == CKoVideoSocket::kJoined; }
  // A socket not yet given up (any state but 5).
  bool HasLiveSocket() const { return m_pSocket && m_pSocket->state() != CKoVideoSocket::kDisconnected; }
  bool SocketHasProxy() const { return m_pSocket && m_pSocket->HasProxy(); }
  // A socket on a stream (TCP or web socket): connection type bit 0 clear.
  bool HasStreamSocket() const { return m_pSocket && !(m_pSocket->connection_type() & kQvConnUdpBit); }
  int connect_count() const { return m_connect_count; }
  void set_connect_count(int count) { m_connect_count = count; }

  // IKoVideoSocketCallback, as the command and the data connection answer.
  void OnJoinSuccess(CKoVideoSocket* socket, uint32_t sequence) override;
  void OnJoinFailed(CKoVideoSocket* socket, int result) override;
  void OnDisconnect(CKoVideoSocket* socket, int reason) override;
  void OnTimeout(CKoVideoSocket* socket, int reason) override;
  void OnReceiveData(CKoVideoSocket* socket, QvByteBuffer& buffer) override;

 protected:
  // Starts a new socket, the old one dropped first.
  int Start(std::unique_ptr<CKoVideoSocket> socket);
  // Closes the socket and keeps it until the next tick or connect: a socket
  // may be dropped from inside its own event, and must outlive that call.
  void DropSocket();
  // Frees a dropped socket (on the next tick, outside its events).
  void ReleaseRetired() { m_pRetired.reset(); }

  int m_connect_count = 0;
  std::unique_ptr<CKoVideoSocket> m_pSocket;
  IKoVideoConnectionCallback* m_pCallback;
  CQvTransportParam* m_pParam;

 private:
  std::unique_ptr<CKoVideoSocket> m_pRetired;
};
