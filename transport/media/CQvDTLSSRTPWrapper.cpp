/*
 * Joins a DTLS helper and two SRTP sessions into one media channel. EnableDtlsSrtp creates the
 * helper, which then calls back through the IDtlsSrtpHelperOwner methods with datagrams to send,
 * data received and the end of the handshake. That last callback keys both sessions before the
 * sink hears of a connection. Outgoing audio is protected here and handed to the helper to send
 * beside DTLS, while media-server messages go through DTLS itself; whatever arrives ends in the
 * sink's OnDTLSReceiveData.
 */
#include "transport/media/CQvDTLSSRTPWrapper.h"

#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/QvTracerClient.h"
#include "transport/media/QvPacketClassify.h"
#include "transport/websocket/CQuorvelUtil.h"

namespace {

constexpr size_t kMasterKey = 16;
constexpr size_t kMasterSalt = 14;
// Room for the SRTP tag, or the SRTCP tag and index, after a packet.
constexpr size_t kProtectRoom = 20;
// The label RFC 5764 sets for the key export; both ends must use the same one or they derive
// different keys.
const char* const kExporterLabel = "EXTRACTOR-dtls_srtp";

}  // namespace

void SplitDtlsSrtpKeyingMaterial(const unsigned char* material, unsigned char* send_key,
                                 unsigned char* receive_key) {
  // The material holds both keys before both salts: bytes 0-15 and 16-31 are the keys, 32-45 and
  // 46-59 the salts. Each output is a key followed directly by its salt, 16 + 14 = 30 bytes.
  memcpy(send_key, material, kMasterKey);
  memcpy(receive_key, material + kMasterKey, kMasterKey);
  memcpy(send_key + kMasterKey, material + 2 * kMasterKey, kMasterSalt);
  memcpy(receive_key + kMasterKey, material + 2 * kMasterKey + kMasterSalt, kMasterSalt);
}

CQvDTLSSRTPWrapper::CQvDTLSSRTPWrapper(CDTLSInterface* sink, const std::string& fingerprint)
    : sink_(sink), fingerprint_(fingerprint) {
  // The handler runs inside the session's unprotect call, so it only sets a flag. ReceiveAudio
  // acts on it once that call has returned, since reporting the failure may delete this wrapper
  // and the session with it.
  recv_session_.SetReplayRunHandler([this] { replay_run_ = true; });
}

CQvDTLSSRTPWrapper::~CQvDTLSSRTPWrapper() = default;

bool CQvDTLSSRTPWrapper::EnableDtlsSrtp() {
  CTracerCollectLogA("this=0x%08X", QvLogAddress(this));
  std::vector<std::string> pieces;
  CQuorvelUtil::SplitString(fingerprint_, " ", pieces);
  if (pieces.size() < 2) {
    QV_LOG_ERROR("error fingerprint");
    CTracerCollectLogA("this=0x%08X error fingerprint", QvLogAddress(this));
    return false;
  }
  helper_ = std::make_unique<CDtlsSrtpHelper>(static_cast<IDtlsSrtpHelperOwner*>(this));
  // Init returns no result: a digest it refuses leaves the helper closed, and MaybeStartDtls then
  // answers false.
  helper_->Init(pieces[0], pieces[1]);
  if (!helper_->MaybeStartDtls()) {
    QV_LOG_ERROR("MaybeStartDtls");
    CTracerCollectLogA("this=0x%08X error MaybeStartDtls", QvLogAddress(this));
    return false;
  }
  QV_LOG_INFO("enable sucess");
  CTracerCollectLogA("EnableDtlsSrtp is done successfully");
  return true;
}

void CQvDTLSSRTPWrapper::OnReceiveData(QvAsyncPacketSocket*, const char* data, size_t length,
                                       const QvSocketAddress&) {
  // Until EnableDtlsSrtp has made the helper, received datagrams are dropped.
  if (!helper_) return;
  QvByteBuffer buffer(data, length, true);
  helper_->OnReadPacket(buffer);
}

int CQvDTLSSRTPWrapper::SendAudioRTPRtcp(const unsigned char* data, size_t length) {
  return SendAudio(data, length, qvIsRtcpPacket(data, length));
}

int CQvDTLSSRTPWrapper::SendPDU(const unsigned char* data, size_t length) {
  return helper_ ? helper_->SendPacket(data, length, 0) : -1;
}

int CQvDTLSSRTPWrapper::SendAudio(const unsigned char* data, size_t length, bool rtcp) {
  // Protecting works in place and lengthens the packet, so it is done on a copy with spare room.
  // With the 80-bit tag, 160 bytes of RTP become 170 and 160 bytes of RTCP become 174, both within
  // the 180 allocated.
  std::vector<unsigned char> packet(length + kProtectRoom);
  memcpy(packet.data(), data, length);
  int protected_length = 0;
  const int capacity = static_cast<int>(packet.size());
  const bool ok = rtcp ? send_session_.ProtectRtcp(packet.data(), static_cast<int>(length), capacity, &protected_length)
                       : send_session_.ProtectRtp(packet.data(), static_cast<int>(length), capacity, &protected_length);
  if (!ok) {
    if (rtcp) {
      QV_LOG_ERROR("CQvDTLSSRTPWrapper::SendRTCP failed size=%d", static_cast<int>(length));
    } else {
      QV_LOG_ERROR("CQvDTLSSRTPWrapper::SendRTP failed size=%d", static_cast<int>(length));
      CTracerCollectLogA("ProtectRtp Failed size=%d", static_cast<int>(length));
    }
    return -1;
  }
  // The packet is already SRTP, so kBypass sends it as it is instead of wrapping it in a DTLS
  // record.
  return helper_ ? helper_->SendPacket(packet.data(), static_cast<size_t>(protected_length), CDtlsSrtpHelper::kBypass)
                 : -1;
}

void CQvDTLSSRTPWrapper::SendData(const char* data, size_t length) {
  sink_->SendDTLSData(data, static_cast<int>(length));
}

void CQvDTLSSRTPWrapper::OnReceiveData(QvByteBuffer& buffer) {
  sink_->OnDTLSReceiveData(buffer);
}

void CQvDTLSSRTPWrapper::OnReceivePDU(QvByteBuffer& buffer) {
  sink_->OnDTLSReceiveData(buffer);
}

void CQvDTLSSRTPWrapper::OnReceiveRTP(QvByteBuffer& buffer) {
  const auto* data = reinterpret_cast<const unsigned char*>(buffer.Data());
  // The helper hands on RTP version 2 only; media-server messages in clear
  // are dropped before they get here.
  ReceiveAudio(buffer, qvIsRtcpPacket(data, buffer.Length()));
}

void CQvDTLSSRTPWrapper::ReceiveAudio(QvByteBuffer& buffer, bool rtcp) {
  // Unprotecting also works in place; the copy leaves the helper's buffer unchanged.
  std::vector<char> packet(buffer.Data(), buffer.Data() + buffer.Length());
  const int length = static_cast<int>(packet.size());
  int clear_length = 0;
  const bool ok = rtcp ? recv_session_.UnprotectRtcp(packet.data(), length, &clear_length)
                       : recv_session_.UnprotectRtp(packet.data(), length, &clear_length);
  // Checked before ok, because a run of replays ends the channel while a single bad packet is
  // merely dropped below. The flag is cleared first, as no member may be touched once Fail has
  // returned.
  if (replay_run_) {
    replay_run_ = false;
    QV_LOG_ERROR("received packets keep failing the replay check: the channel needs new keys");
    Fail(QvDtlsFailure::kReplay);
    return;
  }
  if (!ok) {
    if (rtcp) {
      QV_LOG_ERROR("Failed to unprotectRTCP packet: size=%d", length);
      CTracerCollectLogA("Failed to unprotectRTCP packet: size=%d", length);
    } else {
      QV_LOG_ERROR("Failed to unprotectRTP packet: size=%d", length);
      CTracerCollectLogA("Failed to unprotectRTP packet: size=%d", length);
    }
    return;
  }
  // The clear packet is shorter than the received one by what protection added: 170 bytes of SRTP
  // give 160 of RTP.
  QvByteBuffer clear(packet.data(), static_cast<size_t>(clear_length), true);
  sink_->OnDTLSReceiveData(clear);
}

void CQvDTLSSRTPWrapper::OnHandshakeComplete() {
  QV_LOG_INFO("DTLS handshake complete.");
  CTracerCollectLogA("On DTLS handshake completed!!!");
  // This default is the reason reported when InitSrtpSession returns at its first check, which
  // sets none.
  QvDtlsFailure failure = QvDtlsFailure::kKeyExport;
  if (!InitSrtpSession(&failure)) {
    Fail(failure);
    return;
  }
  sink_->OnDTLSConnect();
}

bool CQvDTLSSRTPWrapper::InitSrtpSession(QvDtlsFailure* failure) {
  if (srtp_initialised_ || !helper_) return false;
  srtp_initialised_ = true;  // a failed export is not tried again
  int suite = 0;
  // A server that negotiates no SRTP profile still completes the handshake, so this is where it is
  // caught.
  if (!helper_->GetSrtpCryptoSuites(&suite) || suite != QvDtlsClient::kSrtpAes128CmSha1_80) {
    QV_LOG_ERROR("DTLS-SRTP without the SRTP profile offered");
    CTracerCollectLogA("DTLS-SRTP without the SRTP profile offered");
    *failure = QvDtlsFailure::kNoSrtpProfile;
    return false;
  }
  unsigned char material[kDtlsSrtpKeyingMaterial];
  if (!helper_->ExportKeyingMaterial(kExporterLabel, material, sizeof material)) {
    QV_LOG_ERROR("DTLS-SRTP key export failed");
    CTracerCollectLogA("DTLS-SRTP key export failed");
    *failure = QvDtlsFailure::kKeyExport;
    return false;
  }
  unsigned char send_key[CQnSrtpSession::kKeyLength];
  unsigned char receive_key[CQnSrtpSession::kKeyLength];
  SplitDtlsSrtpKeyingMaterial(material, send_key, receive_key);
  // As the DTLS client, this side receives with the server's key and sends with its own. If either
  // session refuses its key, the channel counts as not keyed.
  const bool keyed = recv_session_.SetRecv(CQnSrtpSession::kAesCm128HmacSha1_80, receive_key, sizeof receive_key) &&
                     send_session_.SetSend(CQnSrtpSession::kAesCm128HmacSha1_80, send_key, sizeof send_key);
  // Wiped before keyed is looked at, so success and failure both clear the stack copies.
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on buffers not read again.
  OPENSSL_cleanse(material, sizeof material);
  OPENSSL_cleanse(send_key, sizeof send_key);
  OPENSSL_cleanse(receive_key, sizeof receive_key);
  if (!keyed) {
    *failure = QvDtlsFailure::kKeyExport;
    return false;
  }
  QV_LOG_INFO("Init Srtp");
  return true;
}

void CQvDTLSSRTPWrapper::OnDtlsClosed(bool was_open, int) {
  // An end before the handshake finished counts as a failed handshake, a later one as a closed
  // connection.
  sink_->OnDTLSFailed(was_open ? QvDtlsFailure::kClosed : QvDtlsFailure::kHandshake);
}

void CQvDTLSSRTPWrapper::Fail(QvDtlsFailure reason) {
  // Closing comes first: the sink's callback may delete this wrapper, so it has to be the last
  // step, and by then SendPDU already answers -1.
  if (helper_) helper_->Close();
  sink_->OnDTLSFailed(reason);
}
