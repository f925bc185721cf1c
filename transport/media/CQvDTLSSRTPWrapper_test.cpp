// test-label: peer
// test-timeout: 240
// DTLS-SRTP against `openssl s_server` (DTLS 1.2, use_srtp, the keying
// material it exports printed), and SRTP against a Python RFC 3711 peer
// (testing/peers/srtp_rfc3711.py, first checked against the RFC's test
// vectors) keyed with that material in the server role; the SRTP session's
// own rules; the DTLS-SRTP helper's states without a network.
#include "transport/media/CQvDTLSSRTPWrapper.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <thread>
#include <mutex>
#include <random>
#include <vector>

#include "testing/OutsideTool.h"
#include "testing/QvHexText.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/QvWaitable.h"
#include "transport/media/CKoAudioUdpSocket.h"
#include "transport/media/QvPacketClassify.h"
#include "transport/net/QvAsyncUdpSocket.h"
#include "transport/net/QvThread.h"
#include "transport/websocket/CQvTransportParam.h"

namespace {

using std::chrono::milliseconds;

using qvtest::Hex;
using qvtest::Unhex;

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// An RTP packet (version 2, payload type 0) of total length bytes, or an RTCP
// sender report (packet type 200) when rtcp.
std::string MediaPacket(size_t length, uint16_t sequence, bool rtcp, std::mt19937& random) {
  std::string packet(length, '\0');
  for (char& c : packet) c = static_cast<char>(random());
  packet[0] = static_cast<char>(0x80);
  if (rtcp) {
    packet[1] = static_cast<char>(200);
    const size_t words = length / 4 - 1;
    packet[2] = static_cast<char>(words >> 8);
    packet[3] = static_cast<char>(words);
  } else {
    packet[1] = 0;
    packet[2] = static_cast<char>(sequence >> 8);
    packet[3] = static_cast<char>(sequence);
  }
  for (int i = 0; i < 4; ++i) packet[(rtcp ? 4 : 8) + i] = "\x11\x22\x33\x44"[i];
  return packet;
}

// A certificate made by `openssl req` and its fingerprints by `openssl x509`.
struct Certificate {
  std::string cert, key, sha256, sha1;
};

std::string Fingerprint(const std::string& cert, const char* digest) {
  // "sha256 Fingerprint=AB:CD:..."
  const std::string out =
      qvtest::RunTool("openssl x509 -noout -fingerprint -" + std::string(digest) + " -in " + cert).output;
  const size_t equals = out.find('=');
  return equals == std::string::npos ? "" : out.substr(equals + 1, out.find_first_of("\r\n") - equals - 1);
}

Certificate MakeCertificate(const std::string& dir, const std::string& name) {
  Certificate c{dir + "/" + name + ".pem", dir + "/" + name + ".key", "", ""};
  qvtest::RunTool("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -keyout " +
                  c.key + " -out " + c.cert + " -subj /CN=" + name + " 2>/dev/null");
  c.sha256 = Fingerprint(c.cert, "sha256");
  c.sha1 = Fingerprint(c.cert, "sha1");
  return c;
}

// `openssl s_server` speaking DTLS 1.2 on a free loopback port.
struct DtlsServer {
  bool Start(const Certificate& c, bool srtp = true, bool listen = false) {
    std::vector<std::string> argv = {"openssl", "s_server", "-dtls1_2", "-accept", "127.0.0.1:0", "-cert", c.cert,
                                     "-key", c.key, "-keymatexport", "EXTRACTOR-dtls_srtp", "-keymatexportlen", "60"};
    if (srtp) argv.insert(argv.end(), {"-use_srtp", "SRTP_AES128_CM_SHA1_80"});
    if (listen) argv.push_back("-listen");
    if (!process.Start(argv, true)) return false;
    const std::string address = process.WaitForLine("ACCEPT 127.0.0.1:");
    port = address.empty() ? 0 : static_cast<uint16_t>(std::stoi(address));
    return port != 0;
  }
  // The exported keying material as s_server prints it.
  std::string KeyingMaterial() { return process.WaitForLine("    Keying material: "); }
  qvtest::QvPeerProcess process;
  uint16_t port = 0;
};

// OpenSSL's DTLS server on a thread of the test: accepts one client with
// DTLS-SRTP, then closes the connection with a close alert.
class ClosingDtlsServer {
 public:
  ~ClosingDtlsServer() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    SSL_CTX_free(context_);
  }
  bool Start(const Certificate& c) {
    context_ = SSL_CTX_new(DTLS_server_method());
    if (!context_ || SSL_CTX_use_certificate_file(context_, c.cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, c.key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_set_tlsext_use_srtp(context_, "SRTP_AES128_CM_SHA1_80") != 0)
      return false;
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return false;
    port_ = ntohs(address.sin_port);
    timeval limit{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    thread_ = std::thread([this] { Serve(); });
    return true;
  }
  uint16_t port() const { return port_; }
  bool Closed() {
    if (thread_.joinable()) thread_.join();
    return closed_;
  }

 private:
  void Serve() {
    // The client's first datagram names it; the socket then talks to it alone.
    sockaddr_in client{};
    socklen_t length = sizeof client;
    char byte;
    if (recvfrom(fd_, &byte, 1, MSG_PEEK, reinterpret_cast<sockaddr*>(&client), &length) < 0 ||
        connect(fd_, reinterpret_cast<sockaddr*>(&client), length) != 0)
      return;
    SSL* ssl = SSL_new(context_);
    BIO* bio = BIO_new_dgram(fd_, BIO_NOCLOSE);
    BIO_ctrl(bio, BIO_CTRL_DGRAM_SET_CONNECTED, 0, &client);
    SSL_set_bio(ssl, bio, bio);
    if (SSL_accept(ssl) == 1) closed_ = SSL_shutdown(ssl) >= 0;
    SSL_free(ssl);
  }

  SSL_CTX* context_ = nullptr;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  bool closed_ = false;
};

// The socket side of a wrapper under test: a UDP socket on a runtime thread
// that carries the wrapper's datagrams to a server, and records what the
// wrapper tells it.
class Channel : public CDTLSInterface {
 public:
  explicit Channel(QvThread* thread) : thread_(thread) {}
  ~Channel() {
    thread_->Invoke([&] {
      wrapper_.reset();
      socket_.reset();
    });
  }

  // Makes the wrapper and enables it; pdu_first (when given) is sent at once
  // after, and what SendPDU answered is returned through *pdu_result.
  bool Enable(const std::string& fingerprint, uint16_t port, const std::string& pdu_first = "",
              int* pdu_result = nullptr) {
    bool enabled = false;
    thread_->Invoke([&] {
      server_ = QvSocketAddress("127.0.0.1", port);
      socket_ = QvAsyncUdpSocket::Create(thread_, QvSocketAddress("127.0.0.1", 0), 0, 0);
      socket_->SetOnReadPacket([this](QvAsyncPacketSocket* s, const char* data, size_t length,
                                      const QvSocketAddress& from) {
        if (wrapper_) wrapper_->OnReceiveData(s, data, length, from);
      });
      wrapper_ = std::make_unique<CQvDTLSSRTPWrapper>(this, fingerprint);
      enabled = wrapper_->EnableDtlsSrtp();
      if (pdu_result) *pdu_result = wrapper_->SendPDU(Bytes(pdu_first), pdu_first.size());
    });
    return enabled;
  }

  int SendPDU(const std::string& pdu) {
    int result = 0;
    thread_->Invoke([&] { result = wrapper_ ? wrapper_->SendPDU(Bytes(pdu), pdu.size()) : -1; });
    return result;
  }
  int SendAudio(const std::string& packet) {
    int result = 0;
    thread_->Invoke([&] { result = wrapper_ ? wrapper_->SendAudioRTPRtcp(Bytes(packet), packet.size()) : -1; });
    return result;
  }
  // A datagram as if the socket had received it.
  void Inject(const std::string& datagram) {
    thread_->Invoke([&] {
      if (wrapper_) wrapper_->OnReceiveData(socket_.get(), datagram.data(), datagram.size(), server_);
    });
  }
  int Bypass(const std::string& datagram) {
    int result = 0;
    thread_->Invoke([&] {
      result = wrapper_->helper()->SendPacket(Bytes(datagram), datagram.size(), CDtlsSrtpHelper::kBypass);
    });
    return result;
  }

  bool WaitConnected() {
    return state_.WaitUntil([&] { return connected_ || !failures_.empty(); }) && connected();
  }
  bool WaitFailed() {
    return state_.WaitUntil([&] { return !failures_.empty(); });
  }
  bool WaitReceived(size_t n) {
    return state_.WaitUntil([&] { return received_.size() >= n; });
  }
  std::vector<std::string> received() {
    return state_.Read([&] { return received_; });
  }
  std::vector<std::string> sent() {
    return state_.Read([&] { return sent_; });
  }
  std::vector<QvDtlsFailure> failures() {
    return state_.Read([&] { return failures_; });
  }
  bool connected() {
    return state_.Read([&] { return connected_; });
  }

  // CDTLSInterface, on the thread.
  void OnDTLSReceiveData(QvByteBuffer& buffer) override {
    state_.Update([&] { received_.emplace_back(buffer.Data(), buffer.Length()); });
  }
  int SendDTLSData(const char* data, int length) override {
    state_.Update([&] { sent_.emplace_back(data, static_cast<size_t>(length)); });
    return socket_->SendTo(data, static_cast<size_t>(length), server_);
  }
  void OnDTLSConnect() override {
    state_.Update([&] { connected_ = true; });
  }
  void OnDTLSFailed(QvDtlsFailure reason) override {
    state_.Update([&] { failures_.push_back(reason); });
  }

 private:
  QvThread* thread_;
  std::unique_ptr<QvAsyncUdpSocket> socket_;       // thread only
  std::unique_ptr<CQvDTLSSRTPWrapper> wrapper_;    // thread only
  QvSocketAddress server_;
  qvtest::QvWaitable state_;  // guards what follows
  bool connected_ = false;
  std::vector<std::string> received_, sent_;
  std::vector<QvDtlsFailure> failures_;
};

// The Python RFC 3711 peer, keyed with 60 bytes of material in the server role.
class PythonSrtp {
 public:
  bool Start(const std::string& material_hex) {
    return process_.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/srtp_rfc3711.py", "--material",
                           material_hex, "--role", "server"},
                          true);
  }
  // The packet the peer made of input, or "" when it refused ("fail ...").
  std::string Run(const std::string& operation, const std::string& input) {
    if (!process_.WriteInput(operation + " " + Hex(input) + "\n")) return "";
    const std::string answer = process_.WaitForLine("");
    return answer.rfind("ok ", 0) == 0 ? Unhex(answer.substr(3)) : "";
  }

 private:
  qvtest::QvPeerProcess process_;
};

bool AllDtlsRecords(const std::vector<std::string>& datagrams) {
  for (const std::string& d : datagrams) {
    if (!qvIsDtlsPacket(Bytes(d), d.size())) return false;
  }
  return true;
}

class DtlsSrtpTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string dir = qvtest::MakeTempDir("dtls");
    server_ = MakeCertificate(dir, "media");
    stranger_ = MakeCertificate(dir, "stranger");
    ASSERT_FALSE(server_.sha256.empty());
    ASSERT_FALSE(server_.sha1.empty());
  }
  void SetUp() override { ASSERT_TRUE(thread_.Start()); }

  static Certificate server_, stranger_;
  QvThread thread_{"dtls-test"};
};
Certificate DtlsSrtpTest::server_, DtlsSrtpTest::stranger_;

TEST(PythonSrtpPeer, MatchesTheRfcTestVectors) {
  const qvtest::ToolResult result =
      qvtest::RunTool(std::string(qvtest::kPython) + " " QV_SOURCE_DIR "/testing/peers/srtp_rfc3711.py --selftest");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "selftest ok\n");
}

TEST_F(DtlsSrtpTest, HandshakeKeysMessagesAndMediaAgainstStandardPeers) {
  DtlsServer server;
  ASSERT_TRUE(server.Start(server_));
  Channel channel(&thread_);
  int early = 0;
  // Two blanks between name and digest: the empty piece is dropped.
  ASSERT_TRUE(channel.Enable("sha-256  " + server_.sha256, server.port, "too early\n", &early));
  EXPECT_EQ(early, -1);
  ASSERT_TRUE(channel.WaitConnected());
  const std::string material = server.KeyingMaterial();
  ASSERT_EQ(material.size(), 120u) << material;

  // Media-server messages both ways as DTLS application data.
  const std::string pdu = "message to the media server\n";
  EXPECT_EQ(channel.SendPDU(pdu), static_cast<int>(pdu.size()));
  EXPECT_EQ(server.process.WaitForLine("message to the media "), "server");
  ASSERT_TRUE(server.process.WriteInput("line typed to the server\n"));
  ASSERT_TRUE(channel.WaitReceived(1));
  EXPECT_EQ(channel.received()[0], "line typed to the server\n");

  // SRTP with keys from s_server's material: the Python peer in the server
  // role reads our packets, and we read its.
  PythonSrtp peer;
  ASSERT_TRUE(peer.Start(material));
  std::mt19937 random(3711);
  uint16_t sequence = 1000;
  for (size_t length : {160u, 1200u}) {
    for (bool rtcp : {false, true}) {
      SCOPED_TRACE(std::to_string(length) + (rtcp ? " RTCP" : " RTP"));
      const std::string packet = MediaPacket(length, sequence++, rtcp, random);
      const size_t before = channel.sent().size();
      EXPECT_EQ(channel.SendAudio(packet), 0);
      ASSERT_EQ(channel.sent().size(), before + 1);
      const std::string wire = channel.sent().back();
      EXPECT_NE(wire.substr(12, 32), packet.substr(12, 32));  // encrypted
      EXPECT_EQ(peer.Run(rtcp ? "unprotect_rtcp" : "unprotect_rtp", wire), packet);

      const std::string theirs = MediaPacket(length, sequence++, rtcp, random);
      const size_t received = channel.received().size();
      channel.Inject(peer.Run(rtcp ? "protect_rtcp" : "protect_rtp", theirs));
      ASSERT_TRUE(channel.WaitReceived(received + 1));
      EXPECT_EQ(channel.received().back(), theirs);
    }
  }

  // Refused: a replayed packet, a tampered one, and media-server RTP data in
  // clear (type 10 and type 8 with flag 0x40, which would pass unprotected).
  const std::string protected_packet = peer.Run("protect_rtp", MediaPacket(160, sequence++, false, random));
  channel.Inject(protected_packet);
  const size_t received = channel.received().size();
  std::string tampered = peer.Run("protect_rtp", MediaPacket(160, sequence++, false, random));
  tampered[40] ^= 1;
  std::string clear_audio = Unhex("000a0001000000004000") + std::string(20, 'a');
  std::string clear_video = Unhex("00080001000000004100") + std::string(20, 'v');
  for (const std::string& refused : {protected_packet, tampered, clear_audio, clear_video}) channel.Inject(refused);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(channel.received().size(), received);

  // Bypass sends go out only as RTP version 2 (or media-server RTP data).
  EXPECT_EQ(channel.Bypass("plain text, not RTP"), -1);
  EXPECT_EQ(channel.Bypass(MediaPacket(40, 1, false, random)), 0);

  // 51 replay failures in a row: the socket hears the channel needs new keys.
  EXPECT_TRUE(channel.failures().empty());
  for (int i = 0; i < CQnSrtpSession::kReplayFailureLimit + 1; ++i) channel.Inject(protected_packet);
  ASSERT_TRUE(channel.WaitFailed());
  EXPECT_EQ(channel.failures(), std::vector<QvDtlsFailure>{QvDtlsFailure::kReplay});
  // After the report nothing more goes out or comes in.
  EXPECT_EQ(channel.SendPDU("after\n"), -1);
  channel.Inject(peer.Run("protect_rtp", MediaPacket(160, sequence++, false, random)));
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(channel.received().size(), received);
}

TEST_F(DtlsSrtpTest, Sha1FingerprintAndTheCookieExchange) {
  DtlsServer server;
  ASSERT_TRUE(server.Start(server_, true, true));
  Channel channel(&thread_);
  ASSERT_TRUE(channel.Enable("sha-1 " + server_.sha1, server.port));
  ASSERT_TRUE(channel.WaitConnected());
  EXPECT_EQ(server.KeyingMaterial().size(), 120u);
}

// s_server sends what one read of its input gives as one record of
// application data: each message goes in alone, once the one before has
// arrived. A message may fill a record (16,384 bytes); each arrives as one
// message, whole, in the order sent.
TEST_F(DtlsSrtpTest, MessagesUpToAWholeRecordArriveWholeAndInOrder) {
  DtlsServer server;
  ASSERT_TRUE(server.Start(server_));
  Channel channel(&thread_);
  ASSERT_TRUE(channel.Enable("sha-256 " + server_.sha256, server.port));
  ASSERT_TRUE(channel.WaitConnected());
  ASSERT_EQ(server.KeyingMaterial().size(), 120u);
  std::vector<std::string> typed;
  for (size_t size : {100u, 3000u, 9000u, 16000u, 16384u, 7u}) {
    // Starts with "m": s_server takes some first letters as its own commands.
    std::string message = "m" + std::to_string(size) + ":";
    for (size_t i = 0; message.size() < size; ++i) message += static_cast<char>('a' + i % 26);
    typed.push_back(message);
    ASSERT_TRUE(server.process.WriteInput(message));
    if (!channel.WaitReceived(typed.size())) break;
  }
  std::this_thread::sleep_for(milliseconds(100));  // nothing more follows
  const std::vector<std::string> received = channel.received();
  ASSERT_EQ(received.size(), typed.size());
  for (size_t i = 0; i < typed.size(); ++i) {
    EXPECT_EQ(received[i].size(), typed[i].size()) << i;
    EXPECT_TRUE(received[i] == typed[i]) << i;
  }
}

// What an audio socket tells its transport: joins, and "ended" for anything else.
class AudioSocketEvents : public IKoAudioSocketSink {
 public:
  void OnJoinSuccess(CKoAudioSocket*, uint32_t) override {
    state_.Update([&] { joined_ = true; });
  }
  void OnJoinFailed(CKoAudioSocket*, int) override { End(); }
  void OnDisconnect(CKoAudioSocket*, int) override { End(); }
  void OnTimeout(CKoAudioSocket*, int) override { End(); }
  void OnReceiveData(CKoAudioSocket*, QvByteBuffer&) override {}
  // True once joined, false when the connection ended or the time ran out first.
  bool WaitJoined() {
    return state_.WaitUntil([&] { return joined_ || ended_; }) && state_.Read([&] { return joined_ && !ended_; });
  }

 private:
  void End() {
    state_.Update([&] { ended_ = true; });
  }
  qvtest::QvWaitable state_;
  bool joined_ = false, ended_ = false;
};

// The audio UDP connection over DTLS-SRTP, joined through s_server (the join
// response typed into it comes as application data): a packet whose index
// the send session protected before is refused. It is counted as dropped and
// the send answers 0, as every refused send does.
TEST_F(DtlsSrtpTest, AnAudioPacketThatCannotBeProtectedIsADroppedSend) {
  DtlsServer server;
  ASSERT_TRUE(server.Start(server_));
  CQvTransportParam param;
  param.m_strUrl = "127.0.0.1";
  param.m_nUdpPort = server.port;
  param.m_strFingerprint = "sha-256 " + server_.sha256;
  param.m_nConfId = 4321;
  param.m_strRosterId = "r-17";
  AudioSocketEvents events;
  std::unique_ptr<CKoAudioUdpSocket> socket;
  // The socket lives and ends on the thread, whatever the test's end.
  struct EndOnThread {
    QvThread& thread;
    std::unique_ptr<CKoAudioUdpSocket>& socket;
    ~EndOnThread() {
      thread.Invoke([&] { socket.reset(); });
    }
  } end_on_thread{thread_, socket};
  thread_.Invoke([&] {
    socket = std::make_unique<CKoAudioUdpSocket>(&events, &param);
    socket->Connect();
  });
  ASSERT_EQ(server.KeyingMaterial().size(), 120u);
  // Join response: result 0, version 14, conference 4321, "r-17", no second
  // text, UDP, sequence 7, no public address.
  ASSERT_TRUE(server.process.WriteInput(Unhex("00040000000e000010e10004722d3137000000010000000700" "00")));
  ASSERT_TRUE(events.WaitJoined());

  std::mt19937 random(11);
  const std::string packet = MediaPacket(160, 9, false, random);
  int first = 0, again = 0;
  uint32_t sent = 0, dropped = 0;
  thread_.Invoke([&] {
    first = socket->SendData(packet.data(), static_cast<int>(packet.size()));
    again = socket->SendData(packet.data(), static_cast<int>(packet.size()));
    sent = socket->sent();
    dropped = socket->dropped();
  });
  EXPECT_EQ(first, 160);
  EXPECT_EQ(again, 0);
  EXPECT_EQ(sent, 1u);
  EXPECT_EQ(dropped, 1u);
}

TEST_F(DtlsSrtpTest, TheServersCloseIsReported) {
  // s_server drops a DTLS 1.2 connection without a close alert; OpenSSL's
  // own server, run here, closes it in order.
  ClosingDtlsServer server;
  ASSERT_TRUE(server.Start(server_));
  Channel channel(&thread_);
  ASSERT_TRUE(channel.Enable("sha-256 " + server_.sha256, server.port()));
  ASSERT_TRUE(channel.WaitConnected());
  ASSERT_TRUE(channel.WaitFailed());
  EXPECT_EQ(channel.failures(), std::vector<QvDtlsFailure>{QvDtlsFailure::kClosed});
  EXPECT_EQ(channel.SendPDU("after the close\n"), -1);
  EXPECT_TRUE(server.Closed());
}

TEST_F(DtlsSrtpTest, ALostFirstFlightIsSentAgain) {
  DtlsServer server;
  ASSERT_TRUE(server.Start(server_));
  qvtest::QvPeerProcess relay;
  ASSERT_TRUE(relay.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/udp_drop_relay.py", "--to",
                           std::to_string(server.port), "--drop", "1"}));
  const uint16_t port = static_cast<uint16_t>(std::stoi(relay.WaitForLine("PORT ")));
  Channel channel(&thread_);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(channel.Enable("sha-256 " + server_.sha256, port));
  ASSERT_TRUE(channel.WaitConnected());
  EXPECT_EQ(relay.WaitForLine("DROPPED "), "1");
  // The first retransmission comes after 50 ms, not after OpenSSL's default second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(900));
}

TEST_F(DtlsSrtpTest, FailuresAreReportedAndNothingGoesOutInClear) {
  struct Case {
    const char* name;
    std::string fingerprint;
    bool srtp;
    bool enabled;
    QvDtlsFailure failure;
  };
  const Case cases[] = {
      {"wrong fingerprint", "sha-256 " + stranger_.sha256, true, true, QvDtlsFailure::kHandshake},
      {"right digest, other algorithm", "sha-512 " + server_.sha256, true, false, QvDtlsFailure::kHandshake},
      {"right digest, other algorithm of its length", "sha-1 " + server_.sha256.substr(0, 59), true, true,
       QvDtlsFailure::kHandshake},
      {"server without use_srtp", "sha-256 " + server_.sha256, false, true, QvDtlsFailure::kNoSrtpProfile},
      {"algorithm alone", "sha-256", true, false, QvDtlsFailure::kHandshake},
      {"unknown algorithm", "md5 " + server_.sha1.substr(0, 47), true, false, QvDtlsFailure::kHandshake},
      {"digest not hex", "sha-1 " + std::string(59, 'Z'), true, false, QvDtlsFailure::kHandshake},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DtlsServer server;
    ASSERT_TRUE(server.Start(server_, c.srtp));
    Channel channel(&thread_);
    ASSERT_EQ(channel.Enable(c.fingerprint, server.port), c.enabled);
    if (c.enabled) {
      ASSERT_TRUE(channel.WaitFailed());
      EXPECT_EQ(channel.failures(), std::vector<QvDtlsFailure>{c.failure});
    } else {
      EXPECT_TRUE(channel.sent().empty());
    }
    EXPECT_FALSE(channel.connected());
    EXPECT_EQ(channel.SendPDU("secret\n"), -1);
    EXPECT_LE(channel.SendAudio(MediaPacket(160, 1, false, random)), 0);
    EXPECT_TRUE(AllDtlsRecords(channel.sent()));
  }
}

TEST(DtlsSrtpKeys, TheClientSplitOfTheKeyingMaterial) {
  unsigned char material[kDtlsSrtpKeyingMaterial];
  for (size_t i = 0; i < sizeof material; ++i) material[i] = static_cast<unsigned char>(i);
  unsigned char send[CQnSrtpSession::kKeyLength], receive[CQnSrtpSession::kKeyLength];
  SplitDtlsSrtpKeyingMaterial(material, send, receive);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(send[i], i);
    EXPECT_EQ(receive[i], 16 + i);
  }
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(send[16 + i], 32 + i);
    EXPECT_EQ(receive[16 + i], 46 + i);
  }
}

// A sending and a receiving session on the same key.
class SrtpSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < CQnSrtpSession::kKeyLength; ++i) key_[i] = static_cast<unsigned char>(0xA0 + i);
    ASSERT_TRUE(send_.SetSend(CQnSrtpSession::kAesCm128HmacSha1_80, key_, sizeof key_));
    ASSERT_TRUE(receive_.SetRecv(CQnSrtpSession::kAesCm128HmacSha1_80, key_, sizeof key_));
    receive_.SetReplayRunHandler([this] { ++replay_reports_; });
  }
  // The packet with that sequence number, protected.
  std::string Protected(uint16_t sequence) {
    std::mt19937 random(sequence);
    std::string packet = MediaPacket(100, sequence, false, random);
    packet.resize(200);
    int length = 0;
    if (!send_.ProtectRtp(packet.data(), 100, 200, &length)) return "";
    packet.resize(static_cast<size_t>(length));
    return packet;
  }
  bool Unprotect(std::string packet) {
    int length = 0;
    return receive_.UnprotectRtp(packet.data(), static_cast<int>(packet.size()), &length);
  }

  unsigned char key_[CQnSrtpSession::kKeyLength];
  CQnSrtpSession send_, receive_;
  int replay_reports_ = 0;
};

TEST_F(SrtpSessionTest, KeysAndCapacities) {
  CQnSrtpSession session;
  char packet[200] = {'\x80'};
  int length = 0;
  EXPECT_FALSE(session.ProtectRtp(packet, 100, 200, &length));  // not keyed
  EXPECT_FALSE(session.UnprotectRtcp(packet, 100, &length));
  EXPECT_FALSE(session.SetSend(CQnSrtpSession::kAesCm128HmacSha1_80, key_, 29));
  EXPECT_FALSE(session.SetSend(CQnSrtpSession::kAesCm128HmacSha1_80, key_, 31));
  EXPECT_FALSE(session.SetSend(CQnSrtpSession::kAesCm128HmacSha1_80, nullptr, 30));
  EXPECT_FALSE(session.SetSend("AES_CM_256_HMAC_SHA1_80", key_, 30));
  ASSERT_TRUE(session.SetSend(CQnSrtpSession::kAesCm128HmacSha1_32, key_, 30));
  EXPECT_EQ(session.rtp_auth_tag_len(), 4);
  EXPECT_EQ(session.rtcp_auth_tag_len(), 10);
  ASSERT_TRUE(session.SetSend(CQnSrtpSession::kAesCm128HmacSha1_80, key_, 30));
  EXPECT_EQ(session.rtp_auth_tag_len(), 10);
  packet[1] = 0;
  EXPECT_FALSE(session.ProtectRtp(packet, 100, 109, &length));
  EXPECT_TRUE(session.ProtectRtp(packet, 100, 110, &length));
  EXPECT_EQ(length, 110);
  char report[200] = {'\x80', '\xC8', 0, 24};
  EXPECT_FALSE(session.ProtectRtcp(report, 100, 113, &length));
  EXPECT_TRUE(session.ProtectRtcp(report, 100, 114, &length));
  EXPECT_EQ(length, 114);
}

TEST_F(SrtpSessionTest, KeysNeverReachTheLog) {
  const std::string key_hex = Hex(std::string(reinterpret_cast<char*>(key_), sizeof key_));
  int seen = 0;
  for (const std::string& line : qvtest::SplitLines(qvtest::ReadAppLog())) {
    EXPECT_EQ(line.find(key_hex.substr(0, 16)), std::string::npos) << line;
    if (line.find("SetSend AES_CM_128_HMAC_SHA1_80") != std::string::npos ||
        line.find("SetRecv  AES_CM_128_HMAC_SHA1_80") != std::string::npos)
      ++seen;
  }
  EXPECT_GE(seen, 2);
}

TEST_F(SrtpSessionTest, AnIndexIsNeverProtectedTwice) {
  const std::string first = Protected(7);
  ASSERT_FALSE(first.empty());
  // However often the same packet comes again, it is refused: no session is
  // re-created from the same key, so no key stream is used twice.
  for (int i = 0; i < 2 * CQnSrtpSession::kReplayFailureLimit; ++i) ASSERT_EQ(Protected(7), "") << i;
  EXPECT_FALSE(Protected(8).empty());
  EXPECT_TRUE(Unprotect(first));
}

TEST_F(SrtpSessionTest, ARunOfReplayFailuresIsReportedAndNothingIsRecreated) {
  const std::string packet = Protected(20);
  ASSERT_TRUE(Unprotect(packet));
  for (int i = 0; i < CQnSrtpSession::kReplayFailureLimit; ++i) EXPECT_FALSE(Unprotect(packet));
  EXPECT_EQ(replay_reports_, 0);
  EXPECT_EQ(receive_.probation_count(), CQnSrtpSession::kReplayFailureLimit);
  EXPECT_FALSE(Unprotect(packet));  // the 51st
  EXPECT_EQ(replay_reports_, 1);
  EXPECT_EQ(receive_.probation_count(), 0);
  // The replay window survived: the packet is still refused.
  EXPECT_FALSE(Unprotect(packet));
  EXPECT_EQ(replay_reports_, 1);
}

TEST_F(SrtpSessionTest, TenGoodPacketsForgiveAReplayFailure) {
  const std::string packet = Protected(1);
  ASSERT_TRUE(Unprotect(packet));
  EXPECT_FALSE(Unprotect(packet));
  EXPECT_EQ(receive_.probation_count(), 1);
  for (uint16_t sequence = 2; sequence < 11; ++sequence) ASSERT_TRUE(Unprotect(Protected(sequence)));
  EXPECT_EQ(receive_.probation_count(), 1);  // nine
  ASSERT_TRUE(Unprotect(Protected(11)));
  EXPECT_EQ(receive_.probation_count(), 0);  // the tenth
}

// Records what the helper hands its owner.
class FakeOwner : public IDtlsSrtpHelperOwner {
 public:
  void SendData(const char* data, size_t length) override { sent.emplace_back(data, length); }
  void OnReceiveData(QvByteBuffer& buffer) override { clear.emplace_back(buffer.Data(), buffer.Length()); }
  void OnReceivePDU(QvByteBuffer& buffer) override { pdus.emplace_back(buffer.Data(), buffer.Length()); }
  void OnReceiveRTP(QvByteBuffer& buffer) override { rtp.emplace_back(buffer.Data(), buffer.Length()); }
  void OnHandshakeComplete() override { ++completed; }
  void OnDtlsClosed(bool, int) override { ++closed; }
  std::vector<std::string> sent, clear, pdus, rtp;
  int completed = 0, closed = 0;
};

TEST(DtlsSrtpHelperTest, ClassifiesDatagrams) {
  const std::string dtls13 = std::string(1, '\x16') + std::string(12, '\0');
  EXPECT_TRUE(qvIsDtlsPacket(Bytes(dtls13), 13));
  EXPECT_FALSE(qvIsDtlsPacket(Bytes(dtls13), 12));
  EXPECT_FALSE(qvIsDtlsPacket(Bytes("\x13" + dtls13.substr(1)), 13));
  EXPECT_FALSE(qvIsDtlsPacket(Bytes("\x40" + dtls13.substr(1)), 13));
  std::mt19937 random(1);
  const std::string rtp = MediaPacket(12, 1, false, random), rtcp = MediaPacket(12, 1, true, random);
  EXPECT_TRUE(qvIsRtpPacket(Bytes(rtp), 12));
  EXPECT_FALSE(qvIsRtpPacket(Bytes(rtp), 11));
  EXPECT_TRUE(qvIsRtcpPacket(Bytes(rtcp), 12));
  EXPECT_FALSE(qvIsRtpPacket(Bytes(rtcp), 12));
  EXPECT_TRUE(qvIsRtpRtcpPacket(Bytes(rtcp), 12));
  EXPECT_TRUE(qvIsPDURtpData(Bytes(std::string("\x00\x0a\x00", 3)), 3));
  EXPECT_TRUE(qvIsPDURtpData(Bytes(std::string("\x00\x08\x00", 3)), 3));
  EXPECT_FALSE(qvIsPDURtpData(Bytes(std::string("\x00\x09\x00", 3)), 3));
  EXPECT_FALSE(qvIsPDURtpData(Bytes(std::string("\x00\x0a", 2)), 2));
}

TEST(DtlsSrtpHelperTest, AHelperGivenAFingerprintNeverPassesDatagramsInClear) {
  QvThread thread("helper");
  ASSERT_TRUE(thread.Start());
  thread.Invoke([] {
    std::mt19937 random(2);
    const std::string rtp = MediaPacket(40, 1, false, random);
    QvByteBuffer datagram(rtp.data(), rtp.size(), true);

    // No fingerprint applied yet: datagrams pass through unchanged.
    FakeOwner plain_owner;
    CDtlsSrtpHelper plain(&plain_owner);
    plain.OnReadPacket(datagram);
    EXPECT_EQ(plain_owner.clear.size(), 1u);

    // An empty algorithm closes the helper instead of switching DTLS off.
    FakeOwner owner;
    CDtlsSrtpHelper helper(&owner);
    helper.Init("sha-256", "AB");  // a digest too short for its algorithm
    EXPECT_EQ(helper.dtls_state(), CDtlsSrtpHelper::kClosed);
    EXPECT_FALSE(helper.SetRemoteFingerprint("", nullptr, 0));
    EXPECT_EQ(helper.dtls_state(), CDtlsSrtpHelper::kClosed);
    EXPECT_FALSE(helper.MaybeStartDtls());
    EXPECT_EQ(helper.SendPacket(Bytes(rtp), rtp.size(), 0), -1);
    helper.OnReadPacket(datagram);
    EXPECT_TRUE(owner.clear.empty());
    EXPECT_TRUE(owner.sent.empty());

    FakeOwner fresh_owner;
    CDtlsSrtpHelper fresh(&fresh_owner);
    fresh.SetSrtpCryptoSuites({QvDtlsClient::kSrtpAes128CmSha1_80});
    EXPECT_FALSE(fresh.SetRemoteFingerprint("", nullptr, 0));
    EXPECT_EQ(fresh.dtls_state(), CDtlsSrtpHelper::kClosed);
    fresh.OnReadPacket(datagram);
    EXPECT_TRUE(fresh_owner.clear.empty());
  });
}

TEST(DtlsSrtpHelperTest, StartedHelperTakesOnlyWholeDtlsRecords) {
  QvThread thread("helper");
  ASSERT_TRUE(thread.Start());
  thread.Invoke([] {
    FakeOwner owner;
    CDtlsSrtpHelper helper(&owner);
    EXPECT_FALSE(CDtlsSrtpHelper::ParseFingerprint("sha-1", "AB:CD:", nullptr));
    helper.Init("sha-1", "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33");
    ASSERT_EQ(helper.dtls_state(), CDtlsSrtpHelper::kAccepted);
    ASSERT_TRUE(helper.MaybeStartDtls());
    EXPECT_EQ(helper.dtls_state(), CDtlsSrtpHelper::kStarted);
    EXPECT_FALSE(helper.MaybeStartDtls());  // not twice
    ASSERT_EQ(owner.sent.size(), 1u);       // the client hello
    EXPECT_TRUE(qvIsDtlsPacket(Bytes(owner.sent[0]), owner.sent[0].size()));

    std::mt19937 random(3);
    const std::string rtp = MediaPacket(40, 1, false, random);
    QvByteBuffer rtp_datagram(rtp.data(), rtp.size(), true);
    helper.OnReadPacket(rtp_datagram);
    EXPECT_TRUE(owner.rtp.empty());
    EXPECT_EQ(helper.SendPacket(Bytes(rtp), rtp.size(), 0), -1);
    EXPECT_EQ(helper.SendPacket(Bytes(rtp), rtp.size(), CDtlsSrtpHelper::kBypass), -1);

    // A record: content type 23, version, epoch and sequence, length 2, body.
    const std::string record = Unhex("17fefd0000000000000000" "0002" "abcd");
    EXPECT_FALSE(helper.HandleDtlsPacket((record + record.substr(0, 10)).data(), record.size() + 10));
    EXPECT_FALSE(helper.HandleDtlsPacket(record.data(), record.size() - 1));
    EXPECT_TRUE(helper.HandleDtlsPacket((record + record).data(), 2 * record.size()));
  });
}

}  // namespace
