// test-label: peer
// test-timeout: 300
// The audio session transport driven as the core drives it: through
// QvCreateTransport with session type 1, a conference record and the sink on
// the transport's callback thread, against the Python media server (UDP, TLS
// over TCP, web socket in TLS), with the media clock sped up so that the
// rules of seconds run in fractions of one.
#include "transport/session/CKoAudioTransport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/TestTime.h"
#include "testing/transport/MediaServerPeer.h"
#include "testing/transport/QvNetTestSupport.h"
#include "testing/transport/RecordingSessionSink.h"
#include "transport/api/IQvTransport.h"
#include "transport/api/QvTransportRecords.h"
#include "transport/media/CKoAudioWebSocket.h"
#include "transport/media/CQvAudioCommandPdu.h"
#include "transport/media/QvMediaClock.h"
#include "transport/session/CQvTransportManager.h"
#include "transport/session/QvByteBuffer.h"

using namespace std::chrono_literals;

namespace {

// The session events and "rtp <sequence>", "rtcp", "command <sequence>
// <type>", "quality".
class AudioSink : public qvtest::RecordingSessionSink {
 public:
  void OnReceiveRtpData(IQvByteBuffer* buffer) override {
    Push("rtp " + std::to_string(GetRtpSeqNum(Bytes(buffer)->Data(), buffer->Length())));
  }
  void OnReceiveRtcpData(IQvByteBuffer*) override { Push("rtcp"); }
  void OnReceiveCommandData(IQvByteBuffer* buffer) override {
    uint32_t sequence = 0;
    uint16_t type = 0;
    CQvAudioCommandPdu::PeekSequence(*Bytes(buffer), &sequence);
    CQvAudioCommandPdu::PeekCommandType(*Bytes(buffer), &type);
    Push("command " + std::to_string(sequence) + " " + std::to_string(type));
  }
  void OnReceiveQualityData(IQvByteBuffer*) override { Push("quality"); }

 private:
  static const QvByteBuffer* Bytes(IQvByteBuffer* buffer) { return static_cast<QvByteBuffer*>(buffer); }
};

// The caller's filter: the audio session asks nothing of it.
class PassFilter : public IFilter {
 public:
  int Filter(IQvByteBuffer*, uint32_t, int8_t&, uint32_t) override { return 0; }
  void OnAdjustment(uint16_t, uint32_t, uint32_t, float, uint32_t, uint32_t) override {}
  int QueryRequire(uint8_t, void*) override { return 0; }
  uint8_t GetDropFlag(int8_t) override { return 0; }
  uint8_t GetSessionType() override { return QV_SESSION_AUDIO; }
};

constexpr char kConfId[] = "4321";
constexpr char kRosterId[] = "r-17";

std::unique_ptr<QV_TPCONFERENCECONFIG> Conference(const std::string& address, int udp, int tcp,
                                                  const std::string& ws_url = {}) {
  auto record = std::make_unique<QV_TPCONFERENCECONFIG>();
  QvSetRecordText(record->wszUrl, address);
  QvSetRecordText(record->wszWsUrl, ws_url);
  QvSetRecordText(record->wszAuthorization, "Bearer t0k");
  QvSetRecordText(record->wszRosterId, kRosterId);
  QvSetRecordText(record->wszConfId, kConfId);
  record->nUdpPort = static_cast<uint32_t>(udp);
  record->nTcpPort = static_cast<uint32_t>(tcp);
  return record;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// An RTP packet of SSRC 0x1234, size bytes long.
std::string Rtp(uint16_t sequence, size_t size = 32) {
  std::string packet(size, '\0');
  packet[0] = static_cast<char>(0x80);
  packet[2] = static_cast<char>(sequence >> 8);
  packet[3] = static_cast<char>(sequence & 0xFF);
  packet[10] = 0x12;
  packet[11] = 0x34;
  return packet;
}

class AudioTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certs_ = new qvtest::TestCertificates;
    ASSERT_TRUE(qvtest::MakeTestCertificates(qvtest::MakeTempDir("audio-certs"), "/O=Test CA/CN=Test CA",
                                             "/O=Media/CN=localhost", certs_));
  }
  static void TearDownTestSuite() { delete certs_; }

  void SetUp() override {
    SetIgnoreBadCert(true);
    QvMediaClock::SetSpeed(10);
    ASSERT_TRUE(server_.Start(*certs_));
    transport_ = QvCreateTransport(&sink_, QV_SESSION_AUDIO);
    ASSERT_NE(transport_, nullptr);
  }
  void TearDown() override {
    if (transport_) {
      transport_->LeaveSession();
      EXPECT_EQ(QvDestroyTransport(transport_), 1);
    }
    QvMediaClock::SetSpeed(1);
    SetIgnoreBadCert(false);
  }

  static void SetIgnoreBadCert(bool ignore) {
    QvCertConfig config;
    config.ignoreBadCert = ignore;
    CQvTransportManager::SetCertConfig(config);
  }
  // Joins over the media web socket to testing/peers/ws_raw_server.py, whose
  // answer to path must end the connection before any frame is sent.
  void ExpectNoJoinAfterTheAnswer(const char* path) {
    qvtest::QvPeerProcess raw;
    ASSERT_TRUE(raw.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/ws_raw_server.py"}));
    const std::string port = raw.WaitForLine("PORT ");
    const auto record = Conference("127.0.0.1", 0, 0, "ws://127.0.0.1:" + port + path);
    ASSERT_TRUE(Join(*record));
    raw.WaitForLine("EOF");
    const std::vector<std::string>& lines = raw.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "EOF"), lines.end()) << "the connection stayed";
    for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("FRAME ")) << line;
  }
  // The server has applied the test's controls before the first join reaches it.
  bool Join(const QV_TPCONFERENCECONFIG& record, LPQV_TPNETWORKPROXY proxy = nullptr) {
    server_.Sync();
    return transport_->JoinSession(const_cast<LPQV_TPCONFERENCECONFIG>(&record), proxy, &filter_);
  }
  std::unique_ptr<QV_TPCONFERENCECONFIG> Both(const std::string& ws_url = {}) {
    return Conference("127.0.0.1", server_.udp(), server_.tcp(), ws_url);
  }
  // Leaves, and sets the sink again for the next join (leaving clears it).
  void Leave() {
    transport_->LeaveSession();
    ASSERT_EQ(QvCreateTransport(&sink_, QV_SESSION_AUDIO), transport_);
  }
  void SendCommand(uint16_t type, uint32_t value) {
    CQvAudioCommandPdu command;
    command.m_nCommandType = type;
    command.m_nValue = value;
    QvByteBuffer buffer(64);
    command.StreamTo(buffer);
    transport_->SendCommandData(&buffer);
  }
  void SendRtp(uint16_t sequence, size_t size = 32) {
    const std::string bytes = Rtp(sequence, size);
    QvByteBuffer packet(bytes.data(), bytes.size());
    transport_->SendRtpData(&packet);
  }
  // Nothing reaches the sink for a while.
  void ExpectQuiet(std::chrono::milliseconds wait = 300ms) { EXPECT_EQ(sink_.Next(wait), ""); }

  static qvtest::TestCertificates* certs_;
  qvtest::MediaServerPeer server_;
  AudioSink sink_;
  PassFilter filter_;
  IQvTransport* transport_ = nullptr;
};

qvtest::TestCertificates* AudioTransportTest::certs_ = nullptr;

}  // namespace

TEST(AudioRtpFields, SequenceSsrcAndTimeoutNames) {
  const std::string packet = Rtp(0xBEEF);
  EXPECT_EQ(GetRtpSeqNum(packet.data(), packet.size()), 0xBEEF);
  EXPECT_EQ(GetRtpSSRC(packet.data(), packet.size()), 0x1234u);
  EXPECT_EQ(GetRtpSeqNum(packet.data(), 11), 0);
  EXPECT_EQ(GetRtpSSRC(packet.data(), 11), 0u);
  EXPECT_STREQ(GetTimeoutReason(41), "ERROR_TIMEOUT_RESOLVING");
  EXPECT_STREQ(GetTimeoutReason(45), "ERROR_TIMEOUT_KEEPALIVE");
  EXPECT_STREQ(GetTimeoutReason(46), "Uknown");
}

// UDP raced against TLS: both join; one join sequence for both gives one
// confirmation, and the TLS backup goes at the first check after 5 s joined.
TEST_F(AudioTransportTest, UdpRacedAgainstTlsKeepsUdpWhenItIsGood) {
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  EXPECT_GE(server_.WaitCount("JOIN udp conf=4321 roster=r-17 type=9 auth=Bearer t0k", 1), 1);
  EXPECT_GE(server_.WaitCount("JOIN tcp conf=4321 roster=r-17 type=10 auth=Bearer t0k", 1), 1);
  ExpectQuiet();
  // Keep-alives go out once a (test) second on both.
  EXPECT_GE(server_.WaitCount("KEEPALIVE udp", 3), 3);
  EXPECT_GE(server_.WaitCount("KEEPALIVE tcp", 3), 3);
  // The check at 9.9 s (the first after 5 s joined) deletes the backup.
  EXPECT_EQ(server_.WaitCount("CLOSED tcp", 1, 5s), 1);
  SendRtp(11);
  EXPECT_EQ(server_.WaitCount("RTP udp seq=11", 1), 1);
  EXPECT_EQ(server_.Count("RTP tcp"), 0);
  ExpectQuiet();
}

TEST_F(AudioTransportTest, OneJoinSequenceEachGivesTwoConfirmations) {
  server_.Control("joinseq each");
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  const std::string first = sink_.Next(), second = sink_.Next();
  EXPECT_NE(first, second);
  EXPECT_TRUE(first == "join 8" || first == "join 9") << first;
  EXPECT_TRUE(second == "join 8" || second == "join 9") << second;
  ExpectQuiet();
}

// UDP never answered: the backup, joined and good, becomes the only connection.
TEST_F(AudioTransportTest, UnansweredUdpPromotesTheBackup) {
  server_.Control("answer tcp");
  // The transport's log tells when it gives UDP up.
  const auto promotions = [] { return qvtest::CountInAppLog("udp can't connect, delete udp connection"); };
  const size_t before = promotions();
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  // Joined for 5 s by the check at 9.9 s; the UDP join timed out at 9 s
  // meanwhile (no reconnecting notice: the backup was joined).
  ASSERT_TRUE(qvtest::PollUntil([&] { return promotions() > before; }, 10s, 20ms)) << "UDP was not given up";
  const int udp_joins = server_.Count("JOIN udp");
  EXPECT_GE(udp_joins, 50);
  // A stated short wait: no UDP join after it was given up.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(server_.Count("JOIN udp"), udp_joins);
  SendRtp(12);
  EXPECT_EQ(server_.WaitCount("RTP tcp seq=12", 1), 1);
  ExpectQuiet();
}

TEST_F(AudioTransportTest, WithAUrlTheBackupIsAWebSocket) {
  const auto record = Both("wss://localhost:" + std::to_string(server_.wss()) + "/media/a?token=secret");
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  EXPECT_EQ(server_.WaitForLine("WSPATH "), "/media/a?token=secret agent=Quorvel-Audio");
  EXPECT_GE(server_.WaitCount("JOIN wss conf=4321 roster=r-17 type=10", 1), 1);
  EXPECT_GE(server_.WaitCount("KEEPALIVE wss", 2), 2);
  EXPECT_EQ(server_.Count("JOIN tcp"), 0);
}

// A web socket without UDP port carries everything: media both ways,
// commands, keep-alives (Python websockets accepts only masked client frames
// of an RFC 6455 handshake).
TEST_F(AudioTransportTest, AWebSocketAloneCarriesTheSession) {
  const auto record = Conference("127.0.0.1", 0, 0, "wss://localhost:" + std::to_string(server_.wss()) + "/m");
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  SendRtp(21, 1200);
  EXPECT_EQ(server_.WaitCount("RTP wss seq=21 len=1200", 1), 1);
  server_.Control("rtp wss 5 77");
  EXPECT_EQ(sink_.Next(), "rtp 5");
  SendCommand(2, 9);
  EXPECT_EQ(server_.WaitCount("COMMAND wss seq=1 type=2 value=9", 1), 1);
  EXPECT_EQ(server_.Count("JOIN udp") + server_.Count("JOIN tcp"), 0);
}

// Certificates of the web socket are checked unless the bundle's switch says
// to ignore them: the test server's CA is not trusted here.
TEST_F(AudioTransportTest, AWebSocketRefusesAnUntrustedCertificate) {
  SetIgnoreBadCert(false);
  const auto record = Conference("127.0.0.1", 0, 0, "wss://localhost:" + std::to_string(server_.wss()) + "/m");
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.NextWithin(1500ms), "");
  EXPECT_EQ(server_.Count("JOIN wss"), 0);
}

// An answer that is no upgrade ends the connection before the join goes out:
// an Accept for another key, or a status other than 101 with the headers of
// an acceptance ("000" read as no status at all).
TEST_F(AudioTransportTest, AWebSocketNeedsTheRightAcceptValue) {
  ExpectNoJoinAfterTheAnswer("/wrong-accept");
}

TEST_F(AudioTransportTest, AWebSocketNeedsStatus101) {
  ExpectNoJoinAfterTheAnswer("/status-000");
}

// A plain media web socket goes to a loopback address only: to a name, even
// one that leads to the server, no connection is made.
TEST_F(AudioTransportTest, APlainWebSocketGoesToALoopbackAddressOnly) {
  qvtest::QvPeerProcess raw;
  ASSERT_TRUE(raw.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/ws_raw_server.py"}));
  const std::string port = raw.WaitForLine("PORT ");
  const auto refusals = [] { return qvtest::CountInAppLog("plain web socket to localhost refused"); };
  const size_t before = refusals();
  const auto record = Conference("127.0.0.1", 0, 0, "ws://localhost:" + port + "/refused");
  ASSERT_TRUE(Join(*record));
  EXPECT_TRUE(qvtest::PollUntil([&] { return refusals() > before; }, 10s, 20ms));
  transport_->LeaveSession();
  // A request of the test's own: the first connection the server saw.
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  ASSERT_EQ(connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /probe HTTP/1.1\r\nSec-WebSocket-Key: a2V5\r\n\r\n";
  EXPECT_EQ(send(probe, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  EXPECT_EQ(raw.WaitForLine("REQUEST "), "/probe 1");
  close(probe);
}
// Commands 2, 4, 5, 6 are numbered and resent until acknowledged, with
// back-off; a wrong acknowledgement changes nothing; after 20 s unanswered a
// command is dropped and the next one goes out.
TEST_F(AudioTransportTest, CommandsAreResentWithBackOffUntilAcknowledged) {
  server_.Control("ack off");
  const auto record = Conference("127.0.0.1", 0, server_.tcp());
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  const auto sent = std::chrono::steady_clock::now();
  SendCommand(2, 5);
  SendCommand(4, 70000);
  // Sent at 0, 0.1, 0.3, 0.7, 1.5, 3.1 s...: the fifth send no sooner than
  // 1.5 test seconds (a busy machine only makes it later), not after 0.4.
  ASSERT_GE(server_.WaitCount("COMMAND tcp seq=1 type=2 value=5", 5, 5s), 5);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 150ms);
  const int sends = server_.Count("COMMAND tcp seq=1 type=2 value=5");
  EXPECT_EQ(server_.Count("COMMAND tcp seq=2"), 0);
  server_.Control("send tcp 00cb00000063");  // an acknowledgement of sequence 99
  EXPECT_GT(server_.WaitCount("COMMAND tcp seq=1", sends + 1, 5s), sends);
  EXPECT_EQ(server_.Count("COMMAND tcp seq=2"), 0);
  // Dropped after 20 s; the second command goes out, then its acknowledgement ends it.
  EXPECT_GE(server_.WaitCount("COMMAND tcp seq=2 type=4 value=70000", 1, 5s), 1);
  const int first_total = server_.Count("COMMAND tcp seq=1");
  server_.Control("ack on");
  // The next send of it is the one acknowledged; then a stated wait for the
  // acknowledgement to be read.
  const int unacknowledged = server_.Count("COMMAND tcp seq=2");
  EXPECT_GT(server_.WaitCount("COMMAND tcp seq=2", unacknowledged + 1, 5s), unacknowledged);
  std::this_thread::sleep_for(400ms);
  const int second_total = server_.Count("COMMAND tcp seq=2");
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(server_.Count("COMMAND tcp seq=2"), second_total);
  EXPECT_EQ(server_.Count("COMMAND tcp seq=1"), first_total);
  // The audio flag travels in keep-alives, not as a queued command.
  SendCommand(1, 1);
  EXPECT_GE(server_.WaitCount("KEEPALIVE tcp flag=1", 1), 1);
  EXPECT_EQ(server_.Count("COMMAND tcp seq=3"), 0);
}

TEST_F(AudioTransportTest, IncomingCommandsAreAcknowledgedAndRepeatsDropped) {
  const auto record = Conference("127.0.0.1", 0, server_.tcp());
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  server_.Control("command tcp 5 2 1");
  EXPECT_EQ(sink_.Next(), "command 5 2");
  server_.Control("command tcp 5 2 1");
  EXPECT_EQ(server_.WaitCount("ACK tcp seq=5", 2), 2);
  server_.Control("command tcp 7 4 1");
  EXPECT_EQ(sink_.Next(), "command 7 4");
  server_.Control("command tcp 6 4 1");   // older: acknowledged, dropped
  server_.Control("command tcp 1 5 1");   // the server started over
  EXPECT_EQ(sink_.Next(), "command 1 5");
  EXPECT_EQ(server_.WaitCount("ACK tcp seq=6", 1), 1);
  server_.Control("command tcp 1 3 42");  // a roster: passed on, never acknowledged
  EXPECT_EQ(sink_.Next(), "command 1 3");
  ExpectQuiet();
  EXPECT_EQ(server_.Count("ACK tcp seq=1"), 1);
}

// The same RTP over both connections reaches the caller once; the wrap from
// 65535 to 0 is no repeat; RTCP counts from the primary only.
TEST_F(AudioTransportTest, RtpOverBothConnectionsIsDeliveredOnce) {
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  ASSERT_GE(server_.WaitCount("KEEPALIVE tcp", 1), 1);
  ASSERT_GE(server_.WaitCount("KEEPALIVE udp", 1), 1);
  for (int sequence : {100, 65535, 0}) {
    server_.Control("rtp all " + std::to_string(sequence) + " 1234");
    EXPECT_EQ(sink_.Next(), "rtp " + std::to_string(sequence));
  }
  server_.Control("rtp all 65535 1234");  // late, from the range before the wrap
  server_.Control("rtcp tcp");
  ExpectQuiet();
  server_.Control("rtcp udp");
  EXPECT_EQ(sink_.Next(), "rtcp");
  // An RTP data message (type 10) is filtered by its own sequence.
  server_.Control("send all 000a00330000000000000000");
  EXPECT_EQ(sink_.Next(), "rtp 51");
  server_.Control("send udp 000e000e00000001");
  EXPECT_EQ(sink_.Next(), "quality");
  ExpectQuiet();
}

// Silence: the keep-alive timeout at the sixteenth heartbeat, one
// reconnecting notice, a reconnect a second after each failure, and the end
// more than 20 s after the first failure.
TEST_F(AudioTransportTest, ASilentServerIsReconnectedThenGivenUp) {
  QvMediaClock::SetSpeed(20);
  const auto record = Conference("127.0.0.1", 0, server_.tcp());
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  server_.Control("silent on");
  const auto silent = std::chrono::steady_clock::now();
  EXPECT_EQ(sink_.Next(), "reconnecting 45/10");
  const auto waited = std::chrono::steady_clock::now() - silent;
  EXPECT_GE(waited, 700ms);   // 15 s of silence at 20 times the speed
  EXPECT_LE(waited, 1500ms);
  EXPECT_EQ(sink_.Next(), "leave 1/10");
  EXPECT_GE(std::chrono::steady_clock::now() - silent, 1800ms);
  // Reconnected meanwhile: every 9 s (a join timeout) plus the 1 s delay,
  // so the first connection and two or three more in 30 s of the sped-up
  // clock. A busy machine's late timers, stretched twenty times, can leave
  // room for only one more; a reconnect without its delay would make many.
  server_.Control("silent off");
  const int closed = server_.WaitCount("CLOSED tcp", 2);
  EXPECT_GE(closed, 2);
  EXPECT_LE(closed, 4);
}

// Both connections of a session unanswered: the session ends once, and
// neither connection is tried again after its end.
TEST_F(AudioTransportTest, BothConnectionsSilentEndTheSessionOnce) {
  QvMediaClock::SetSpeed(20);
  server_.Control("silent on");
  const auto record = Conference("127.0.0.1", server_.udp(), server_.tcp());
  ASSERT_TRUE(Join(*record));
  std::string event = sink_.Next(10s);
  while (event.rfind("reconnecting ", 0) == 0) event = sink_.Next(10s);
  EXPECT_EQ(event, "leave 1/10");
  // 40 s of the sped-up clock: several join timeouts and retry delays.
  ExpectQuiet(2s);
}

TEST_F(AudioTransportTest, ARefusedJoinEndsTheSession) {
  server_.Control("refuse 3");
  const auto record = Conference("127.0.0.1", 0, server_.tcp());
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "leave 500/10");
  // The answer to a join request repeated before the refusal arrived.
  server_.Control("send tcp 00040003000e000010e10004722d31370000000a000000070000");
  ExpectQuiet();
}

TEST_F(AudioTransportTest, AFailedLookupFallsBackToTheIpText) {
  auto record = Conference("no-such-host.invalid", 0, server_.tcp());
  QvSetRecordText(record->wszServerIpUrl, "127.0.0.1");
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
}

// Only the server may speak for it: a datagram from another port is dropped.
TEST_F(AudioTransportTest, DatagramsFromAnotherSenderAreDropped) {
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  ASSERT_GE(server_.WaitCount("KEEPALIVE udp", 1), 1);
  server_.Control("spoof " + Hex(Rtp(300)));
  EXPECT_EQ(server_.WaitForLine("SPOOFED"), "");
  ExpectQuiet();
  server_.Control("rtp udp 301 1234");
  EXPECT_EQ(sink_.Next(), "rtp 301");
}

// A join response cut short, or one for another conference, joins nothing.
TEST_F(AudioTransportTest, ABrokenOrForeignJoinResponseIsIgnored) {
  server_.Control("answer tcp");
  server_.Control("joinseq each");  // a UDP join would be confirmed again
  const auto record = Both();
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 8");
  ASSERT_GE(server_.WaitCount("JOIN udp", 1), 1);
  // Ours in every field up to the public address, which is cut short.
  server_.Control("send udp 00040000000e000010e10004722d313700000009000000630009313237");
  ExpectQuiet();
  server_.Control("joinids 4321 r-18");
  server_.Control("answer tcp,udp");
  ExpectQuiet();
  server_.Control("joinids 99 r-17");
  ExpectQuiet();
}

// A join record with a fingerprint never sends in clear: when DTLS cannot
// even start (a malformed fingerprint), the UDP connection fails and the
// TLS backup carries the session.
TEST_F(AudioTransportTest, ABadFingerprintNeverFallsBackToPlainUdp) {
  auto record = Both();
  QvSetRecordText(record->wszFingerprint, "sha-256 zz");
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  EXPECT_GE(server_.WaitCount("JOIN tcp", 1), 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(server_.Count("JOIN udp"), 0);
  EXPECT_EQ(server_.Count("OTHER udp"), 0);
}

// A well-formed fingerprint toward a server without DTLS: only DTLS records
// leave, never a message in clear.
TEST_F(AudioTransportTest, AFingerprintSendsOnlyDtlsRecords) {
  auto record = Both();
  QvSetRecordText(record->wszFingerprint,
                  "sha-256 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:"
                  "CC:DD:EE:FF");
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  EXPECT_GE(server_.WaitCount("OTHER udp type=5886", 1), 1);  // a DTLS 1.x handshake record
  EXPECT_EQ(server_.Count("JOIN udp"), 0);
}

// The stream carries no message its 16-bit length cannot say: a longer one
// is refused and the stream stays in step.
TEST_F(AudioTransportTest, AMessageTooLongForTheStreamIsRefused) {
  const auto record = Conference("127.0.0.1", 0, server_.tcp());
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  SendRtp(40, 65536);
  SendRtp(41, 65535);
  EXPECT_EQ(server_.WaitCount("RTP tcp seq=41 len=65535", 1), 1);
  SendRtp(42);
  EXPECT_EQ(server_.WaitCount("RTP tcp seq=42", 1), 1);
  EXPECT_EQ(server_.Count("RTP tcp seq=40"), 0);
  EXPECT_EQ(server_.Count("OTHER tcp"), 0);
}

// An edge server whose selector matches gets a second connection of the
// primary's kind once the race is over, marked 0x40; only the first 16
// entries count, and a count of 0 none.
TEST_F(AudioTransportTest, AMatchingEdgeServerGetsASecondConnection) {
  qvtest::MediaServerPeer edge;
  ASSERT_TRUE(edge.Start(*certs_));
  struct Case {
    int32_t count;
    int index;
    int edge_joins;
  };
  const Case cases[] = {{1, 0, 1}, {20, 15, 1}, {0, 0, 0}, {-1, 0, 0}, {3, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    SCOPED_TRACE(c.index);
    auto record = Both();
    QvSetRecordText(record->wszSelector, "edge-a");
    for (int i = 0; i < kQvMaxAlternateServers; ++i) QvSetRecordText(record->alternates[i].wszSelector, "edge-b");
    QV_TPALTERNATESERVER& entry = record->alternates[c.index];
    QvSetRecordText(entry.wszSelector, "edge-a");
    QvSetRecordText(entry.wszServer, "127.0.0.1");
    entry.nUdpPort = static_cast<uint32_t>(edge.udp());
    entry.nTcpPort = static_cast<uint32_t>(edge.tcp());
    record->nAlternateCount = static_cast<uint32_t>(c.count);
    const int before = edge.Count("JOIN udp conf=4321 roster=r-17 type=73");
    const int closed = server_.Count("CLOSED tcp");
    ASSERT_TRUE(Join(*record));
    EXPECT_EQ(sink_.Next(), "join 7");
    // The race ends at the check at 5 or 9.9 s; the edge joins right after.
    EXPECT_GT(server_.WaitCount("CLOSED tcp", closed + 1, 3s), closed);
    const std::string edge_join = "JOIN udp conf=4321 roster=r-17 type=73";
    if (c.edge_joins > 0) {
      EXPECT_GT(edge.WaitCount(edge_join, before + 1), before);
    } else {
      // A stated wait: no edge join follows.
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(edge.Count(edge_join), before);
    }
    EXPECT_EQ(edge.Count("JOIN tcp"), 0);
    Leave();
  }
}

// Through a proxy there is one stream connection and no UDP at all.
TEST_F(AudioTransportTest, ThroughAProxyOnlyTheStreamConnects) {
  struct Proxy {
    const char* name;
    bool https;
  };
  for (const Proxy& kind : {Proxy{"tinyproxy", true}, Proxy{"microsocks", false}}) {
    SCOPED_TRACE(kind.name);
    qvtest::QvPeerProcess proxy;
    uint16_t port = 0;
    if (kind.https) {
      ASSERT_TRUE(proxy.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/ws_tinyproxy.py",
                               qvtest::MakeTempDir("audio-tinyproxy")}));
      port = static_cast<uint16_t>(std::stoi("0" + proxy.WaitForLine("PORT ")));
    } else {
      port = qvtest::FreeLoopbackPort();
      ASSERT_TRUE(proxy.Start({"microsocks", "-i", "127.0.0.1", "-p", std::to_string(port)}));
      ASSERT_TRUE(qvtest::WaitForListener(port));
    }
    QV_TPNETWORKPROXY settings{};
    settings.nHttpsEnabled = kind.https ? 1 : 0;
    settings.nSocket5Enabled = kind.https ? 0 : 1;
    QvSetRecordText(settings.wszProxy, "127.0.0.1");
    settings.nPort = port;
    const int before = server_.Count("JOIN tcp conf=4321 roster=r-17 type=10");
    const auto record = Both();
    ASSERT_TRUE(Join(*record, &settings));
    EXPECT_EQ(sink_.Next(), "join 7");
    EXPECT_GT(server_.WaitCount("JOIN tcp conf=4321 roster=r-17 type=10", before + 1), before);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(server_.Count("JOIN udp"), 0);
    Leave();
    EXPECT_GE(server_.WaitCount("LEAVE tcp type=10", 1), 1);
  }
}

// With the fingerprint of `openssl s_server`'s certificate the UDP
// connection runs DTLS-SRTP: its join request arrives there as application
// data (a line break in the join's bytes starts a line with the
// Authorization value).
TEST_F(AudioTransportTest, AFingerprintJoinsThroughDtls) {
  const std::string out =
      qvtest::RunTool("openssl x509 -noout -fingerprint -sha256 -in " + certs_->cert).output;
  const size_t equals = out.find('=');
  ASSERT_NE(equals, std::string::npos);
  const std::string fingerprint = "sha-256 " + out.substr(equals + 1, out.find_first_of("\r\n") - equals - 1);
  qvtest::QvPeerProcess dtls;
  ASSERT_TRUE(dtls.Start({"openssl", "s_server", "-dtls1_2", "-accept", "127.0.0.1:0", "-cert", certs_->cert, "-key",
                          certs_->key, "-use_srtp", "SRTP_AES128_CM_SHA1_80"},
                         true));
  const std::string address = dtls.WaitForLine("ACCEPT 127.0.0.1:");
  ASSERT_FALSE(address.empty());
  auto record = Conference("127.0.0.1", std::stoi(address), server_.tcp());
  QvSetRecordText(record->wszFingerprint, fingerprint);
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");  // the TLS backup
  EXPECT_FALSE(dtls.WaitForLine("Bearer t0k").empty());
}

// The command queue holds 256: more are refused (and never numbered).
TEST_F(AudioTransportTest, TheCommandQueueIsBounded) {
  server_.Control("ack off");
  const auto record = Conference("127.0.0.1", 0, server_.tcp());
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  for (int i = 0; i < 300; ++i) SendCommand(5, static_cast<uint32_t>(i));
  ASSERT_GE(server_.WaitCount("COMMAND tcp seq=1 ", 1), 1);
  server_.Control("ack on");
  EXPECT_GE(server_.WaitCount("COMMAND tcp seq=256 type=5 value=255", 1), 1);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(server_.Count("COMMAND tcp seq=257"), 0);
}

// A web socket whose server stops reading queues at most 256 KiB of media;
// the rest is dropped and counted, and the session goes on.
TEST_F(AudioTransportTest, AStalledWebSocketDropsMediaBeyondItsQueueLimit) {
  const auto record = Conference("127.0.0.1", 0, 0, "wss://localhost:" + std::to_string(server_.wss()) + "/m");
  ASSERT_TRUE(Join(*record));
  EXPECT_EQ(sink_.Next(), "join 7");
  server_.Control("stall on");
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 4000; ++i) SendRtp(static_cast<uint16_t>(i), 1200);
  QvThread* network = CQvTransportManager::Instance()->NetworkThread();
  auto* audio = dynamic_cast<CKoAudioTransport*>(transport_);
  ASSERT_NE(audio, nullptr);
  uint32_t dropped = 0;
  const auto deadline = std::chrono::steady_clock::now() + qvtest::Scaled(5s);
  while (dropped == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    network->Invoke([&] { dropped = audio->primary_socket()->dropped(); });
  }
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(dropped, 4000u);
  server_.Control("stall off");
  EXPECT_GE(server_.WaitCount("RTP wss", 100), 100);
  const int keepalives = server_.Count("KEEPALIVE wss");
  EXPECT_GT(server_.WaitCount("KEEPALIVE wss", keepalives + 1), keepalives);
}
