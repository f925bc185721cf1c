/*
 * Drives one DTLS client through a forward-only state. Init offers the SRTP suites and applies the
 * fingerprint, which builds the client in SetupDtls and leads to kAccepted; MaybeStartDtls moves
 * on to kStarted, and the client's open event to kOpen. The state decides what SendPacket and
 * OnReadPacket let through: everything in kNone, nothing in kClosed. Results of the client come
 * back through OnDtlsEvent and go on to the owner.
 */
#include "transport/media/CDtlsSrtpHelper.h"

#include <cctype>

#include "base/QvTracerClient.h"
#include "transport/media/QvPacketClassify.h"
#include "transport/net/QvThread.h"

namespace {

constexpr size_t kMaxDigest = 64;

// The value of a hex digit in either case, such as 11 for "B", or -1. The cast to unsigned char is
// needed because tolower is undefined for negative char values.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

CDtlsSrtpHelper::CDtlsSrtpHelper(IDtlsSrtpHelperOwner* owner) : worker_thread_(QvThread::Current()), owner_(owner) {}

bool CDtlsSrtpHelper::ParseFingerprint(const std::string& algorithm, const std::string& text,
                                       std::vector<unsigned char>* digest) {
  // The comparison is exact, so "SHA-256" in capitals counts as unknown.
  static const char* const kAlgorithms[] = {"sha-1", "sha-224", "sha-256", "sha-384", "sha-512"};
  bool known = false;
  for (const char* name : kAlgorithms) known = known || algorithm == name;
  // "AB:CD:...": pairs of hex digits, one ":" between two pairs.
  if (!known || text.empty() || (text.size() + 1) % 3 != 0 || (text.size() + 1) / 3 > kMaxDigest) return false;
  digest->clear();
  // The length check has made sure that each step finds two characters: "AB:CD" has 5, and (5 + 1)
  // / 3 gives 2 pairs, while "AB:" with 3 is refused. On a bad digit digest keeps the pairs read
  // so far, so callers must go by the result.
  for (size_t at = 0; at < text.size(); at += 3) {
    const int high = HexDigit(text[at]), low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0 || (at + 2 < text.size() && text[at + 2] != ':')) return false;
    digest->push_back(static_cast<unsigned char>(high << 4 | low));
  }
  return true;
}

void CDtlsSrtpHelper::Init(const std::string& algorithm, const std::string& fingerprint) {
  // The suites come first because SetupDtls hands them to the client while the fingerprint is
  // being applied.
  SetSrtpCryptoSuites({QvDtlsClient::kSrtpAes128CmSha1_80});
  // SetRemoteFingerprint refuses a fingerprint in kNone, so the state has to move before the call.
  dtls_state_ = kOffered;
  std::vector<unsigned char> digest;
  if (!ParseFingerprint(algorithm, fingerprint, &digest) ||
      !SetRemoteFingerprint(algorithm, digest.data(), digest.size())) {
    QV_LOG_ERROR("SetRemoteFingerprint");
    dtls_state_ = kClosed;
  }
}

bool CDtlsSrtpHelper::SetSrtpCryptoSuites(const std::vector<int>& suites) {
  if (suites == srtp_ciphers_) return true;
  switch (dtls_state_) {
    case kNone:
    case kOffered:
    case kAccepted:
      srtp_ciphers_ = suites;
      return true;
    case kOpen: {
      int current = 0;
      // Once open, the negotiated profile stands. A list that contains it is accepted and one that
      // lacks it is only logged; both return true and leave srtp_ciphers_ as it was.
      if (!GetSrtpCryptoSuites(&current)) {
        QV_LOG_ERROR("Failed to get the current SRTP cipher for DTLS channel");
        return false;
      }
      std::string requested;
      for (int suite : suites) {
        if (suite == current) return true;
        requested += " " + QvDtlsClient::SrtpProfileName(suite) + " ";
      }
      QV_LOG_WARN(
          "Ignoring new set of SRTP ciphers, as DTLS renegotiation is not supported currently current cipher =%d "
          "and requested=%s",
          current, requested.c_str());
      return true;
    }
    default:
      return false;
  }
}

bool CDtlsSrtpHelper::SetRemoteFingerprint(const std::string& algorithm, const unsigned char* digest, size_t length) {
  std::vector<unsigned char> value(digest, digest + length);
  // A repeated digest must not disturb a handshake that is under way, so it is recognised before
  // the state check below, which would report it as an error.
  if (dtls_state_ != kNone && value == remote_fingerprint_value_ && !algorithm.empty()) {
    QV_LOG_INFO("Ignoring identical remote DTLS fingerprint");
    return true;
  }
  if (dtls_state_ > kOffered || (dtls_state_ == kNone && !algorithm.empty())) {
    QV_LOG_ERROR("Can't set DTLS remote settings in this state.");
    return false;
  }
  if (algorithm.empty()) {
    // Never a fall-back to clear datagrams once a fingerprint was asked for.
    QV_LOG_ERROR("Other side didn't support DTLS.");
    dtls_state_ = kClosed;
    return false;
  }
  remote_fingerprint_value_ = std::move(value);
  remote_fingerprint_algorithm_ = algorithm;
  if (!SetupDtls()) {
    dtls_state_ = kClosed;
    return false;
  }
  dtls_state_ = kAccepted;
  return true;
}

bool CDtlsSrtpHelper::SetupDtls() {
  if (!worker_thread_) {
    QV_LOG_ERROR("Failed to create DTLS adapter.");
    return false;
  }
  // Both callbacks hold a bare this, which works because the helper owns the client. Outgoing
  // records go straight to the owner's socket, not through SendPacket, which refuses to send
  // before kOpen.
  dtls_ = std::make_unique<QvDtlsClient>(
      worker_thread_, [this](const char* data, size_t length) { owner_->SendData(data, length); },
      [this](int events, int error) { OnDtlsEvent(events, error); });
  // The digest is what the server's certificate is checked against, so it has to be set before the
  // handshake can start.
  if (!dtls_->SetPeerCertificateDigest(remote_fingerprint_algorithm_, remote_fingerprint_value_.data(),
                                       remote_fingerprint_value_.size())) {
    QV_LOG_ERROR("Couldn't set DTLS certificate digest.");
    return false;
  }
  if (srtp_ciphers_.empty()) {
    QV_LOG_INFO("Not using DTLS.");
  } else if (!dtls_->SetDtlsSrtpCryptoSuites(srtp_ciphers_)) {
    QV_LOG_ERROR("Couldn't set DTLS-SRTP ciphers.");
    return false;
  }
  QV_LOG_INFO("DTLS setup complete.");
  return true;
}

bool CDtlsSrtpHelper::MaybeStartDtls() {
  // Only kAccepted passes, so a second call during or after the handshake returns false and starts
  // nothing.
  if (dtls_state_ != kAccepted || !dtls_) return false;
  if (dtls_->StartSSL() != 0) {
    QV_LOG_ERROR("Couldn't start DTLS handshake");
    dtls_state_ = kClosed;
    return false;
  }
  QV_LOG_INFO("Started DTLS handshake");
  dtls_state_ = kStarted;
  return true;
}

int CDtlsSrtpHelper::SendPacket(const unsigned char* data, size_t length, int flags) {
  // Before Init there is no DTLS, so the datagram goes out as it is and the flags have no effect.
  if (dtls_state_ == kNone) {
    owner_->SendData(reinterpret_cast<const char*>(data), length);
    return 0;
  }
  if (dtls_state_ != kOpen) return -1;
  // Without kBypass the data is encrypted as DTLS application data, and the result is the full
  // length or -1, never a partial count.
  if (!(flags & kBypass)) return dtls_->WriteAll(data, length) ? static_cast<int>(length) : -1;
  if (srtp_ciphers_.empty()) {
    QV_LOG_ERROR("!srtp_ciphers_.empty()");
    return -1;
  }
  if (!qvIsRtpRtcpPacket(data, length) && !qvIsPDURtpData(data, length)) return -1;
  owner_->SendData(reinterpret_cast<const char*>(data), length);
  return 0;
}

void CDtlsSrtpHelper::OnReadPacket(QvByteBuffer& buffer) {
  const auto* data = reinterpret_cast<const unsigned char*>(buffer.Data());
  const size_t length = buffer.Length();
  switch (dtls_state_) {
    case kNone:
      owner_->OnReceiveData(buffer);
      return;
    case kOffered:
      QV_LOG_WARN("Received packet before we know if we are doing DTLS or not; dropping.");
      return;
    case kAccepted:
      QV_LOG_INFO("Dropping packet received before DTLS started.");
      return;
    case kStarted:
    case kOpen:
      // DTLS records are picked out first, as they are expected both during the handshake and
      // afterwards. Anything else is dropped until the channel is open, because there are no SRTP
      // keys before that.
      if (qvIsDtlsPacket(data, length)) {
        if (!HandleDtlsPacket(buffer.Data(), length)) QV_LOG_ERROR("Failed to handle DTLS packet.");
      } else if (dtls_state_ == kStarted) {
        QV_LOG_ERROR("Received non-DTLS packet before DTLS complete.");
      } else if (qvIsRtpRtcpPacket(data, length)) {
        owner_->OnReceiveRTP(buffer);
      } else if (qvIsPDURtpData(data, length)) {
        // Media-server messages come as DTLS application data once open;
        // one in clear beside SRTP is not authenticated.
        QV_LOG_ERROR("Dropping a media-server message received in clear, len=%d", static_cast<int>(length));
      } else {
        QV_LOG_ERROR("Received unexpected non-DTLS packet.dtls_state_=%d,len=%d", dtls_state_,
                     static_cast<int>(length));
      }
      return;
    default:
      return;  // closed
  }
}

bool CDtlsSrtpHelper::HandleDtlsPacket(const char* data, size_t length) {
  // Only a datagram made of whole records goes on.
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  for (size_t at = 0; at < length;) {
    if (length - at < QvDtlsClient::kRecordHeader) return false;
    // The body length is a big-endian pair at the end of the record header: bytes 0x01 and 0x2C
    // give 300. Comparing it with what remains after the header keeps the walk inside the
    // datagram.
    const size_t body = size_t{bytes[at + 11]} << 8 | bytes[at + 12];
    if (length - at - QvDtlsClient::kRecordHeader < body) return false;
    at += QvDtlsClient::kRecordHeader + body;
  }
  return dtls_ && dtls_->OnPacketReceived(data, length);
}

void CDtlsSrtpHelper::OnDtlsEvent(int events, int error) {
  if (QvThread::Current() != worker_thread_) {
    QV_LOG_ERROR("quorvel::Thread::Current() == worker_thread_");
    return;
  }
  // The client raises one event at a time; the owner may destroy this
  // helper in any of the calls below, so nothing follows them.
  if (events & QvDtlsClient::kOpen) {
    // The event alone is not enough: the client must really be in its open state before media is
    // allowed.
    if (dtls_->GetState() != QvDtlsClient::State::kOpen) return;
    // The state is set before the owner is told, since GetSrtpCryptoSuites and SendPacket, which
    // the owner may call from there, work only in kOpen.
    dtls_state_ = kOpen;
    owner_->OnHandshakeComplete();
  } else if (events & QvDtlsClient::kRead) {
    char record[kMaxPdu];
    size_t read = 0;
    if (!dtls_->Read(record, sizeof record, &read)) return;
    QvByteBuffer pdu(record, read, true);
    owner_->OnReceivePDU(pdu);
  } else if (events & QvDtlsClient::kClose) {
    if (error != 0) {
      QV_LOG_ERROR("DTLS channel error, code=%d", error);
    } else {
      QV_LOG_INFO("DTLS channel closed");
    }
    // Read before the state is overwritten, because it tells the owner whether a handshake failed
    // or a working channel ended.
    const bool was_open = dtls_state_ == kOpen;
    dtls_state_ = kClosed;
    owner_->OnDtlsClosed(was_open, error);
  }
}

bool CDtlsSrtpHelper::GetSrtpCryptoSuites(int* suite) const {
  return dtls_state_ == kOpen && dtls_ && dtls_->GetDtlsSrtpCryptoSuite(suite);
}

bool CDtlsSrtpHelper::ExportKeyingMaterial(const std::string& label, unsigned char* out, size_t length) const {
  return dtls_ && dtls_->ExportKeyingMaterial(label, out, length);
}
