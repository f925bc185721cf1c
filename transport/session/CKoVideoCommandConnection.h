// The command connection of a video session: TLS over TCP (connection type
// 16), or the media web socket (1040) when the join gives a web-socket URL.
// It carries video commands, the video bind message, and the server's
// peer-to-peer messages (handed to the transport as received data).
//
// Threading: as CKoVideoConnection.
#pragma once

#include "transport/session/CKoVideoConnection.h"

class CKoVideoCommandConnection : public CKoVideoConnection {
 public:
  using CKoVideoConnection::CKoVideoConnection;

  int Connect() override;
  void OnReceiveBind(CKoVideoSocket* socket, QvByteBuffer& buffer, const QvSocketAddress& from) override;
};
