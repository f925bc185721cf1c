// What the connections of a video session report to their transport.
//
// Threading: called by the connections on the transport manager's network
// thread, synchronously from their sockets' events; the transport must not
// delete the reporting connection from inside a call.
#pragma once

#include <cstdint>

class CKoVideoConnection;
class QvByteBuffer;
class QvSocketFactory;

class IKoVideoConnectionCallback {
 public:
  virtual void OnJoinSuccess(CKoVideoConnection* connection, uint32_t sequence) = 0;
  virtual void OnJoinFailed(CKoVideoConnection* connection, int reason) = 0;
  virtual void OnDisconnect(CKoVideoConnection* connection, int reason) = 0;
  virtual void OnTimeout(CKoVideoConnection* connection, int reason) = 0;
  // A whole message (type included) at the buffer's read position.
  virtual void OnReceiveData(CKoVideoConnection* connection, QvByteBuffer& buffer) = 0;
  // The peer-to-peer path went down (on is not used).
  virtual void OnP2PSwitch(CKoVideoConnection* connection, bool on) = 0;
  virtual QvSocketFactory* GetVideoSocketFactory() = 0;

 protected:
  ~IKoVideoConnectionCallback() = default;
};
