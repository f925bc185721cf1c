// test-label: peer
// test-timeout: 400
// The web socket client against servers we did not write: Python websockets
// and aiohttp, each with and without per-message deflate, over TCP, TLS and
// an HTTPS proxy (tinyproxy); and against a misbehaving raw server for the
// failures.
#include "transport/websocket/CKoWebSocket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <future>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/transport/WebSocketTestSupport.h"
#include "transport/net/QvAsyncSocket.h"
#include "transport/session/CQvTransportManager.h"

using wstest::WsClientHarness;
using wstest::WsEvent;
using wstest::WsPeer;
using namespace std::chrono_literals;

namespace {

// The servers here speak plain text on the loopback address.
class CKoWebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { wstest::AllowPlainLoopback(); }
  void TearDown() override { CQvTransportManager::SetCertConfig(QvCertConfig{}); }
};

std::string Url(const WsPeer& server, const std::string& path = "/board?access_token=secret",
                const std::string& host = "127.0.0.1", const char* scheme = "ws") {
  return std::string(scheme) + "://" + host + ":" + server.port() + path;
}

// Connects harness to server and expects the upgrade to succeed.
void ExpectConnected(WsClientHarness& client, bool deflate) {
  const WsEvent event = client.Next();
  ASSERT_EQ(event.kind, WsEvent::kConnected) << "reason " << event.reason;
  bool negotiated = false;
  client.Run([&](CKoWebSocket& c) { negotiated = c.deflate_negotiated(); });
  EXPECT_EQ(negotiated, deflate);
}

// Sends each message and expects it echoed, in order.
void ExpectEchoes(WsClientHarness& client, const std::vector<std::pair<bool, std::string>>& messages) {
  for (const auto& [text, payload] : messages) text ? client.SendText(payload) : client.SendBinary(payload);
  for (const auto& [text, payload] : messages) {
    const WsEvent event = client.Next();
    ASSERT_EQ(event.kind, text ? WsEvent::kText : WsEvent::kBinary) << "reason " << event.reason;
    ASSERT_EQ(event.payload.size(), payload.size());
    EXPECT_TRUE(event.payload == payload);
  }
}

struct ServerParam {
  const char* impl;
  bool deflate;
  friend void PrintTo(const ServerParam& p, std::ostream* out) {
    *out << p.impl << (p.deflate ? "+deflate" : "");
  }
};

class CKoWebSocketServers : public ::testing::TestWithParam<ServerParam> {
 protected:
  void SetUp() override {
    wstest::AllowPlainLoopback();
    std::vector<std::string> args = {"--impl", GetParam().impl};
    if (GetParam().deflate) args.push_back("--deflate");
    ASSERT_TRUE(server_.Start("ws_server.py", args));
  }
  void TearDown() override { CQvTransportManager::SetCertConfig(QvCertConfig{}); }
  void Connect(size_t max_message_size = CKoWebSocket::kMaxMessageSize) {
    client_.Start(Url(server_), GetParam().deflate, max_message_size);
    ExpectConnected(client_, GetParam().deflate);
    EXPECT_EQ(server_.WaitFor("OPEN").find("permessage-deflate") != std::string::npos, GetParam().deflate);
  }

  WsPeer server_;
  WsClientHarness client_;
};

}  // namespace

TEST_P(CKoWebSocketServers, MessagesFromNothingToOneMebibyte) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::vector<std::pair<bool, std::string>> messages;
  for (size_t size : {0, 1, 125, 126, 2048, 2049, 65535, 65536, 1 << 20}) {
    messages.push_back({true, wstest::SampleText(size, static_cast<unsigned>(size))});
    messages.push_back({false, wstest::NoiseBytes(size)});
    messages.push_back({false, wstest::SampleText(size, 3)});
  }
  ExpectEchoes(client_, messages);
  // Context kept across messages: the same large message again.
  ExpectEchoes(client_, {{false, wstest::SampleText(1 << 20, 3)}});
}

TEST_P(CKoWebSocketServers, FragmentedMessagesWithAPingBetweenFragments) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  for (size_t size : {2, 5000, 300000}) {
    const std::string text = wstest::SampleText(size, 11);
    client_.SendText("!fragment 4\n" + text);
    const WsEvent event = client_.Next();
    ASSERT_EQ(event.kind, WsEvent::kText);
    EXPECT_TRUE(event.payload == text) << size;
  }
  // The ping between the fragments was answered: the connection goes on.
  ExpectEchoes(client_, {{true, "after"}});
}

TEST_P(CKoWebSocketServers, AnswersPingsWithTheirPayload) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  client_.SendText("!ping abc");
  const WsEvent event = client_.Next();
  EXPECT_EQ(event.kind, WsEvent::kText);
  EXPECT_EQ(event.payload, "pong:abc");
}

TEST_P(CKoWebSocketServers, ServerCloseCodeIsReported) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  client_.SendText("!close 4001 bye");
  const WsEvent event = client_.Next();
  EXPECT_EQ(event.kind, WsEvent::kDisconnected);
  EXPECT_EQ(event.reason, 4001);
  EXPECT_EQ(server_.WaitFor("CLOSE "), "4001");
}

TEST_P(CKoWebSocketServers, DisconnectSendsNormalClosure) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  ExpectEchoes(client_, {{true, "x"}});
  client_.Run([](CKoWebSocket& c) { c.Disconnect(); });
  EXPECT_EQ(server_.WaitFor("CLOSE "), "1000");
  EXPECT_EQ(client_.NextWithin(1s).kind, WsEvent::kNone);  // Disconnect tells the observer nothing
}

TEST_P(CKoWebSocketServers, MessageOverTheSizeLimitFailsWith1009) {
  ASSERT_NO_FATAL_FAILURE(Connect(100000));
  ExpectEchoes(client_, {{false, wstest::SampleText(100000)}});
  client_.SendBinary(wstest::SampleText(100001));
  const WsEvent event = client_.Next();
  EXPECT_EQ(event.kind, WsEvent::kDisconnected);
  EXPECT_EQ(event.reason, 1009);
  EXPECT_EQ(server_.WaitFor("CLOSE "), "1009");
}

INSTANTIATE_TEST_SUITE_P(All, CKoWebSocketServers,
                         ::testing::Values(ServerParam{"websockets", false}, ServerParam{"websockets", true},
                                           ServerParam{"aiohttp", false}, ServerParam{"aiohttp", true}),
                         [](const auto& info) {
                           return std::string(info.param.impl) + (info.param.deflate ? "Deflate" : "Plain");
                         });

// Window sizes 9 to 15 and no-context-takeover, as each server negotiates them.
TEST_F(CKoWebSocketTest, NegotiatedWindowsAndContextTakeover) {
  struct Config {
    const char* impl;
    int window;
    bool no_takeover;
  };
  std::vector<Config> configs;
  for (int window = 9; window <= 15; ++window) {
    configs.push_back({"websockets", window, window % 2 == 0});
    configs.push_back({"aiohttp", window, window % 2 == 1});
  }
  for (const Config& config : configs) {
    SCOPED_TRACE(std::string(config.impl) + " window " + std::to_string(config.window) +
                 (config.no_takeover ? " no takeover" : ""));
    std::vector<std::string> args = {"--impl", config.impl, "--deflate", "--server-window",
                                     std::to_string(config.window)};
    if (std::string(config.impl) == "websockets") {
      args.insert(args.end(), {"--client-window", std::to_string(config.window)});
      if (config.no_takeover) args.push_back("--client-no-takeover");
    }
    if (config.no_takeover) args.push_back("--server-no-takeover");
    WsPeer server;
    ASSERT_TRUE(server.Start("ws_server.py", args));
    WsClientHarness client;
    client.Start(Url(server), true);
    ASSERT_NO_FATAL_FAILURE(ExpectConnected(client, true));
    std::string extensions;
    client.Run([&](CKoWebSocket& c) { c.GetHttpResponseHeader("sec-websocket-extensions", &extensions); });
    // A server may leave the default window (15) unnamed.
    EXPECT_EQ(
        extensions.find("server_max_window_bits=" + std::to_string(config.window)) != std::string::npos ||
            (config.window == 15 && extensions.find("server_max_window_bits") == std::string::npos),
        true)
        << extensions;
    EXPECT_EQ(extensions.find("server_no_context_takeover") != std::string::npos, config.no_takeover);
    const std::string repeated = wstest::SampleText(40000, 5);
    ExpectEchoes(client, {{false, repeated},
                          {false, repeated},
                          {true, wstest::SampleText(3000, 9)},
                          {false, wstest::NoiseBytes(5000)},
                          {false, repeated}});
  }
}

TEST_F(CKoWebSocketTest, UpgradeRequestIsStandard) {
  WsPeer server;
  ASSERT_TRUE(server.Start("ws_server.py", {"--impl", "websockets", "--deflate"}));
  WsClientHarness client;
  client.param().m_strUserAgent = "QvTest/1";
  client.param().m_strCookie = "a=b";
  client.param().m_extraHeaders = {{"X-Extra", "1"}};
  client.Start(Url(server), true);
  ASSERT_NO_FATAL_FAILURE(ExpectConnected(client, true));
  client.SendText("!headers");
  const std::string headers = client.Next().payload;
  for (const char* line :
       {"Host: 127.0.0.1\n", "Upgrade: WebSocket\n", "Connection: Upgrade\n", "Sec-WebSocket-Version: 13\n",
        "User-Agent: QvTest/1\n", "Cookie: a=b\n", "X-Extra: 1\n", "Accept: application/x-protobuf\n",
        "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits, permessage-deflate-draft-18\n"}) {
    EXPECT_NE(headers.find(line), std::string::npos) << line << " in\n" << headers;
  }
  EXPECT_NE(headers.find("Sec-WebSocket-Key: "), std::string::npos);
}

// Answers that are no upgrade end the attempt at once with OnError.
TEST_F(CKoWebSocketTest, RefusedUpgradesAreReportedAtOnce) {
  WsPeer raw;
  ASSERT_TRUE(raw.Start("ws_raw_server.py", {}));
  WsPeer window8;
  ASSERT_TRUE(window8.Start("ws_server.py", {"--impl", "websockets", "--deflate", "--client-window", "8"}));
  struct Case {
    std::string url;
    int reason;
  };
  // Only a 101 opens, whatever its headers say after another status; "000"
  // is no status at all.
  for (const Case& c : {Case{Url(raw, "/wrong-accept"), 1002}, Case{Url(raw, "/refuse"), 403},
                        Case{Url(window8), 1010}, Case{Url(raw, "/status-000"), 1002},
                        Case{Url(raw, "/status-100"), 100}, Case{Url(raw, "/status-301"), 301}}) {
    SCOPED_TRACE(c.url);
    WsClientHarness client;
    const auto start = std::chrono::steady_clock::now();
    client.Start(c.url, true);
    const WsEvent event = client.Next();
    EXPECT_EQ(event.kind, WsEvent::kRefused);
    EXPECT_EQ(event.reason, c.reason);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(client.NextWithin(1500ms).kind, WsEvent::kNone);  // nothing more, no timeout later
  }
}

// A plain connection goes only to a loopback address, and only with the
// switch: anywhere else it is refused at once, before it starts, so nothing
// reaches a server, not even the one a name leads to.
TEST_F(CKoWebSocketTest, PlainConnectionsOnlyToALoopbackAddressWithTheSwitch) {
  WsPeer raw;
  ASSERT_TRUE(raw.Start("ws_raw_server.py", {}));
  struct Case {
    const char* host;
    bool ignore_bad_cert;
  };
  // localhost leads to the server, but is a name; 192.0.2.1 is of a range
  // kept for documentation, where nothing answers.
  for (const Case& c : {Case{"127.0.0.1", false}, Case{"localhost", true}, Case{"192.0.2.1", true}}) {
    SCOPED_TRACE(c.host);
    c.ignore_bad_cert ? wstest::AllowPlainLoopback() : CQvTransportManager::SetCertConfig(QvCertConfig{});
    WsClientHarness client;
    client.Start(Url(raw, "/refused", c.host), false);
    const WsEvent event = client.Next();
    EXPECT_EQ(event.kind, WsEvent::kRefused);
    EXPECT_EQ(event.reason, CKoWebSocket::kRefusedPlainText);
  }
  wstest::AllowPlainLoopback();
  WsClientHarness allowed;
  allowed.Start(Url(raw, "/refuse"), false);
  EXPECT_EQ(allowed.Next().reason, 403);
  // The allowed one is the first connection the server saw.
  EXPECT_EQ(raw.WaitFor("REQUEST "), "/refuse 1");
}

// The server's status line goes to the log, but a line break inside it must
// not start a log line of the server's making.
TEST_F(CKoWebSocketTest, StatusLineCannotForgeLogLines) {
  WsPeer raw;
  ASSERT_TRUE(raw.Start("ws_raw_server.py", {}));
  WsClientHarness client;
  client.Start(Url(raw, "/forged"), false);
  const WsEvent event = client.Next();
  EXPECT_EQ(event.kind, WsEvent::kRefused);
  EXPECT_EQ(event.reason, 403);
  int status_lines = 0;
  for (const std::string& line : qvtest::SplitLines(qvtest::ReadAppLog())) {
    EXPECT_FALSE(line.starts_with("FORGED")) << line;
    if (line.find("error code HTTP/1.1 403 x") != std::string::npos) {
      ++status_lines;
      EXPECT_NE(line.find("FORGED log line"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(status_lines, 1);
}

TEST_F(CKoWebSocketTest, BrokenFramesFailTheConnectionWithACloseCode) {
  WsPeer raw;
  ASSERT_TRUE(raw.Start("ws_raw_server.py", {}));
  struct Case {
    const char* path;
    int code;
  };
  for (const Case& c : {Case{"/rsv1", 1002}, Case{"/huge", 1009}, Case{"/garbage", 1007}}) {
    SCOPED_TRACE(c.path);
    WsClientHarness client;
    client.Start(Url(raw, c.path), true);
    ASSERT_EQ(client.Next().kind, WsEvent::kConnected);
    const WsEvent event = client.Next();
    EXPECT_EQ(event.kind, WsEvent::kDisconnected);
    EXPECT_EQ(event.reason, c.code);
    EXPECT_EQ(raw.WaitFor("CLOSE "), std::to_string(c.code));
  }
}

TEST_F(CKoWebSocketTest, FramesInTheUpgradeSegmentAndMaskedFrames) {
  WsPeer raw;
  ASSERT_TRUE(raw.Start("ws_raw_server.py", {}));
  WsClientHarness client;
  client.Start(Url(raw, "/early"), false);
  ASSERT_EQ(client.Next().kind, WsEvent::kConnected);
  const WsEvent first = client.Next();
  EXPECT_EQ(first.kind, WsEvent::kText);
  EXPECT_EQ(first.payload, "first");
  client.SendText("hello");
  EXPECT_EQ(raw.WaitFor("FRAME "), "1 5 1");  // text, 5 bytes, masked
}

// What the raw server's /trickle path sends, in order.
std::vector<std::pair<WsEvent::Kind, std::string>> TrickledMessages() {
  auto pattern = [](size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
  };
  return {{WsEvent::kBinary, pattern(40000, 1)},
          {WsEvent::kText, "small"},
          {WsEvent::kText, std::string(70000, 't')},
          {WsEvent::kBinary, pattern(20000, 2)},
          {WsEvent::kBinary, "end"}};
}

// Connects client to the raw server's /trickle path and expects its messages.
void ExpectTrickledMessages(WsPeer& raw, WsClientHarness& client) {
  client.Start(Url(raw, "/trickle"), false);
  ASSERT_EQ(client.Next().kind, WsEvent::kConnected);
  const std::vector<std::pair<WsEvent::Kind, std::string>> expected = TrickledMessages();
  for (size_t i = 0; i < expected.size(); ++i) {
    const WsEvent event = client.Next();
    ASSERT_EQ(event.kind, expected[i].first) << "message " << i << ", reason " << event.reason;
    EXPECT_TRUE(event.payload == expected[i].second) << "message " << i << ", " << event.payload.size() << " bytes";
  }
}

// Large messages are gathered apart from the receive buffer: cut into reads
// at odd places, masked or not, with a ping and small messages between them,
// each still arrives whole and in order.
TEST_F(CKoWebSocketTest, LargeAndSmallMessagesCutIntoOddReads) {
  WsPeer raw;
  ASSERT_TRUE(raw.Start("ws_raw_server.py", {}));
  WsClientHarness client;
  ExpectTrickledMessages(raw, client);
  EXPECT_EQ(raw.WaitFor("FRAME "), "10 2 1");  // the pong, masked
}

// An observer that hands back the storage of earlier messages, as the
// transport does, for the large messages to be read into: stale bytes, and a
// length longer than the next message, shorter, or the same.
class SpareGivingClient : public WsClientHarness {
 public:
  std::string NewPayload() override {
    if (next_ == std::size(kSpareSizes)) return {};
    return std::string(kSpareSizes[next_++], '#');
  }

 private:
  static constexpr size_t kSpareSizes[] = {100000, 30000, 20000};
  size_t next_ = 0;  // the client's thread alone
};

TEST_F(CKoWebSocketTest, LargeMessagesReadIntoGivenStorageCarryOnlyTheirBytes) {
  WsPeer raw;
  ASSERT_TRUE(raw.Start("ws_raw_server.py", {}));
  SpareGivingClient client;
  ExpectTrickledMessages(raw, client);
}

// A message of several mebibytes, whose string grows as its bytes come, from
// a shorter string handed back.
TEST_F(CKoWebSocketTest, AMessageOfSeveralMebibytesReadIntoGivenStorage) {
  WsPeer server;
  ASSERT_TRUE(server.Start("ws_server.py", {"--impl", "websockets"}));
  SpareGivingClient client;
  client.Start(Url(server), false);
  ASSERT_NO_FATAL_FAILURE(ExpectConnected(client, false));
  ExpectEchoes(client, {{false, wstest::NoiseBytes((3 << 20) + 5)}});
}

TEST_F(CKoWebSocketTest, ServerThatKeepsTcpAfterClosingIsLeftAfterTwoSeconds) {
  WsPeer raw;
  ASSERT_TRUE(raw.Start("ws_raw_server.py", {}));
  WsClientHarness client;
  client.Start(Url(raw, "/linger"), false);
  ASSERT_EQ(client.Next().kind, WsEvent::kConnected);
  EXPECT_EQ(raw.WaitFor("CLOSE "), "4002");  // the client answered with the same code
  const WsEvent event = client.Next(5s);
  EXPECT_EQ(event.kind, WsEvent::kDisconnected);
  EXPECT_EQ(event.reason, 4002);
}

// A server that never answers the upgrade, and servers that stop answering an
// open connection (the client's pings included), run side by side.
TEST_F(CKoWebSocketTest, StallingServersTimeOut) {
  WsPeer raw, websockets, aiohttp;
  ASSERT_TRUE(raw.Start("ws_raw_server.py", {}));
  ASSERT_TRUE(websockets.Start("ws_server.py", {"--impl", "websockets", "--deflate"}));
  ASSERT_TRUE(aiohttp.Start("ws_server.py", {"--impl", "aiohttp", "--silent-pings"}));
  WsClientHarness upgrade, paused, silent;
  const auto start = std::chrono::steady_clock::now();
  upgrade.Start(Url(raw, "/silent"), true);
  paused.Start(Url(websockets), true);
  silent.Start(Url(aiohttp), false);
  ASSERT_EQ(paused.Next().kind, WsEvent::kConnected);
  ASSERT_EQ(silent.Next().kind, WsEvent::kConnected);
  paused.SendText("!stall");

  const WsEvent upgrade_timeout = upgrade.Next(25s);
  EXPECT_EQ(upgrade_timeout.kind, WsEvent::kTimeout);
  EXPECT_EQ(upgrade_timeout.reason, 0);
  EXPECT_NEAR(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 16, 2);
  for (WsClientHarness* client : {&paused, &silent}) {
    const WsEvent event = client->Next(25s);
    EXPECT_EQ(event.kind, WsEvent::kTimeout);
    EXPECT_EQ(event.reason, 45);
  }
  EXPECT_NEAR(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 31, 2.5);
  // A ping every 10 seconds reached the server that stayed silent.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(aiohttp.WaitFor("PING", 1s).empty());
}

// A port no socket can have fails at once, whether the URL or the TCP port
// names it: cut to 16 bits it would reach another port of the host, here the
// server's own.
TEST_F(CKoWebSocketTest, PortsAbove65535AreRefused) {
  WsPeer server;
  ASSERT_TRUE(server.Start("ws_server.py", {"--impl", "websockets"}));
  const uint32_t wrapped = static_cast<uint32_t>(std::stoul(server.port())) + 65536;
  struct Case {
    std::string ws_url;  // empty: the URL and the TCP port of the parameters
    uint32_t tcp_port;
  };
  for (const Case& c : {Case{"ws://127.0.0.1:" + std::to_string(wrapped) + "/", 0}, Case{"", wrapped},
                        Case{"ws://127.0.0.1:-" + server.port() + "/", 0}}) {
    SCOPED_TRACE(c.ws_url + " tcp port " + std::to_string(c.tcp_port));
    WsClientHarness client;
    client.param().m_strUrl = "ws://127.0.0.1/";
    client.param().m_nTcpPort = c.tcp_port;
    client.Start(c.ws_url, false);
    const WsEvent event = client.Next();
    EXPECT_EQ(event.kind, WsEvent::kDisconnected);
    EXPECT_EQ(event.reason, 41);
  }
}

// With pacing on at 10,240 bytes per second, eight frames of 4,000 bytes
// leave over about three seconds, in bursts at the timer's pacing steps.
TEST_F(CKoWebSocketTest, PacedSending) {
  WsPeer server;
  ASSERT_TRUE(server.Start("ws_server.py", {"--impl", "aiohttp"}));
  WsClientHarness client;
  client.param().m_nThroughput = 10240;
  client.param().m_bSmooth = true;
  client.Start(Url(server), false);
  ASSERT_NO_FATAL_FAILURE(ExpectConnected(client, false));
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 8; ++i) client.SendBinary(std::string(4000, static_cast<char>('a' + i)));
  for (int i = 0; i < 8; ++i) {
    const WsEvent event = client.Next(10s);
    ASSERT_EQ(event.kind, WsEvent::kBinary);
    EXPECT_EQ(event.payload, std::string(4000, static_cast<char>('a' + i)));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 2.0);
  EXPECT_LT(seconds, 7.0);
  EXPECT_GT(client.buffer_reports(), 0);
}

TEST_F(CKoWebSocketTest, RegulateSpeedStaysWithinItsBounds) {
  CQvTransportParam param;
  param.m_strUrl = "ws://127.0.0.1:1/";
  param.m_nThroughput = 520000;
  WsClientHarness observer;
  CKoWebSocket client(&param, &observer, false);
  client.RegulateSpeed(true);
  EXPECT_EQ(client.throughput(), 524288u);
  client.RegulateSpeed(false);
  EXPECT_EQ(client.throughput(), 524288u - 10240u);
  param.m_nThroughput = 5000;
  CKoWebSocket slow(&param, &observer, false);
  slow.RegulateSpeed(false);
  EXPECT_EQ(slow.throughput(), 0u);
}

// A socket bound to 127.0.0.1:port that never listens: connecting to it is
// refused, and no other program can take that port meanwhile. -1 when it is
// taken already.
int RefusingIpv4Port(const std::string& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

class CKoWebSocketTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = qvtest::MakeTempDir("tls");
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
        "-addext subjectAltName=DNS:localhost -keyout " +
        dir_ + "/key.pem -out " + dir_ + "/cert.pem 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The runtime's TLS trusts the default store; this file becomes it.
    environment_.Set("SSL_CERT_FILE", dir_ + "/cert.pem");
  }
  static void TearDownTestSuite() { environment_.Restore(); }
  void TearDown() override { CQvTransportManager::SetCertConfig(QvCertConfig{}); }
  static std::vector<std::string> TlsArgs() { return {"--tls", dir_ + "/cert.pem", dir_ + "/key.pem"}; }

  static std::string dir_;
  static inline qvtest::ScopedEnvironment environment_;
};
std::string CKoWebSocketTls::dir_;

TEST_F(CKoWebSocketTls, SelfSignedCertificate) {
  for (const char* impl : {"websockets", "aiohttp"}) {
    SCOPED_TRACE(impl);
    WsPeer server;
    ASSERT_TRUE(server.Start("ws_server.py",
                             {"--impl", impl, "--deflate", "--tls", dir_ + "/cert.pem", dir_ + "/key.pem"}));
    {
      WsClientHarness trusted;
      trusted.Start(Url(server, "/", "localhost", "wss"), true);
      ASSERT_NO_FATAL_FAILURE(ExpectConnected(trusted, true));
      ExpectEchoes(trusted, {{false, wstest::SampleText(200000)}, {true, "tls"}});
    }
    {
      // The certificate does not name 127.0.0.1.
      WsClientHarness wrong_host;
      wrong_host.Start(Url(server, "/", "127.0.0.1", "wss"), true);
      const WsEvent event = wrong_host.Next();
      EXPECT_EQ(event.kind, WsEvent::kDisconnected);
      EXPECT_EQ(event.reason, kQvSocketErrCertificate);
    }
    {
      CQvTransportManager::SetCertConfig(QvCertConfig{true, "", ""});
      WsClientHarness ignoring;
      ignoring.Start(Url(server, "/", "127.0.0.1", "wss"), true);
      ASSERT_NO_FATAL_FAILURE(ExpectConnected(ignoring, true));
      ExpectEchoes(ignoring, {{true, "ignored"}});
      CQvTransportManager::SetCertConfig(QvCertConfig{});
    }
  }
}

// A name that cannot be looked up fails the attempt with 41 and makes the
// next connect take the address of the server IP URL; the Host stays the name.
// Over TLS: a name is no loopback address, so no plain connection goes there;
// the certificate does not name it either, and the switch lets that pass.
TEST_F(CKoWebSocketTls, FailedLookupFallsBackToTheServerIp) {
  CQvTransportManager::SetCertConfig(QvCertConfig{true, "", ""});
  WsPeer server;
  std::vector<std::string> args = {"--impl", "websockets"};
  for (const std::string& arg : TlsArgs()) args.push_back(arg);
  ASSERT_TRUE(server.Start("ws_server.py", args));
  WsClientHarness client;
  client.param().m_strServerIpUrl = "wss://127.0.0.1:9/ignored";
  client.Start("wss://qv-test.invalid:" + server.port() + "/", false);
  const WsEvent failed = client.Next();
  // Without any name service the lookup may also run into its 4-second limit.
  EXPECT_TRUE((failed.kind == WsEvent::kDisconnected && failed.reason == 41) ||
              (failed.kind == WsEvent::kTimeout && failed.reason == 0))
      << failed.kind << " " << failed.reason;
  client.Run([](CKoWebSocket& c) { c.Reconnect(); });
  ASSERT_NO_FATAL_FAILURE(ExpectConnected(client, false));
  client.SendText("!headers");
  EXPECT_NE(client.Next().payload.find("Host: qv-test.invalid\n"), std::string::npos);
}

// The server listens on ::1 only: the IPv4 address of localhost is refused and
// the client goes on to IPv6 with a socket of its own.
// The port is held on 127.0.0.1 so that it refuses there, and another test's
// server that has the same number cannot take the connection.
// Over TLS, whose certificate names localhost: a name is no loopback address.
TEST_F(CKoWebSocketTls, FallsBackToIpv6) {
  std::unique_ptr<WsPeer> server;
  int refusing = -1;
  std::vector<std::string> args = {"--impl", "websockets", "--host", "::1"};
  for (const std::string& arg : TlsArgs()) args.push_back(arg);
  for (int attempt = 0; attempt < 5 && refusing < 0; ++attempt) {
    server = std::make_unique<WsPeer>();
    ASSERT_TRUE(server->Start("ws_server.py", args));
    refusing = RefusingIpv4Port(server->port());
  }
  ASSERT_GE(refusing, 0) << "127.0.0.1 had each of the server's ports taken";
  WsClientHarness client;
  client.Start(Url(*server, "/", "localhost", "wss"), false);
  ASSERT_NO_FATAL_FAILURE(ExpectConnected(client, false));
  ExpectEchoes(client, {{true, "over ipv6"}});
  close(refusing);
}

TEST_F(CKoWebSocketTest, ThroughTinyproxy) {
  WsPeer server, proxy, auth_proxy;
  ASSERT_TRUE(server.Start("ws_server.py", {"--impl", "aiohttp", "--deflate"}));
  ASSERT_TRUE(proxy.Start("ws_tinyproxy.py", {qvtest::MakeTempDir("tinyproxy")}));
  ASSERT_TRUE(
      auth_proxy.Start("ws_tinyproxy.py", {qvtest::MakeTempDir("tinyproxy-auth"), "--auth", "qv", "pw"}));
  struct Case {
    WsPeer* proxy;
    const char* password;
    bool connects;
  };
  for (const Case& c :
       {Case{&proxy, "", true}, Case{&auth_proxy, "pw", true}, Case{&auth_proxy, "wrong", false}}) {
    SCOPED_TRACE(std::string("proxy password ") + c.password);
    WsClientHarness client;
    QvProxyInfo& info = client.param().m_proxyInfo;
    info.type = kQvProxyHttps;
    info.address = QvSocketAddress("127.0.0.1", static_cast<uint16_t>(std::stoi(c.proxy->port())));
    if (*c.password) {
      info.username = "qv";
      info.password.Set(c.password);
    }
    client.Start(Url(server), true);
    if (c.connects) {
      ASSERT_NO_FATAL_FAILURE(ExpectConnected(client, true));
      ExpectEchoes(client, {{false, wstest::SampleText(300000)}, {true, "via proxy"}});
    } else {
      const WsEvent event = client.Next();
      EXPECT_EQ(event.kind, WsEvent::kDisconnected);
      EXPECT_EQ(event.reason, kQvSocketErrProxyAuth);
    }
  }
}
