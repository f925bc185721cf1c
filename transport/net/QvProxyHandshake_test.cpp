// test-label: peer
// Tunnels through real proxies on loopback: tinyproxy (HTTPS CONNECT, with and
// without Basic authentication) and microsocks (SOCKS5, RFC 1929 login), to
// the echo peer and to `openssl s_server`.
#include "transport/net/QvProxyHandshake.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/QvPeerProcess.h"
#include "testing/transport/QvNetTestSupport.h"

namespace {

using qvtest::SocketProbe;

constexpr char kUser[] = "qvuser";
// tinyproxy's configuration takes only [-a-z0-9._] in a password; the SOCKS5
// one has UTF-8 and a colon, as a real password may.
constexpr char kHttpPassword[] = "s3cret.pw";
// The two escapes are one UTF-8 character, and the second ends at the t, which is no hex digit.
// That makes 9 characters but 10 bytes, and the SOCKS5 login must count the bytes.
constexpr char kPassword[] = "s3cr\xc3\xa9t:pw";

// One proxy process and the loopback port it was told to listen on; the Start functions below fill
// in both.
struct Proxy {
  qvtest::QvPeerProcess process;
  uint16_t port = 0;
};

// tinyproxy with a configuration of its own: Debian's default limits CONNECT
// to ports 443 and 563, this one allows every port.
bool StartTinyproxy(Proxy* proxy, bool basic_auth) {
  std::string dir = qvtest::MakeTempDir(basic_auth ? "tinyproxy-auth" : "tinyproxy");
  proxy->port = qvtest::FreeLoopbackPort();
  std::ofstream conf(dir + "/tinyproxy.conf");
  conf << "Port " << proxy->port << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
       << "LogFile \"" << dir << "/tinyproxy.log\"\nLogLevel Info\n";
  if (basic_auth) conf << "BasicAuth " << kUser << " " << kHttpPassword << "\n";
  // Closing flushes the stream. Without it tinyproxy could start while part of its configuration
  // is still in the buffer.
  conf.close();
  // With -d tinyproxy stays in the foreground, so the process held here is the proxy itself and
  // not a parent that exits at once. The wait for the listener keeps a test from connecting too
  // early, and is skipped if the start failed.
  return proxy->process.Start({"tinyproxy", "-d", "-c", dir + "/tinyproxy.conf"}) &&
         qvtest::WaitForListener(proxy->port);
}

bool StartMicrosocks(Proxy* proxy, bool login) {
  proxy->port = qvtest::FreeLoopbackPort();
  std::vector<std::string> argv = {"microsocks", "-i", "127.0.0.1", "-p", std::to_string(proxy->port)};
  // Without these arguments microsocks asks for no login, which is the case where the handshake
  // goes from the method reply straight to the connect request.
  if (login) argv.insert(argv.end(), {"-u", kUser, "-P", kPassword});
  return proxy->process.Start(argv) && qvtest::WaitForListener(proxy->port);
}

class QvProxyHandshakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(echo_.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/net_echo_server.py"}));
    // The echo server reports the port it listens on in a "PORT " line, so this has to come after
    // its start and before a test builds a target from echo_port_.
    echo_port_ = static_cast<uint16_t>(std::stoi(echo_.WaitForLine("PORT ")));
    ASSERT_TRUE(thread_.Start());
  }

  // Echoes a line to target through the proxy; 0, or the close error.
  int EchoThrough(QvProxyType type, uint16_t proxy_port, const std::string& user, const std::string& password,
                  const QvSocketAddress& target) {
    SocketProbe probe(&thread_, [&](QvSocketFactory& factory) {
      QvProxyInfo proxy;
      proxy.type = type;
      proxy.address = QvSocketAddress("127.0.0.1", proxy_port);
      proxy.username = user;
      proxy.password.Set(password);
      // The factory keeps a copy, so the fields must be set before this call, and the local value
      // may go away after it.
      factory.SetProxy(proxy);
    });
    // A refused handshake shows up here as a failed connect, and its code is what RunCases
    // compares.
    if (!probe.Connect(target)) return probe.close_error();
    std::string line = "through the tunnel\n";
    // A lost or altered echo is reported by these two checks and not by the return value, which is
    // 0 once the tunnel is open.
    EXPECT_TRUE(probe.SendAll(line));
    EXPECT_EQ(probe.Read(line.size()), line);
    return 0;
  }

  // One login attempt; expected is 0 for an open tunnel, else the close error.
  struct Case {
    const char* name;
    const char* user;
    const char* password;
    int expected;
  };
  // Each case both by address and by name (a name goes to the proxy unresolved).
  void RunCases(QvProxyType type, uint16_t proxy_port, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      for (const char* host : {"127.0.0.1", "localhost"}) {
        EXPECT_EQ(EchoThrough(type, proxy_port, c.user, c.password, QvSocketAddress(host, echo_port_)),
                  c.expected)
            << c.name << " to " << host;
      }
    }
  }

  qvtest::QvPeerProcess echo_;
  uint16_t echo_port_ = 0;
  // Declared last and so destroyed first: the thread is stopped before the echo process goes away.
  QvThread thread_{"proxy-test"};
};

TEST_F(QvProxyHandshakeTest, HttpsConnectWithoutAuthentication) {
  Proxy proxy;
  ASSERT_TRUE(StartTinyproxy(&proxy, false));
  RunCases(kQvProxyHttps, proxy.port, {{"no credentials", "", "", 0}});
}

// The empty user name leaves out the Proxy-Authorization header, so the last case is refused for a
// missing login and the second for a wrong one. Both must end in the same error.
TEST_F(QvProxyHandshakeTest, HttpsConnectWithBasicAuthentication) {
  Proxy proxy;
  ASSERT_TRUE(StartTinyproxy(&proxy, true));
  RunCases(kQvProxyHttps, proxy.port,
           {{"right login", kUser, kHttpPassword, 0},
            {"wrong password (407)", kUser, "wrong", kQvSocketErrProxyAuth},
            {"no credentials (407)", "", "", kQvSocketErrProxyAuth}});
}

TEST_F(QvProxyHandshakeTest, Socks5WithoutAuthentication) {
  Proxy proxy;
  ASSERT_TRUE(StartMicrosocks(&proxy, false));
  RunCases(kQvProxySocks5, proxy.port, {{"no credentials", "", "", 0}});
}

// The two failures come from different steps. The wrong password is sent and refused by the status
// byte in kAuth; without a user name only method 0 is offered, so the proxy already declines in
// kMethod.
TEST_F(QvProxyHandshakeTest, Socks5WithUserAndPassword) {
  Proxy proxy;
  ASSERT_TRUE(StartMicrosocks(&proxy, true));
  RunCases(kQvProxySocks5, proxy.port,
           {{"right login", kUser, kPassword, 0},
            {"wrong password (RFC 1929 status)", kUser, "wrong", kQvSocketErrProxyAuth},
            {"no credentials (no acceptable method)", "", "", kQvSocketErrProxyAuth}});
}

TEST_F(QvProxyHandshakeTest, ProxyThatRefusesTheTargetIsNotAnAuthFailure) {
  Proxy http, socks;
  ASSERT_TRUE(StartTinyproxy(&http, false));
  ASSERT_TRUE(StartMicrosocks(&socks, false));
  // A port that was free a moment ago and has no listener, so the proxies accept the client but
  // cannot reach the target.
  QvSocketAddress closed("127.0.0.1", qvtest::FreeLoopbackPort());
  int through_http = EchoThrough(kQvProxyHttps, http.port, "", "", closed);
  int through_socks = EchoThrough(kQvProxySocks5, socks.port, "", "", closed);
  // Only "failed, and not for the login" is checked, because the exact code depends on how each
  // proxy words its refusal.
  EXPECT_NE(through_http, 0);
  EXPECT_NE(through_http, kQvSocketErrProxyAuth);
  EXPECT_NE(through_socks, 0);
  EXPECT_NE(through_socks, kQvSocketErrProxyAuth);
}

TEST_F(QvProxyHandshakeTest, TlsInsideBothTunnels) {
  std::string dir = qvtest::MakeTempDir("proxy-tls");
  ASSERT_TRUE(qvtest::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " + dir +
                                 "/key.pem -out " + dir + "/cert.pem -subj /CN=localhost >/dev/null 2>&1"));
  qvtest::QvPeerProcess server;
  ASSERT_TRUE(server.Start({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", dir + "/cert.pem",
                            "-key", dir + "/key.pem", "-rev"}));
  // Port 0 above lets the system choose, so the real port has to be read from the line s_server
  // prints.
  uint16_t tls_port = static_cast<uint16_t>(std::stoi(server.WaitForLine("ACCEPT 127.0.0.1:")));
  Proxy http, socks;
  ASSERT_TRUE(StartTinyproxy(&http, true));
  ASSERT_TRUE(StartMicrosocks(&socks, true));
  // Both proxies demand a login, so TLS starts only after the longest form of each handshake.
  for (auto [type, port] : {std::pair{kQvProxyHttps, http.port}, std::pair{kQvProxySocks5, socks.port}}) {
    // The bindings are copied by name because C++17 does not let a lambda capture structured
    // bindings by plain reference.
    SocketProbe probe(&thread_, [&, type = type, port = port](QvSocketFactory& factory) {
      QvProxyInfo proxy;
      proxy.type = type;
      proxy.address = QvSocketAddress("127.0.0.1", port);
      proxy.username = kUser;
      proxy.password.Set(type == kQvProxyHttps ? kHttpPassword : kPassword);
      factory.SetProxy(proxy);
      factory.UseSsl("localhost");
      factory.SetIgnoreBadCert(true);  // the chain checks have their own test
    });
    ASSERT_TRUE(probe.Connect(QvSocketAddress("localhost", tls_port))) << "proxy type " << type;
    ASSERT_TRUE(probe.SendAll("tunnelled tls\n"));
    // With -rev the server sends each line back reversed, so the reply proves that it decrypted
    // the text; 13 characters and the newline make 14.
    EXPECT_EQ(probe.Read(14), "slt dellennut\n");
  }
}

}  // namespace
