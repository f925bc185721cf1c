/*
 * Moves a direct UDP path to a peer through its states. A switch-on makes the socket, a successful
 * join leads to kBind, and timed rounds there send the bind message. A bind response with exactly
 * one entry fills the two address lists and can start kConnect, where requests go to each listed
 * address until one of them answers and the state becomes kConnected. The two P2P flags alone
 * decide whether the owner sends media here, so the paths that close the route clear them. The
 * round count and last action time are shared by the bind and connect rounds.
 */
#include "transport/session/CKoVideoDataP2PConnection.h"

#include <algorithm>

#include "base/QvTracerClient.h"
#include "transport/media/CKoVideoUdpSocket.h"
#include "transport/media/CQvP2PBindPdu.h"
#include "transport/media/CQvP2PBindResponsePdu.h"
#include "transport/media/CQvP2PSwitch.h"
#include "transport/media/CQvTypeOnlyPdu.h"
#include "transport/media/QvMediaClock.h"
#include "transport/media/QvPduFormat.h"
#include "transport/websocket/CQvTransportParam.h"

namespace {

bool Listed(const std::vector<QvSocketAddress>& list, const QvSocketAddress& address) {
  return std::find(list.begin(), list.end(), address) != list.end();
}

// The address text of a bind response entry, when it is an address.
void AddAddress(const std::string& text, std::vector<QvSocketAddress>& list) {
  QvSocketAddress address;
  if (!text.empty() && QvSocketAddress::FromString(text, &address)) list.push_back(address);
}

}  // namespace

CKoVideoUdpSocket* CKoVideoDataP2PConnection::UdpSocket() const {
  // The only socket this connection makes.
  return static_cast<CKoVideoUdpSocket*>(m_pSocket.get());
}

bool CKoVideoDataP2PConnection::HasProxy() const {
  return m_pParam->m_proxyInfo.IsSet();
}

int CKoVideoDataP2PConnection::Connect() {
  // A quiet no-op returns 0. The socket test keeps a repeated switch-on or connect attempt from
  // replacing a socket in use.
  if (!m_bSwitchOn || HasProxy() || m_pSocket) return 0;
  m_last_action = QvMediaClock::NowSeconds();
  return Start(std::make_unique<CKoVideoUdpSocket>(this, m_pParam, kQvConnP2PVideoDataUdp));
}

void CKoVideoDataP2PConnection::Reconnect() {
  // Connect does nothing while a socket is held, so the old one has to go first. With the switch
  // off, the call ends as a plain disconnect.
  Disconnect();
  Connect();
}

void CKoVideoDataP2PConnection::OnTimer() {
  // The base tick is skipped here, so ReleaseRetired has to be called directly.
  if (!m_pSocket || !m_bSwitchOn) {
    ReleaseRetired();
    return;
  }
  CKoVideoConnection::OnTimer();
  if (!m_pSocket) return;  // the tick ended it
  const uint32_t now = QvMediaClock::NowSeconds();
  // The comparison is strict: with the last action at second 100, a tick at 104 does nothing and
  // one at 105 starts a round. After three rounds nothing more is sent until an event sets the
  // count back to 0.
  if (m_p2p_count >= kMaxRounds || now - m_last_action <= kRoundSeconds) return;
  // A round is counted before the state is looked at, so rounds are also used up while waiting for
  // the join. OnJoinSuccess resets the count to give the bind its full three.
  ++m_p2p_count;
  m_last_action = now;
  if (m_p2p_state == kBind) {
    const std::string local = m_pSocket->GetLocalAddress();
    const std::string& public_address = m_pSocket->public_address();
    QV_LOG_INFO("local=%s,public=%s", local.c_str(), public_address.c_str());
    QvByteBuffer buffer(kPduCapacity);
    CQvP2PBindPdu::StreamTo(buffer, local, public_address);
    m_pSocket->SendData(buffer.Data(), static_cast<int>(buffer.Length()));
  } else if (m_p2p_state == kConnect) {
    SendP2PConnectPDU();
  }
}

void CKoVideoDataP2PConnection::SendP2PConnectPDU() {
  QV_LOG_INFO("local=%zu,public=%zu", m_remote_local_addresses.size(), m_remote_public_addresses.size());
  if (m_remote_local_addresses.empty() && m_remote_public_addresses.empty()) return;
  // A new socket has to join and bind before requests make sense, so this call sends none. If the
  // path is switched off, Connect does nothing either.
  if (!m_pSocket) {
    Connect();
    return;
  }
  // One request buffer serves all targets. Local and public addresses are tried in the same round,
  // as it is not known in advance which of them the peer can be reached on.
  QvByteBuffer request(kPduCapacity);
  CQvP2PConnectRequestPdu::StreamTo(request);
  for (const QvSocketAddress& address : m_remote_local_addresses) {
    QV_LOG_INFO("remote local address=%s", address.ToString().c_str());
    UdpSocket()->SendData(request.Data(), static_cast<int>(request.Length()), address);
  }
  for (const QvSocketAddress& address : m_remote_public_addresses) {
    QV_LOG_INFO("remote public address=%s", address.ToString().c_str());
    UdpSocket()->SendData(request.Data(), static_cast<int>(request.Length()), address);
  }
}

void CKoVideoDataP2PConnection::OnReceiveBindResponse(QvByteBuffer& buffer) {
  CQvP2PBindResponsePdu response;
  if (!response.StreamFrom(buffer)) {
    QV_LOG_ERROR("bind response cannot be read");
    return;
  }
  QV_LOG_INFO("pdu.self=%d, address size=%zu", response.m_nSelfFlag, response.m_entries.size());
  m_p2p_count = 0;
  // Only a single entry identifies one peer. With none or several, the connection returns to
  // binding and keeps the lists it had.
  if (response.m_entries.size() != 1) {
    m_p2p_state = kBind;
    return;
  }
  // The lists are replaced even when no connect follows, so a later response is always checked
  // against the newest entry.
  m_remote_local_addresses.clear();
  m_remote_public_addresses.clear();
  AddAddress(response.m_entries[0].m_strLocalAddress, m_remote_local_addresses);
  AddAddress(response.m_entries[0].m_strPublicAddress, m_remote_public_addresses);
  // The self flag starts the connect. Without it, a connection that is already connecting or
  // connected still sends requests again, because the peer's addresses may have changed; one that
  // is only binding stays there.
  if (response.m_nSelfFlag != 0 || m_p2p_state >= kConnect) {
    m_p2p_state = kConnect;
    SendP2PConnectPDU();
  }
}

void CKoVideoDataP2PConnection::OnReceiveP2PSwitch(QvByteBuffer& buffer) {
  CQvP2PSwitch pdu;
  if (!pdu.StreamFrom(buffer)) {
    QV_LOG_ERROR("switch cannot be read");
    return;
  }
  // Set before the branches below, because Connect refuses to work while it is false.
  m_bSwitchOn = pdu.m_nOn != 0;
  QV_LOG_INFO("p2p state=%d, switch=%d", m_p2p_state, m_bSwitchOn);
  // Clearing the flags sends media back to the data connection at once, also on a repeated
  // switch-on, which makes an open path bind again.
  m_bLocalP2P = m_bPublicP2P = false;
  m_p2p_count = 0;
  if (!m_bSwitchOn) {
    Disconnect();
    m_p2p_state = kIdle;
  } else if (m_pSocket) {
    // The existing socket is kept and only the binding restarts. Without a socket, kBind is
    // reached later, through OnJoinSuccess.
    m_p2p_state = kBind;
  } else {
    Connect();
  }
}

// The owner is not told, so this join never counts towards the pair of connections that confirms
// the session.
void CKoVideoDataP2PConnection::OnJoinSuccess(CKoVideoSocket* /*socket*/, uint32_t sequence) {
  QV_LOG_INFO("sequence=%d", static_cast<int>(sequence));
  m_p2p_count = 0;
  m_p2p_state = kBind;
}

// The refusal stays here: passed on to the owner, it could end the whole session, which does not
// depend on this path.
void CKoVideoDataP2PConnection::OnJoinFailed(CKoVideoSocket* /*socket*/, int /*result*/) {
  m_bLocalP2P = m_bPublicP2P = false;
}

bool CKoVideoDataP2PConnection::ResetAfterFailure(int reason) {
  QV_LOG_INFO("reason=%d p2p state=%d", reason, m_p2p_state);
  // An idle path has nothing to report, so the caller sends no event and the owner schedules no
  // retry. This also silences a second failure after the first one has reset the state.
  if (m_p2p_state == kIdle) {
    Disconnect();
    return false;
  }
  m_bLocalP2P = m_bPublicP2P = false;
  m_p2p_count = 0;
  m_remote_local_addresses.clear();
  m_remote_public_addresses.clear();
  m_p2p_state = kIdle;
  QV_LOG_INFO("socket state=%d,p2p state=%d", m_pSocket ? m_pSocket->state() : -1, m_p2p_state);
  // Called after the flags and lists are cleared, so the owner finds the path closed. The switch
  // stays on, which lets the Reconnect that the owner schedules make a new socket.
  m_pCallback->OnP2PSwitch(this, false);
  return true;
}

void CKoVideoDataP2PConnection::OnDisconnect(CKoVideoSocket* /*socket*/, int reason) {
  if (ResetAfterFailure(reason)) m_pCallback->OnDisconnect(this, reason);
}

void CKoVideoDataP2PConnection::OnTimeout(CKoVideoSocket* /*socket*/, int reason) {
  if (ResetAfterFailure(reason)) m_pCallback->OnTimeout(this, reason);
}

void CKoVideoDataP2PConnection::OnConnectResponse(const QvSocketAddress& from) {
  QV_LOG_INFO("remote=%s,my local=%s,my public=%s", from.ToString().c_str(), m_pSocket->GetLocalAddress().c_str(),
              m_pSocket->public_address().c_str());
  // Local addresses are checked first, so one that stands in both lists counts as local.
  if (Listed(m_remote_local_addresses, from)) {
    m_bLocalP2P = true;
  } else if (Listed(m_remote_public_addresses, from)) {
    m_bPublicP2P = true;
  } else {
    // Anyone can send a datagram: a response from elsewhere neither opens
    // the path nor ends the connect rounds.
    QV_LOG_WARN("connect response from an unlisted address %s ignored", from.ToString().c_str());
    return;
  }
  // The socket's target moves from the server to the peer. A later response from another listed
  // address moves it again.
  m_pSocket->ResetTransportParam(from);
  m_p2p_state = kConnected;
}

void CKoVideoDataP2PConnection::OnReceiveBind(CKoVideoSocket* /*socket*/, QvByteBuffer& buffer,
                                              const QvSocketAddress& from) {
  uint16_t type = 0;
  // Peeking leaves the read position alone, so the switch can still be read from its start. If the
  // peek fails, type stays 0 and the message is ignored.
  buffer.PeekUInt16(&type, 0);
  QV_LOG_INFO("pdutype=%d,state=%d,remote_addr=%s", type, m_p2p_state, from.ToString().c_str());
  switch (type) {
    case kQvPduP2PConnectRequest: {
      QvByteBuffer response(kPduCapacity);
      CQvP2PConnectResponsePdu::StreamTo(response);
      // The answer goes to the datagram's source and changes no state: this side's path opens only
      // when its own request is answered.
      UdpSocket()->SendData(response.Data(), static_cast<int>(response.Length()), from);
      break;
    }
    case kQvPduP2PConnectResponse:
      OnConnectResponse(from);
      break;
    case kQvPduP2PSwitch:
      OnReceiveP2PSwitch(buffer);
      break;
    default:
      break;
  }
  QV_LOG_INFO("pdutype=%d,state=%d local p2p=%d,public p2p=%d", type, m_p2p_state, m_bLocalP2P, m_bPublicP2P);
}
