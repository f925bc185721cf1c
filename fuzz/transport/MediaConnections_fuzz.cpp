// The media sessions' connections as their servers speak to them: an audio
// session joined over UDP to a media server that the harness plays on
// loopback, whose datagrams its socket and transport read (the join answer,
// keep-alives, RTP and RTCP, commands and their acknowledgements, quality and
// QoS messages), and a video session with a peer-to-peer connection, joined
// to the same server, whose transport reads the messages of its command and
// data connections (media, commands, QoS, the peer-to-peer bind answers and
// switches; the peer-to-peer socket then speaks to the harness's server too).
//
// Input: records of an operation byte, a length byte and that many bytes:
//   0  the server sends the bytes as one datagram to the n-th client socket
//      it heard from (n: the operation's high bits); before the audio
//      socket's join is answered, "$JOIN" at the start stands for the answer
//      that names its conference and member
//   1  the audio session sends the bytes as a command; 2 ... as RTP
//   3  the video transport reads the bytes as a message of its connections
//      (the addresses a bind answer names are the server's, on loopback)
// At the end every datagram sent has been read (a keep-alive's answer comes
// after them); both sessions leave.
//
// Promises: a command the server sends is handed on once, however often it
// is repeated (its sequence rises above the last one handed on, but for a 1,
// which starts the server's numbering again; a roster is the members' state,
// handed on as each comes); the session is confirmed joined at most once.
// An RTP packet the server repeats is handed on again: the audio session
// filters repeats only between its two connections, and here it has one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/common/QvFuzzCheck.h"
#include "fuzz/transport/MediaPeer.h"
#include "transport/api/IQvTransport.h"
#include "transport/api/QvTransportRecords.h"
#include "transport/media/CQvAudioCommandPdu.h"
#include "transport/media/CQvKeepAliveRequestPdu.h"
#include "transport/media/CQvKeepAliveResponsePdu.h"
#include "transport/media/CQvP2PBindResponsePdu.h"
#include "transport/media/QvPduFormat.h"
#include "transport/session/CKoAudioTransport.h"
#include "transport/session/CKoVideoTransport.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/session/QvByteBuffer.h"

namespace {

// The session events as the caller hears them, on the transport's callback thread.
class Heard final : public IQvTransportSink {
 public:
  void OnJoinSessionConfirm(uint32_t) override { Add("join"); }
  void OnLeaveSessionConfirm(int, uint32_t) override { Add("leave"); }
  void OnSessionReconnecting(int, uint32_t) override {}
  void ReconnectSession() override {}
  void OnReceiveCommandData(IQvByteBuffer* buffer) override {
    const auto& bytes = *static_cast<QvByteBuffer*>(buffer);
    uint32_t sequence = 0;
    uint16_t type = 0;
    CQvAudioCommandPdu::PeekSequence(bytes, &sequence);
    CQvAudioCommandPdu::PeekCommandType(bytes, &type);
    Add((type == CQvAudioCommandPdu::kRoster ? "roster " : "command ") + std::to_string(sequence));
  }
  void OnReceiveRtpData(IQvByteBuffer*) override {}
  void OnReceiveRtcpData(IQvByteBuffer*) override {}
  void OnReceiveDataUtf8(const std::string&) override {}
  void OnReceiveDataBinary(const std::string&) override {}
  void OnBufferSize(int) override {}
  void OnHttpComplete(const std::wstring&, bool, std::multimap<std::string, std::string>&, const std::string&) override {}
  void OnHttpError(const std::wstring&, bool, int, uint32_t, std::multimap<std::string, std::string>&,
                   const std::string&) override {}
  void OnHttpProgress(const std::wstring&, bool, uint64_t, uint64_t) override {}
  void OnHttpRedirect(const std::wstring&, std::multimap<std::string, std::string>&, const std::string&) override {}
  void OnHttpTimeout(const wchar_t*, int) override {}
  void OnHttpCancel(const wchar_t*, int) override {}
  void OnReceiveQualityData(IQvByteBuffer*) override {}
  void OnTimer() override {}

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};


// The media server: one UDP socket on loopback, and the client sockets it heard from.
class MediaServer {
 public:
  MediaServer() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QV_FUZZ_CHECK(fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                      getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                  "the media server listens");
    port_ = ntohs(address.sin_port);
  }
  uint16_t port() const { return port_; }
  void Forget() {
    clients_.clear();
    while (!Receive(0).empty()) {
    }
  }

  // The next datagram within milliseconds; empty when none came. A socket
  // that asks to join becomes a client.
  std::string Receive(int milliseconds) {
    pollfd wait{fd_, POLLIN, 0};
    if (poll(&wait, 1, milliseconds) <= 0) return std::string();
    char bytes[65536];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(fd_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return std::string();
    const bool join = n >= 2 && bytes[0] == 0 && bytes[1] == kQvPduJoinConferenceRequest;
    if (join && std::none_of(clients_.begin(), clients_.end(), [&from](const sockaddr_in& c) { return Same(c, from); })) {
      clients_.push_back(from);
    }
    return std::string(bytes, static_cast<size_t>(n));
  }
  // Datagrams until clients have asked to join, for at most a second.
  void AwaitClients(size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (clients_.size() < count && std::chrono::steady_clock::now() < until) Receive(50);
  }
  void Send(size_t client, const std::string& bytes) {
    if (clients_.empty()) return;
    const sockaddr_in& to = clients_[client % clients_.size()];
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }
  // Sends a keep-alive to the first client, the audio socket, and waits for
  // its answer (or until gone): whatever was sent before has been read.
  void Settle(const std::function<bool()>& gone) {
    const uint64_t stamp = ++stamp_;
    QvByteBuffer request(256);
    CQvKeepAliveRequestPdu::StreamTo(request, "fuzz", qvfuzz::kConfId, qvfuzz::kRosterId, 0, 0, 0, stamp, 0);
    Send(0, std::string(request.Data(), request.Length()));
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (!gone() && std::chrono::steady_clock::now() < until) {
      const std::string bytes = Receive(20);
      QvByteBuffer buffer(bytes.data(), bytes.size(), true);
      CQvKeepAliveResponsePdu response;
      uint16_t type = 0;
      if (buffer.PeekUInt16(&type, 0) && type == kQvPduKeepAliveResponse && response.StreamFrom(buffer, "fuzz") &&
          response.m_nTimestamp == stamp) {
        return;
      }
    }
  }

 private:
  static bool Same(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
  }
  int fd_ = -1;
  uint16_t port_ = 0;
  uint64_t stamp_ = 0;
  std::vector<sockaddr_in> clients_;
};

std::unique_ptr<QV_TPCONFERENCECONFIG> Conference(uint16_t udp_port) {
  auto record = std::make_unique<QV_TPCONFERENCECONFIG>();
  QvSetRecordText(record->wszUrl, "127.0.0.1");
  QvSetRecordText(record->wszRosterId, qvfuzz::kRosterId);
  QvSetRecordText(record->wszConfId, std::to_string(qvfuzz::kConfId));
  record->nUdpPort = udp_port;
  // No stream server: the stream connections fail at once.
  record->nTcpPort = 1;
  return record;
}

// A bind answer names the harness's server for every address it holds, so
// that no datagram leaves loopback.
std::string OnLoopback(const std::string& message, uint16_t port) {
  QvByteBuffer read(message.data(), message.size(), true);
  CQvP2PBindResponsePdu bind;
  uint16_t type = 0;
  if (!read.PeekUInt16(&type, 0) || type != kQvPduP2PBindResponse || !bind.StreamFrom(read)) return message;
  const std::string server = "127.0.0.1:" + std::to_string(port);
  for (CQvAddressInfo& entry : bind.m_entries) {
    if (!entry.m_strLocalAddress.empty()) entry.m_strLocalAddress = server;
    if (!entry.m_strPublicAddress.empty()) entry.m_strPublicAddress = server;
  }
  QvByteBuffer written(256);
  CQvP2PBindResponsePdu::StreamTo(written, bind.m_entries, bind.m_nSelfFlag);
  return std::string(written.Data(), written.Length());
}

// Runs work on the network thread, where every transport hook runs.
void OnNetworkThread(const std::function<void()>& work) {
  CQvTransportManager::Instance()->NetworkThread()->Invoke(work);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MediaServer server;
  server.Forget();
  Heard audio_heard, video_heard;
  qvfuzz::PassFilter filter;
  IQvTransport* audio = QvCreateTransport(&audio_heard, QV_SESSION_AUDIO);
  IQvTransport* video = QvCreateTransport(&video_heard, QV_SESSION_VIDEO);
  QV_FUZZ_CHECK(audio && video, "the sessions are made");
  auto* video_transport = dynamic_cast<CKoVideoTransport*>(video);
  video_transport->EnablePeerToPeer(true);
  const auto record = Conference(server.port());
  // The audio socket is the server's first client, the video data connection its second.
  audio->JoinSession(record.get(), nullptr, &filter);
  server.AwaitClients(1);
  video->JoinSession(record.get(), nullptr, &filter);
  server.AwaitClients(2);

  for (size_t at = 0; at + 2 <= size;) {
    const unsigned op = data[at];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    std::string bytes(reinterpret_cast<const char*>(data + at + 2), length);
    at += 2 + length;
    switch (op & 3) {
      case 0:
        if (bytes.rfind("$JOIN", 0) == 0) bytes.replace(0, 5, qvfuzz::JoinAnswer());
        server.Send(op >> 2, bytes);
        break;
      case 1: {
        QvByteBuffer command(bytes.data(), bytes.size());
        audio->SendCommandData(&command);
        break;
      }
      case 2: {
        QvByteBuffer packet(bytes.data(), bytes.size());
        audio->SendRtpData(&packet);
        break;
      }
      default: {
        const std::string message = OnLoopback(bytes, server.port());
        OnNetworkThread([&] {
          QvByteBuffer buffer(message.data(), message.size());
          video_transport->OnReceiveData(nullptr, buffer);
        });
        break;
      }
    }
    // What the sockets send back is read as it comes.
    while (!server.Receive(0).empty()) {
    }
  }
  server.Settle([&audio_heard] {
    const std::vector<std::string> events = audio_heard.Events();
    return std::find(events.begin(), events.end(), "leave") != events.end();
  });
  // The callbacks that the reads posted run before the sessions go.
  OnNetworkThread([] {});
  audio->LeaveSession();
  video->LeaveSession();
  QvDestroyTransport(audio);
  QvDestroyTransport(video);

  uint32_t last_command = 0;
  for (const std::string& event : audio_heard.Events()) {
    if (event.rfind("command ", 0) != 0) continue;
    const uint32_t sequence = std::stoul(event.substr(8));
    QV_FUZZ_CHECK(sequence > last_command || (sequence == 1 && last_command > 1), "a command is handed on once");
    last_command = sequence;
  }
  for (Heard* heard : {&audio_heard, &video_heard}) {
    const std::vector<std::string> events = heard->Events();
    QV_FUZZ_CHECK(std::count(events.begin(), events.end(), "join") <= 1, "the session is joined once");
  }
  return 0;
}
