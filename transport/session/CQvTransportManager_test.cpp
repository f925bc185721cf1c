// test-label: peer
// The transport manager and the session transport base, with fake transports
// in place of the real classes; VerifyCert also through TLS handshakes with
// `openssl s_server`. The manager is one per process, so the tests build on
// each other's state in file order; the ones that create the server web
// socket (which keeps the network thread for good) come last.
#include "transport/session/CQvTransportManager.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <dirent.h>
#include <unistd.h>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TestTime.h"
#include "testing/transport/QvNetTestSupport.h"
#include "transport/api/QvTransportSinkBase.h"
#include "transport/session/CKoAudioTransport.h"
#include "transport/session/CKoVideoTransport.h"
#include "transport/session/QvByteBuffer.h"

namespace {

using std::chrono::milliseconds;

// Waits (bounded) until cond holds.
template <typename F>
bool Eventually(F cond, milliseconds timeout = milliseconds(5000)) {
  // Measured on the steady clock, so a change of the system time neither shortens nor prolongs the
  // wait. The condition is tested before the deadline in each round: one that already holds
  // returns at once, and after the last sleep it gets one more try before the wait gives up. It
  // may run hundreds of times, so it has to be repeatable.
  const auto deadline = std::chrono::steady_clock::now() + qvtest::Scaled(timeout);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return true;
}

// A sink that records what reaches it and on which thread.
class RecordingSink : public QvTransportSinkBase {
 public:
  void OnJoinSessionConfirm(uint32_t sequence) override { Add("join " + std::to_string(sequence)); }
  // The arguments become part of the event text, and tests compare whole strings: reason 45 with
  // code type 10 is stored as "leave 45 10".
  void OnLeaveSessionConfirm(int reason, uint32_t codeType) override {
    Add("leave " + std::to_string(reason) + " " + std::to_string(codeType));
  }
  void OnSessionReconnecting(int, uint32_t) override { Add("reconnecting"); }
  void ReconnectSession() override { Add("reconnect"); }
  void OnReceiveCommandData(IQvByteBuffer* b) override { Add("command " + std::to_string(b->Length())); }
  void OnReceiveRtpData(IQvByteBuffer*) override { Add("rtp"); }
  void OnReceiveRtcpData(IQvByteBuffer*) override { Add("rtcp"); }
  void OnReceiveDataUtf8(const std::string& text) override { Add("utf8 " + text); }
  void OnReceiveDataBinary(const std::string& data) override { Add("binary " + data); }
  void OnBufferSize(int size) override { Add("buffer " + std::to_string(size)); }
  void OnReceiveQualityData(IQvByteBuffer*) override { Add("quality"); }
  // Ticks are counted apart from the events. They neither fill the list nor change the recorded
  // thread, so a test can ask for an empty event list and for a tick count separately.
  void OnTimer() override { ++timers; }

  std::vector<std::string> Events() {
    // Returns a copy taken under the lock, because the callback thread may append while the test
    // walks the list.
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  bool Has(const std::string& event) {
    // Goes through Events(), which takes the lock itself. Holding the mutex here as well would
    // deadlock, as std::mutex is not recursive.
    auto events = Events();
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    timers = 0;
  }
  std::atomic<int> timers{0};
  std::atomic<QvThread*> thread{nullptr};

 private:
  void Add(const std::string& event) {
    // Stored before the event is appended under the lock. A test that has seen the event can
    // therefore read the thread that delivered it, or that of a later event, but not a stale null.
    thread = QvThread::Current();
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(event);
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// A session transport whose network-thread hooks only record their calls.
class FakeSessionTransport : public CKoTransport {
 public:
  using CKoTransport::CKoTransport;
  // Static and counted over all fakes, since the object itself is gone when a test wants to know.
  // It is not reset between tests, so a test compares it with a value taken earlier.
  ~FakeSessionTransport() override { ++deleted; }

  // Joins without connecting and reports success. The URL goes into the recorded call, so "join_i"
  // serves as the prefix for counting joins to whatever address.
  bool JoinSession_i(LPQV_TPCONFERENCECONFIG config, LPQV_TPNETWORKPROXY, IFilter*) override {
    Add("join_i " + (config ? QvRecordText(config->wszUrl) : std::string()));
    return true;
  }
  void LeaveSession_i() override { Add("leave_i"); }
  void SendCommandData_i(QvByteBuffer& b) override { Add("command_i " + std::to_string(b.Length())); }
  void SendRtpData_i(QvByteBuffer&) override {}
  void SendRtcpData_i(QvByteBuffer&) override {}
  void SendDataUtf8_i(const std::string& text) override { Add("utf8_i " + text); }
  void SendDataBinary_i(const std::string& data) override { Add("binary_i [" + data + "]"); }
  void Stop_i() override { Add("stop_i"); }
  void OnTimer_i() override { ++timers; }
  bool Reconnect_i() override { return Add("reconnect_i"), true; }
  bool ForceReconnect_i() override {
    // Writes out the proxy as it stands in the transport's parameters when the reconnect runs on
    // the network thread. A test can so tell whether the proxy was applied before the reconnect,
    // for example "proxy=2 proxy.example:1080" followed by user name and password.
    const QvProxyInfo& proxy = m_param.m_proxyInfo;
    Add("force_reconnect_i proxy=" + std::to_string(proxy.type) + " " + proxy.address.ToString() + " " +
        proxy.username + " " + proxy.password.Reveal());
    return true;
  }
  bool ForceDisconnect_i() override { return Add("force_disconnect_i"), true; }
  int SendData(QvByteBuffer&) override { return 0; }
  int GetOption(uint32_t, void*, std::string&) override { return 0; }
  int SetOption(uint32_t, void*) override { return 0; }

  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  size_t Count(const std::string& prefix) {
    size_t count = 0;
    for (const auto& call : Calls()) count += call.compare(0, prefix.size(), prefix) == 0;
    return count;
  }
  std::atomic<int> timers{0};
  static inline std::atomic<int> deleted{0};

 private:
  void Add(const std::string& call) {
    // Every recorded hook passes through here, so each one is checked to run on the network
    // thread. The check does not abort: a call from another thread fails the test but is still
    // recorded, and its name appears in the message.
    EXPECT_TRUE(CQvTransportManager::Instance()->NetworkThread()->IsCurrent()) << call;
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Stands for the HTTP transport: remembers the sink it was made with.
class FakeHttpTransport : public IQvTransport {
 public:
  explicit FakeHttpTransport(IQvTransportSink* sink) : sink(sink) {}
  bool JoinSession(LPQV_TPCONFERENCECONFIG, LPQV_TPNETWORKPROXY, IFilter*) override { return false; }
  void LeaveSession() override {}
  int SendCommandData(IQvByteBuffer*) override { return 0; }
  int SendRtpData(IQvByteBuffer*) override { return 0; }
  int SendRtcpData(IQvByteBuffer*) override { return 0; }
  int SendDataUtf8(const std::string&) override { return 0; }
  int SendDataBinary(const std::string&) override { return 0; }
  IQvTransportSink* sink;
};

CKoTransport* MakeFakeSession(uint8_t type, CQvTransportManagerSink* sink, QvThread* thread) {
  return new FakeSessionTransport(type, sink, thread);
}
// Ignores the type, so both HTTP session types get the same fake. The signature has to match
// HttpTransportMaker, as SetTransportMakers takes a plain function pointer.
IQvTransport* MakeFakeHttp(uint8_t, IQvTransportSink* sink) {
  return new FakeHttpTransport(sink);
}

// A caller's filter that answers the QoS questions with fixed values.
class AnsweringFilter : public IFilter {
 public:
  int Filter(IQvByteBuffer*, uint32_t, int8_t& drop, uint32_t) override { return drop = 0; }
  void OnAdjustment(uint16_t state, uint32_t bandwidth, uint32_t, float, uint32_t, uint32_t) override {
    // Packs two arguments into one number so that one atomic shows both arrived: state 2 and
    // bandwidth 500 give 2 * 1000 + 500 = 2500.
    adjustments = state * 1000 + bandwidth;
  }
  // Writes a uint32_t through the untyped pointer, so the caller must pass the address of one. The
  // answers 77 and 99 differ from each other and from the transport's default of 8192, which shows
  // where a value came from and for which kind.
  int QueryRequire(uint8_t kind, void* out) override {
    *static_cast<uint32_t*>(out) = kind == 0 ? 77 : 99;
    return 0;
  }
  uint8_t GetDropFlag(int8_t) override { return 1; }
  uint8_t GetSessionType() override { return 0; }
  std::atomic<uint32_t> adjustments{0};
};

QV_TPCONFERENCECONFIG Conference(const std::string& url) {
  // The braces zero the whole record, so every field except the URL is left at zero.
  QV_TPCONFERENCECONFIG config{};
  QvSetRecordText(config.wszUrl, url);
  return config;
}

void SetCert(const std::string& commonName, const std::string& organization, bool ignore) {
  // Goes through the public entry point with the record a caller would fill, not straight to
  // SetCertConfig. All three settings are replaced each time, so nothing from an earlier call
  // remains.
  QV_TPCERTCONFIG cert{};
  QvSetRecordText(cert.wszCommonName, commonName);
  QvSetRecordText(cert.wszOrganization, organization);
  cert.bIgnoreBadCert = ignore ? 1 : 0;
  QvSetCertConfig(&cert);
}

FakeSessionTransport* AsFake(IQvTransport* transport) {
  // Gives null for a transport that is not a FakeSessionTransport, such as one made by the real
  // makers or an HTTP fake.
  return dynamic_cast<FakeSessionTransport*>(transport);
}

CQvTransportManager* Manager() {
  return CQvTransportManager::Instance();
}

// Everything the tracing library wrote for this process so far (its files
// carry the process id).
std::string TraceLog() {
  // The leading dot keeps other processes out: for process 123 the suffix is ".123.log", which a
  // file ending in ".5123.log" does not match.
  const std::string mine = "." + std::to_string(getpid()) + ".log";
  const char* home = getenv("XDG_STATE_HOME");
  std::string dir = std::string(home ? home : "") + "/Quorvel";
  std::string text;
  // A directory that cannot be opened gives an empty text, not a failure. The files are joined in
  // the order readdir returns them, which is not fixed, so the text is fit for searching but not
  // for comparing the order of lines across files.
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      if (entry->d_type != DT_REG || !std::string(entry->d_name).ends_with(mine)) continue;
      std::ifstream in(dir + "/" + entry->d_name);
      text += std::string(std::istreambuf_iterator<char>(in), {});
    }
    closedir(d);
  }
  return text;
}

// ---------------------------------------------------------------------------

TEST(CQvTransportManagerTest, ParseUrlFindsTheSchemeAtTheStartOnly) {
  struct Case {
    const char* url;
    bool ok, secure;
    int port;
    const char* host;
    const char* path;
  } cases[] = {
      {"wss://h:8443/socket?x=1", true, true, 8443, "h", "/socket?x=1"},
      {"https://h/p?next=ws://x", true, true, 443, "h", "/p?next=ws://x"},
      {"http://h", true, false, 80, "h", "/"},
      {"ws://h:abc", true, false, 0, "h", "/"},
      {"https://[::1]:8443/x", true, true, 8443, "[::1]", "/x"},
      {"ftp://h", false, true, 443, "", "/"},
      {"xws://h/", false, true, 443, "", "/"},
  };
  for (const Case& c : cases) {
    // Both start with values that the cases below do not expect from a refused URL. The expected
    // true and 443 therefore prove that ParseUrl writes its outputs on failure too.
    bool secure = false;
    int port = -1;
    std::string host, path;
    EXPECT_EQ(CQvTransportManager::ParseUrl(c.url, secure, port, host, path), c.ok) << c.url;
    EXPECT_EQ(secure, c.secure) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.url;
    }
    EXPECT_EQ(path, c.path) << c.url;
  }
}

// A port is digits up to 65535: larger, negative or mixed texts could reach
// another port once cut to 16 bits.
TEST(CQvTransportManagerTest, ParseUrlRefusesPortsNoSocketCanHave) {
  // Two of the refused ports would become 443 if cut to 16 bits: 65979 is 65536 + 443, and
  // 4294967739 is 4294967296 + 443. The value 65535 is the largest accepted, and leading zeros are
  // harmless, as 00443 reads as 443. A bracketed address must have its closing bracket, with
  // nothing but a port or path after it.
  struct Case {
    const char* url;
    bool ok;
    int port;
    const char* host;
  } cases[] = {
      {"wss://h:65535/socket", true, 65535, "h"}, {"wss://h:00443/socket", true, 443, "h"},
      {"ws://[::1]/socket", true, 80, "[::1]"},   {"wss://h:65979/socket", false, 443, ""},
      {"wss://h:-1/socket", false, 443, ""},      {"wss://h:+443/socket", false, 443, ""},
      {"wss://h:443x/socket", false, 443, ""},    {"wss://h:4294967739/socket", false, 443, ""},
      {"wss://[::1/socket", false, 443, ""},      {"wss://[::1]x/socket", false, 443, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    bool secure = false;
    int port = -1;
    std::string host, path;
    EXPECT_EQ(CQvTransportManager::ParseUrl(c.url, secure, port, host, path), c.ok);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(host, c.host);
  }
}

TEST(CQvTransportManagerTest, UrlForLogDropsQueryAndFragment) {
  EXPECT_EQ(CQvTransportManager::UrlForLog("https://h/board?access_token=T"), "https://h/board");
  EXPECT_EQ(CQvTransportManager::UrlForLog("wss://h/x#frag"), "wss://h/x");
  EXPECT_EQ(CQvTransportManager::UrlForLog("wss://h/x"), "wss://h/x");
}

// Runs before any test replaces the transport classes.
TEST(CQvTransportManagerEntryTest, UnknownTypesGiveNull) {
  RecordingSink sink;
  // The values 0 and 7 lie just outside the served range, where 1 to 4 are session transports and
  // 5 and 6 are HTTP.
  for (int type : {0, 7, 255}) {
    EXPECT_EQ(QvCreateTransport(&sink, static_cast<QvSessionType>(type)), nullptr) << type;
  }
  EXPECT_TRUE(Manager()->IsNetworkThreadStarted());  // started for any type
  IQvTransport* video = QvCreateTransport(&sink, QV_SESSION_VIDEO);
  EXPECT_NE(dynamic_cast<CKoVideoTransport*>(video), nullptr);
  EXPECT_EQ(QvDestroyTransport(video), 1);
  // The audio session has its transport; destroying it, with nothing joined,
  // stops the network thread and releases the transport.
  IQvTransport* audio = QvCreateTransport(&sink, QV_SESSION_AUDIO);
  EXPECT_NE(dynamic_cast<CKoAudioTransport*>(audio), nullptr);
  EXPECT_EQ(QvDestroyTransport(audio), 1);
  EXPECT_FALSE(Manager()->IsNetworkThreadStarted());
  // Null counts as already destroyed and gives 1, whereas an object the manager does not hold
  // gives 0. The stranger below lives on the stack, so the manager must refuse it by its address
  // and must not delete it.
  EXPECT_EQ(QvDestroyTransport(nullptr), 1);
  class Stranger : public IQvTransport {
    bool JoinSession(LPQV_TPCONFERENCECONFIG, LPQV_TPNETWORKPROXY, IFilter*) override { return false; }
    void LeaveSession() override {}
    int SendCommandData(IQvByteBuffer*) override { return 0; }
    int SendRtpData(IQvByteBuffer*) override { return 0; }
    int SendRtcpData(IQvByteBuffer*) override { return 0; }
    int SendDataUtf8(const std::string&) override { return 0; }
    int SendDataBinary(const std::string&) override { return 0; }
  } stranger;
  EXPECT_EQ(QvDestroyTransport(&stranger), 0);
}

// VerifyCert, first on certificates read from files, then inside handshakes.
class VerifyCertTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string dir = qvtest::MakeTempDir("verify");
    ASSERT_TRUE(qvtest::MakeTestCertificates(dir, "/O=Quorvel Root Org/CN=Quorvel Test Root",
                                             "/O=Quorvel Server Org/CN=localhost", &certs_));
    // OpenSSL looks up its default trust store through these two variables. Pointing them at the
    // test's own root lets the handshakes below build a chain to it, without touching the
    // certificates of the machine. They stay set for the whole suite and are restored once at its
    // end.
    environment_.Set("SSL_CERT_FILE", certs_.ca);
    environment_.Set("SSL_CERT_DIR", certs_.dir);
  }
  static void TearDownTestSuite() { environment_.Restore(); }
  static inline qvtest::ScopedEnvironment environment_;
  // The certificate settings belong to the process, not to the fixture. Left in place, the names
  // used here would decide the joins of later tests.
  void TearDown() override { SetCert("", "", false); }

  // The caller owns the result and frees it with X509_free. It is null when the file cannot be
  // opened or holds no PEM certificate.
  static X509* Load(const std::string& path) {
    FILE* file = fopen(path.c_str(), "r");
    X509* cert = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
    if (file) fclose(file);
    return cert;
  }

  static qvtest::TestCertificates certs_;
};
qvtest::TestCertificates VerifyCertTest::certs_;

TEST_F(VerifyCertTest, ChecksOrganisationOfCertificatesThatClaimTheName) {
  Manager();  // installs VerifyCert
  X509* server = Load(certs_.cert);
  X509* root = Load(certs_.ca);
  ASSERT_TRUE(server && root);
  // With a name and an organisation configured, a certificate is refused when its common name
  // contains that name and its organisation differs. A certificate that does not claim the name
  // passes, since the check sees each certificate of a chain and must not stop at the issuers. A
  // null certificate is refused unless bad certificates are ignored.
  struct Case {
    const char* cn;
    const char* org;
    bool ignore;
    X509* cert;
    bool accepted;
  } cases[] = {
      {"localhost", "Quorvel Server Org", false, server, true},
      {"localhost", "quorvel server org", false, server, false},  // letter case counts
      {"local", "Quorvel Server Org", false, server, true},       // substring of the common name
      {"localhost", "Other Org", false, root, true},              // root does not claim the name
      {"nomatch", "Other Org", false, server, true},
      {"localhost", "", false, server, true},  // no organisation configured
      {"", "Other Org", false, server, true},  // no name configured
      {"localhost", "Other Org", true, server, true},
      {"localhost", "Other Org", true, nullptr, true},  // ignore: the certificate is not even read
      {"localhost", "Other Org", false, nullptr, false},
  };
  for (const Case& c : cases) {
    // VerifyCert takes no settings as arguments but reads the process-wide ones, so they have to
    // be stored before each call.
    SetCert(c.cn, c.org, c.ignore);
    EXPECT_EQ(CQvTransportManager::VerifyCert(c.cert), c.accepted) << c.cn << " / " << c.org;
  }
  X509_free(server);
  X509_free(root);
}

TEST_F(VerifyCertTest, DecidesTlsHandshakesWithOpensslServer) {
  // Needed here as well, because a test filter can run this test alone and the handshakes depend
  // on the installed check.
  Manager();
  qvtest::QvPeerProcess server;
  // Port 0 lets the system choose a free port, so parallel runs do not collide. The server names
  // the chosen port in its ACCEPT line, which is awaited next; that also ensures it is listening
  // before the first connection.
  ASSERT_TRUE(server.Start(
      {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", certs_.cert, "-key", certs_.key, "-rev"}));
  uint16_t port = static_cast<uint16_t>(std::stoi(server.WaitForLine("ACCEPT 127.0.0.1:")));
  QvThread thread("verify-tls");
  ASSERT_TRUE(thread.Start());
  // The check runs for the root too: the name "Quorvel" is not in "localhost" but is in "Quorvel
  // Test Root", so the organisation is compared with that of the root. The host "wrong.localhost"
  // does not match the server's certificate, and that refusal stands even when VerifyCert accepts.
  // The ignore switch lifts it.
  struct Case {
    const char* cn;
    const char* org;
    bool ignore;
    const char* host;
    bool accepted;
  } cases[] = {
      {"", "", false, "localhost", true},
      {"localhost", "Quorvel Server Org", false, "localhost", true},
      {"localhost", "Quorvel Server ORG", false, "localhost", false},
      {"Quorvel", "Quorvel Server Org", false, "localhost",
       false},  // the root claims it and is not of that org
      {"Quorvel", "Quorvel Root Org", false, "localhost", true},
      {"nomatch", "Other Org", false, "localhost", true},
      {"localhost", "Other Org", true, "wrong.localhost", true},  // the ignore switch
      {"nomatch", "Other Org", false, "wrong.localhost", false},  // VerifyCert's yes never overrides
  };
  for (const Case& c : cases) {
    SetCert(c.cn, c.org, c.ignore);
    qvtest::SocketProbe probe(&thread, [&](QvSocketFactory& factory) {
      factory.UseSsl(c.host);
      factory.SetIgnoreBadCert(CQvTransportManager::GetCertConfig().ignoreBadCert);
    });
    bool connected = probe.Connect(QvSocketAddress("127.0.0.1", port));
    EXPECT_EQ(connected, c.accepted) << c.cn << " / " << c.org << " / " << c.host;
    if (!connected) {
      // Makes sure that the refusal came from the certificate. Without this, a server that had
      // died would pass for the expected rejection.
      EXPECT_EQ(probe.close_error(), kQvSocketErrCertificate) << c.cn;
    }
  }
  // The runtime's own error lines reach the trace log through CQvLogStream.
  if (access(QV_BINARY_DIR "/lib/quorvel/libqvtracer.so", F_OK) == 0) {
    EXPECT_NE(TraceLog().find("CQvLogStream::OnLogMessage"), std::string::npos);
    EXPECT_NE(TraceLog().find("TLS handshake with localhost failed"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The makers matter when a slot is filled, not for a transport that already exists. The entry
    // test that used the real classes has destroyed its transports by now, so the session tests
    // get fakes.
    CQvTransportManager::SetTransportMakers(&MakeFakeSession, &MakeFakeHttp);
    SetCert("", "", false);
  }
  // Static because the transports belong to the manager and outlive a single test. A sink owned by
  // one test would leave them with a dangling pointer when the next test starts.
  static RecordingSink first_, second_;
};
RecordingSink ManagerTest::first_, ManagerTest::second_;

TEST_F(ManagerTest, CreatingAgainGivesTheSameObject) {
  IQvTransport* ds = QvCreateTransport(&first_, QV_SESSION_DS);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(QvCreateTransport(&second_, QV_SESSION_DS), ds);
  IQvTransport* http = QvCreateTransport(&first_, QV_SESSION_HTTP);
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(QvCreateTransport(&second_, QV_SESSION_HTTP), http);
  EXPECT_EQ(static_cast<FakeHttpTransport*>(http)->sink, &first_);  // HTTP keeps its first sink
  // The session transport reports to the second sink only.
  QV_TPCONFERENCECONFIG config = Conference("https://server/board");
  ASSERT_TRUE(ds->JoinSession(&config, nullptr, nullptr));
  // Posted from the test's thread and delivered later on the transport's callback thread, hence
  // the wait on the next line.
  AsFake(ds)->PostOnReceiveDataUtf8("hi");
  ASSERT_TRUE(Eventually([&] { return second_.Has("utf8 hi"); }));
  EXPECT_FALSE(first_.Has("utf8 hi"));
  EXPECT_NE(second_.thread.load(), Manager()->NetworkThread());  // its own callback thread
  // The transport object is shared with the tests that follow, and a joined one refuses another
  // join.
  ds->LeaveSession();
}

TEST_F(ManagerTest, SecondJoinIsRefusedAndPostsNothing) {
  IQvTransport* ds = QvCreateTransport(&first_, QV_SESSION_DS);
  FakeSessionTransport* fake = AsFake(ds);
  // The fake may already hold calls from earlier tests, so the test counts from here and not from
  // zero.
  size_t joins = fake->Count("join_i");
  QV_TPCONFERENCECONFIG config = Conference("https://server/board");
  ASSERT_TRUE(ds->JoinSession(&config, nullptr, nullptr));
  EXPECT_FALSE(ds->JoinSession(&config, nullptr, nullptr));
  ASSERT_TRUE(Eventually([&] { return fake->Count("join_i") == joins + 1; }));
  Manager()->NetworkThread()->Invoke([] {});  // anything posted would have run by now
  EXPECT_EQ(fake->Count("join_i"), joins + 1);
  EXPECT_TRUE(Eventually([&] { return first_.timers >= 2; }));  // the 500 ms tick while joined
  ds->LeaveSession();
}

TEST_F(ManagerTest, CertificateRefusalDoesNotCountAsJoined) {
  IQvTransport* ds = QvCreateTransport(&first_, QV_SESSION_DS);
  FakeSessionTransport* fake = AsFake(ds);
  first_.Reset();
  size_t joins = fake->Count("join_i");
  SetCert("good.example", "Org", false);
  QV_TPCONFERENCECONFIG evil = Conference("https://evil.example/board?access_token=SECRET-TOKEN");
  EXPECT_FALSE(ds->JoinSession(&evil, nullptr, nullptr));
  EXPECT_FALSE(fake->IsJoined());
  // Longer than the 500 ms tick, so a callback thread started by mistake would have shown at least
  // one tick by now.
  std::this_thread::sleep_for(milliseconds(700));
  EXPECT_EQ(first_.timers, 0);  // no tick: the callback thread was not started for it
  // The refusal blocks nothing: the right server joins at once.
  QV_TPCONFERENCECONFIG good = Conference("https://good.example/board?access_token=SECRET-TOKEN");
  EXPECT_TRUE(ds->JoinSession(&good, nullptr, nullptr));
  // The count rises by one over both attempts, which also shows that the refused join posted
  // nothing to the network thread.
  ASSERT_TRUE(Eventually([&] { return fake->Count("join_i") == joins + 1; }));
  ds->LeaveSession();
  // The refusal's log line names the server without the token (when the
  // tracing library is built, the test writes a real log).
  if (access(QV_BINARY_DIR "/lib/quorvel/libqvtracer.so", F_OK) == 0) {
    std::string log = TraceLog();
    EXPECT_NE(log.find("wrong,CertCommonName=good.example,ServerAddr=https://evil.example/board"),
              std::string::npos);
    EXPECT_EQ(log.find("SECRET-TOKEN"), std::string::npos);
  }
}

TEST_F(ManagerTest, NothingReachesTheSinkAfterLeave) {
  IQvTransport* ds = QvCreateTransport(&first_, QV_SESSION_DS);
  FakeSessionTransport* fake = AsFake(ds);
  QV_TPCONFERENCECONFIG config = Conference("https://server/board");
  ASSERT_TRUE(ds->JoinSession(&config, nullptr, nullptr));
  ds->LeaveSession();
  // The leave must have run on the network thread before the sink is cleared. What is posted after
  // that is late by definition, and anything recorded from then on is a failure.
  ASSERT_TRUE(Eventually([&] { return fake->Count("leave_i") >= 1; }));
  first_.Reset();
  Manager()->NetworkThread()->Invoke([&] {
    fake->PostOnJoinSessionConfirm(7);
    fake->PostOnLeaveSessionConfirm(1, 20);
    fake->PostOnReceiveDataBinary("late");
  });
  // Gives both a late event and a 500 ms tick time to appear before the sink is expected to be
  // empty.
  std::this_thread::sleep_for(milliseconds(600));
  EXPECT_TRUE(first_.Events().empty());
  EXPECT_EQ(first_.timers, 0);
}

TEST_F(ManagerTest, SendsAreCopiedToTheNetworkThread) {
  IQvTransport* ds = QvCreateTransport(&first_, QV_SESSION_DS);
  FakeSessionTransport* fake = AsFake(ds);
  EXPECT_EQ(ds->SendDataBinary(""), 0);  // nothing to send, still posted
  EXPECT_EQ(ds->SendDataUtf8("text"), 4);
  {
    QvByteBuffer buffer("abcdef");
    // Moves the read position past "ab", so 4 of the 6 bytes remain. The send must report and copy
    // the unread part alone, which the hook records as "command_i 4".
    buffer.Consume(2);
    EXPECT_EQ(ds->SendCommandData(&buffer), 4);
  }  // the network thread has its own copy
  ASSERT_TRUE(Eventually([&] { return fake->Count("command_i 4") == 1; }));
  // The command was posted last and tasks run in the order they were posted, so the two earlier
  // sends are in the list as well.
  auto calls = fake->Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "binary_i []"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "utf8_i text"), calls.end());
}

TEST_F(ManagerTest, FilterFaceAnswersFromStoredValuesAndRefreshesThem) {
  IQvTransport* ds = QvCreateTransport(&first_, QV_SESSION_DS);
  FakeSessionTransport* fake = AsFake(ds);
  QvThread* network = Manager()->NetworkThread();
  auto query = [&](uint8_t kind) {
    uint32_t value = 0;
    // Invoke returns after the task has run, so the lambda may write to a local variable and the
    // value is ready on the next line.
    network->Invoke([&] { fake->QueryRequire(kind, &value); });
    return value;
  };
  auto drop = [&] {
    // Starts at 9, which neither the default 0 nor the filter's 1 can be confused with.
    uint8_t flag = 9;
    network->Invoke([&] { flag = fake->GetDropFlag(1); });
    return flag;
  };
  // No caller's filter: the defaults, for ever.
  EXPECT_EQ(query(0), 8192u);
  EXPECT_EQ(query(1), 8192u);
  EXPECT_EQ(drop(), 0);
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(query(1), 8192u);
  // A caller's filter answers on the callback thread; the next answer is its.
  AnsweringFilter filter;
  QV_TPCONFERENCECONFIG config = Conference("https://server/board");
  ASSERT_TRUE(ds->JoinSession(&config, nullptr, &filter));
  // These answers are dropped on purpose. Each query returns the stored value at once and has the
  // filter asked on the callback thread, so 77, 99 and 1 can only show up in a later query, which
  // the polling below waits for.
  query(0);
  query(1);
  drop();
  EXPECT_TRUE(Eventually([&] { return query(0) == 77 && query(1) == 99 && drop() == 1; }));
  network->Invoke([&] { fake->OnAdjustment(2, 500, 0, 0.5f, 0, 0); });
  EXPECT_TRUE(Eventually([&] { return filter.adjustments == 2500; }));
  // Starts at 5 so that the 0 expected afterwards proves that Filter wrote to it.
  int8_t dropped = 5;
  EXPECT_EQ(fake->Filter(nullptr, 0, dropped, 0), 0);
  EXPECT_EQ(dropped, 0);
  ds->LeaveSession();
}

TEST_F(ManagerTest, ReachabilityChangesForceReconnectOrDisconnect) {
  IQvTransport* ds = QvCreateTransport(&first_, QV_SESSION_DS);
  FakeSessionTransport* fake = AsFake(ds);
  QvSetReachabilityNetworkStatus(static_cast<QVNetworkStatus>(1));
  size_t reconnects = fake->Count("force_reconnect_i");
  size_t disconnects = fake->Count("force_disconnect_i");
  QvSetReachabilityNetworkStatus(static_cast<QVNetworkStatus>(2));  // 1 -> 2 is a change
  QvSetReachabilityNetworkStatus(static_cast<QVNetworkStatus>(2));  // no change
  QvSetReachabilityNetworkStatus(QV_NETWORK_NOT_REACHABLE);
  // An empty task that is waited for acts as a barrier: whatever the status changes posted has run
  // before the counts are read. Three calls but two changes give one reconnect and one disconnect.
  Manager()->NetworkThread()->Invoke([] {});
  EXPECT_EQ(fake->Count("force_reconnect_i"), reconnects + 1);
  EXPECT_EQ(fake->Count("force_disconnect_i"), disconnects + 1);
  EXPECT_EQ(Manager()->currentReachabilityStatus(), QV_NETWORK_NOT_REACHABLE);

  QV_TPNETWORKPROXY proxy{};
  proxy.nSocket5Enabled = 1;
  QvSetRecordText(proxy.wszProxy, "proxy.example");
  proxy.nPort = 1080;
  proxy.nAuthentication = 1;
  // The name is "ué" in UTF-8 and has to come back byte for byte after passing through the wide
  // text field of the record.
  QvSetRecordText(proxy.wszUserName, "u\xc3\xa9");
  QvSetRecordText(proxy.wszPassword, "pw");
  QvSetReachabilityNetworkStatusWithProxy(QV_NETWORK_REACHABLE, &proxy);
  QvSetRecordText(proxy.wszProxy, std::string(64, 'h'));  // too long a host is not used
  // Puts a real change before the next line. Going from reachable to reachable would force no
  // reconnect, and the overlong host would go untested.
  QvSetReachabilityNetworkStatusWithProxy(QV_NETWORK_NOT_REACHABLE, &proxy);
  QvSetReachabilityNetworkStatusWithProxy(QV_NETWORK_REACHABLE, &proxy);
  QvSetReachabilityNetworkStatusWithProxy(QV_NETWORK_REACHABLE, nullptr);  // unchanged: proxy not applied
  Manager()->NetworkThread()->Invoke([] {});
  auto calls = fake->Calls();
  std::vector<std::string> reconnectCalls;
  for (const auto& call : calls) {
    if (call.starts_with("force_reconnect_i")) reconnectCalls.push_back(call);
  }
  // One reconnect comes from the change 1 -> 2, one from the first proxy and one from the overlong
  // host. The last two are compared: the final one keeps port, user name and password but has an
  // empty host, hence ":1080".
  ASSERT_GE(reconnectCalls.size(), 3u);
  EXPECT_EQ(reconnectCalls[reconnectCalls.size() - 2],
            "force_reconnect_i proxy=2 proxy.example:1080 u\xc3\xa9 pw");
  EXPECT_EQ(reconnectCalls.back(), "force_reconnect_i proxy=2 :1080 u\xc3\xa9 pw");
}

TEST_F(ManagerTest, LeavingTheLastJoinedSessionStopsTheNetworkThread) {
  IQvTransport* ds = QvCreateTransport(&first_, QV_SESSION_DS);
  IQvTransport* http = QvCreateTransport(&first_, QV_SESSION_HTTP);
  QV_TPCONFERENCECONFIG config = Conference("https://server/board");
  ASSERT_TRUE(ds->JoinSession(&config, nullptr, nullptr));
  // Read before the destroy, because the counter runs across tests. StopNetworkThread blocks until
  // the thread has ended, so the new value can be checked right after the call without polling.
  int deleted = FakeSessionTransport::deleted;
  EXPECT_EQ(QvDestroyTransport(ds), 1);
  EXPECT_FALSE(Manager()->IsNetworkThreadStarted());
  EXPECT_EQ(FakeSessionTransport::deleted, deleted + 1);  // released with the thread
  EXPECT_EQ(Manager()->GetSocketFactory(), nullptr);
  // HTTP transports live on; a new create starts everything again.
  EXPECT_EQ(QvCreateTransport(&second_, QV_SESSION_HTTP), http);
  IQvTransport* again = QvCreateTransport(&first_, QV_SESSION_DS);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(Manager()->IsNetworkThreadStarted());
  // The socket factory is made on the network thread, so it may appear a moment after the create
  // call returns.
  EXPECT_TRUE(Eventually([&] { return Manager()->GetSocketFactory() != nullptr; }));
  EXPECT_EQ(QvDestroyTransport(http), 1);
  EXPECT_EQ(QvDestroyTransport(http), 0);  // gone
}

// From here on a server web socket exists and keeps the network thread.
TEST_F(ManagerTest, ServerWebSocketClosedByTheNetworkCanJoinAgain) {
  IQvTransport* biz = QvCreateTransport(&first_, QV_SESSION_BIZ);
  FakeSessionTransport* fake = AsFake(biz);
  first_.Reset();
  QV_TPCONFERENCECONFIG config = Conference("wss://server/board");
  ASSERT_TRUE(biz->JoinSession(&config, nullptr, nullptr));
  Manager()->NetworkThread()->Invoke([&] { fake->PostOnLeaveSessionConfirm(45, 10); });
  ASSERT_TRUE(Eventually([&] { return first_.Has("leave 45 10"); }));
  // An exact count works here, unlike for the shared transport of the other tests, since this is
  // the first time the test program creates this one.
  EXPECT_TRUE(Eventually([&] { return fake->Count("leave_i") == 1; }));
  EXPECT_FALSE(fake->IsJoined());
  EXPECT_TRUE(biz->JoinSession(&config, nullptr, nullptr));  // no LeaveSession needed
  // Destroying it only leaves: the object and the network thread stay.
  EXPECT_EQ(QvDestroyTransport(biz), 1);
  EXPECT_TRUE(Manager()->IsNetworkThreadStarted());
  EXPECT_EQ(QvCreateTransport(&first_, QV_SESSION_BIZ), biz);
}

TEST_F(ManagerTest, WithAServerWebSocketDestroyingOthersKeepsTheThread) {
  IQvTransport* ds = QvCreateTransport(&first_, QV_SESSION_DS);
  QV_TPCONFERENCECONFIG config = Conference("https://server/board");
  ASSERT_TRUE(ds->JoinSession(&config, nullptr, nullptr));
  EXPECT_EQ(QvDestroyTransport(ds), 1);
  EXPECT_TRUE(Manager()->IsNetworkThreadStarted());
  // Reading the object after destroying it is valid in this case: with the network thread kept,
  // the call leaves the session but does not release the transport.
  EXPECT_FALSE(AsFake(ds)->IsJoined());
  // The 100 ms timer keeps serving the transports that exist.
  int timers = AsFake(ds)->timers;
  // At least three more calls are needed, so a single timer event still on its way cannot satisfy
  // the check; the timer has to keep firing.
  EXPECT_TRUE(Eventually([&] { return AsFake(ds)->timers > timers + 2; }));
}

}  // namespace
