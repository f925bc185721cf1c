// test-label: peer
// TLS through QvAsyncSocket against `openssl s_server -rev` (which answers
// each line reversed), with certificates made by `openssl req`.
#include "transport/net/QvTlsClient.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <vector>

#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/transport/QvNetTestSupport.h"

namespace {

using qvtest::SocketProbe;

// What the VerifyCert callback saw, and what it answers.
std::mutex g_seenMutex;
std::vector<std::string> g_seenSubjects;
std::atomic<bool> g_answer{true};

bool RecordingVerifier(X509* certificate) {
  char subject[512] = {};
  X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
  std::lock_guard<std::mutex> lock(g_seenMutex);
  g_seenSubjects.push_back(subject);
  return g_answer.load();
}

std::vector<std::string> Seen() {
  std::lock_guard<std::mutex> lock(g_seenMutex);
  return g_seenSubjects;
}

// An `openssl s_server` on a free loopback port.
struct TlsServer {
  bool Start(const std::string& cert, const std::string& key) {
    if (!process.Start(
            {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert, "-key", key, "-rev"})) {
      return false;
    }
    std::string address = process.WaitForLine("ACCEPT 127.0.0.1:");
    if (address.empty()) return false;
    port = static_cast<uint16_t>(std::stoi(address));
    return true;
  }
  qvtest::QvPeerProcess process;
  uint16_t port = 0;
};

class QvTlsClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string dir = qvtest::MakeTempDir("tls");
    ASSERT_TRUE(qvtest::MakeTestCertificates(dir, "/O=Quorvel Test CA/CN=Quorvel Test Root",
                                             "/O=Quorvel Test Server/CN=localhost", &certs_));
    // A server nobody trusts: self-signed, outside the trust store.
    std::string stranger = qvtest::MakeTempDir("tls-stranger");
    ASSERT_TRUE(qvtest::RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout " + stranger +
                                   "/key.pem -out " + stranger +
                                   "/cert.pem -subj '/O=Stranger/CN=localhost'" +
                                   " -addext subjectAltName=DNS:localhost >/dev/null 2>&1"));
    stranger_cert_ = stranger + "/cert.pem";
    stranger_key_ = stranger + "/key.pem";
    // The default trust store of this process: the test CA only.
    environment_.Set("SSL_CERT_FILE", certs_.ca);
    environment_.Set("SSL_CERT_DIR", certs_.dir);
  }
  static void TearDownTestSuite() { environment_.Restore(); }
  static inline qvtest::ScopedEnvironment environment_;

  void SetUp() override {
    ASSERT_TRUE(server_.Start(certs_.cert, certs_.key));
    ASSERT_TRUE(thread_.Start());
    QvTlsClient::SetVerifyCertCallback(&RecordingVerifier);
    g_answer = true;
    std::lock_guard<std::mutex> lock(g_seenMutex);
    g_seenSubjects.clear();
  }
  void TearDown() override { QvTlsClient::SetVerifyCertCallback(nullptr); }

  // Connects with TLS for host to port; the close error, or 0 once connected
  // and a line went there and back.
  int Exchange(const std::string& host, uint16_t port, bool ignore_bad_cert = false) {
    SocketProbe probe(&thread_, [&](QvSocketFactory& factory) {
      factory.UseSsl(host);
      factory.SetIgnoreBadCert(ignore_bad_cert);
    });
    if (!probe.Connect(QvSocketAddress("127.0.0.1", port))) return probe.close_error();
    EXPECT_TRUE(probe.SendAll("hello\n"));
    EXPECT_EQ(probe.Read(6), "olleh\n");
    return 0;
  }

  static qvtest::TestCertificates certs_;
  static std::string stranger_cert_, stranger_key_;
  TlsServer server_;
  QvThread thread_{"tls-test"};
};

qvtest::TestCertificates QvTlsClientTest::certs_;
std::string QvTlsClientTest::stranger_cert_, QvTlsClientTest::stranger_key_;

TEST_F(QvTlsClientTest, TrustedServerWithMatchingNameIsAccepted) {
  EXPECT_EQ(Exchange("localhost", server_.port), 0);
  EXPECT_EQ(Exchange("127.0.0.1", server_.port), 0);  // an IP literal is checked against the IP names
}

TEST_F(QvTlsClientTest, WrongHostIsRefusedWhateverVerifyCertSays) {
  // The certificate names localhost and 127.0.0.1 only; IPv6 literals with a
  // zone are checked by their address too.
  for (const char* host : {"other.localhost", "127.0.0.2", "::1%1", "[fe80::1%lo]"}) {
    EXPECT_EQ(Exchange(host, server_.port), kQvSocketErrCertificate) << host;
  }
}

TEST_F(QvTlsClientTest, VerifyCertSeesEveryCertificateOfTheChain) {
  EXPECT_EQ(Exchange("localhost", server_.port), 0);
  std::vector<std::string> seen = Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].find("CN=Quorvel Test Root"), std::string::npos);  // the root first, then the server
  EXPECT_NE(seen[1].find("CN=localhost"), std::string::npos);
}

TEST_F(QvTlsClientTest, VerifyCertRefusalFailsTheHandshake) {
  g_answer = false;
  EXPECT_EQ(Exchange("localhost", server_.port), kQvSocketErrCertificate);
}

TEST_F(QvTlsClientTest, UntrustedServerIsRefusedUnlessBadCertificatesAreIgnored) {
  TlsServer stranger;
  ASSERT_TRUE(stranger.Start(stranger_cert_, stranger_key_));
  EXPECT_EQ(Exchange("localhost", stranger.port), kQvSocketErrCertificate);
  g_answer = false;
  {
    std::lock_guard<std::mutex> lock(g_seenMutex);
    g_seenSubjects.clear();
  }
  EXPECT_EQ(Exchange("localhost", stranger.port, true), 0);
  EXPECT_EQ(Exchange("wrong.localhost", server_.port, true), 0);
  EXPECT_TRUE(Seen().empty());  // the ignore switch skips VerifyCert too
}

TEST_F(QvTlsClientTest, PlainTextPeerFailsTheHandshake) {
  qvtest::QvPeerProcess echo;
  ASSERT_TRUE(echo.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/net_echo_server.py"}));
  uint16_t port = static_cast<uint16_t>(std::stoi(echo.WaitForLine("PORT ")));
  EXPECT_NE(Exchange("localhost", port), 0);
}

}  // namespace
