// The peer-to-peer data connection of a video session: a UDP socket
// (connection type 161) that joins the conference at the media server, sends
// its bind message there, learns a peer's local and public addresses from
// the server's bind response, and once the peer answers a connect request
// carries the session's RTP and RTCP straight to that peer. The media server
// switches the path on and off (message type 19).
//
// Who may speak to it: connect requests (17) are answered whoever sends
// them, as a peer behind NAT is known only by its request; a connect
// response (18) counts only from one of the peer's listed addresses; media
// and switches only from the server or the chosen peer; session control only
// from the server (the socket keeps to the last two rules).
//
// Threading: as CKoVideoConnection.
#pragma once

#include <cstdint>
#include <vector>

#include "transport/net/QvSocketAddress.h"
#include "transport/session/CKoVideoConnection.h"

class CKoVideoUdpSocket;

class CKoVideoDataP2PConnection : public CKoVideoConnection {
 public:
  enum P2PState { kIdle = 0, kBind = 2, kConnect = 3, kConnected = 4 };
  // Timed rounds after each reset of the count, and the seconds between them.
  static constexpr int kMaxRounds = 3;
  static constexpr uint32_t kRoundSeconds = 4;

  using CKoVideoConnection::CKoVideoConnection;

  // Nothing unless switched on, without a proxy and without a socket.
  int Connect() override;
  void Reconnect() override;
  void OnTimer() override;
  bool HasProxy() const;
  // The bind response (16) and the switch (19) the command connection received.
  void OnReceiveBindResponse(QvByteBuffer& buffer);
  void OnReceiveP2PSwitch(QvByteBuffer& buffer);
  // A peer answered from one of its listed addresses: media goes there.
  bool IsEstablished() const { return m_bLocalP2P || m_bPublicP2P; }
  int p2p_state() const { return m_p2p_state; }
  const std::vector<QvSocketAddress>& remote_local_addresses() const { return m_remote_local_addresses; }
  const std::vector<QvSocketAddress>& remote_public_addresses() const { return m_remote_public_addresses; }

  // IKoVideoSocketCallback
  void OnJoinSuccess(CKoVideoSocket* socket, uint32_t sequence) override;
  void OnJoinFailed(CKoVideoSocket* socket, int result) override;
  void OnDisconnect(CKoVideoSocket* socket, int reason) override;
  void OnTimeout(CKoVideoSocket* socket, int reason) override;
  void OnReceiveBind(CKoVideoSocket* socket, QvByteBuffer& buffer, const QvSocketAddress& from) override;

 private:
  CKoVideoUdpSocket* UdpSocket() const;
  void SendP2PConnectPDU();
  // Tears the path down after a socket failure; false when it was idle.
  bool ResetAfterFailure(int reason);
  void OnConnectResponse(const QvSocketAddress& from);

  std::vector<QvSocketAddress> m_remote_local_addresses;
  std::vector<QvSocketAddress> m_remote_public_addresses;
  bool m_bLocalP2P = false;
  bool m_bPublicP2P = false;
  bool m_bSwitchOn = false;
  int m_p2p_count = 0;
  uint32_t m_last_action = 0;
  int m_p2p_state = kIdle;
};
