// test-label: peer
// test-timeout: 300
#include "transport/session/CKoHttpTransport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include "testing/OutsideTool.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TestTime.h"
#include "testing/transport/HttpTestSupport.h"

namespace {

using httptest::EchoHeaders;
using httptest::EchoLine;
using httptest::HttpRecord;
using httptest::Pattern;
using httptest::RecordingSink;
using httptest::Report;
using httptest::StartPeer;
using httptest::Stat;

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty string, the
// same as an empty file, so tests that care whether a file is there ask boost::filesystem::exists.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces any earlier contents. The temporary stream closes at the end of the statement, so the
// data is in the file when the function returns.
void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

std::string Md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
  std::string hex;
  // Two hex digits and the terminating NUL. An MD5 digest has 16 bytes, so the result is 32
  // lower-case characters.
  char byte[3];
  for (unsigned i = 0; i < length; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

// Certificates made by openssl for the https peers: "trusted" is the only one
// in the trust store (SSL_CERT_FILE, read when TLS is first used), "untrusted"
// is self-signed and nowhere.
class CertificateEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    dir = qvtest::MakeTempDir("certs");
    for (const char* name : {"trusted", "untrusted"}) {
      std::string command =
          "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost "
          "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
          dir + "/" + name + ".key -out " + dir + "/" + name + ".pem 2>/dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    environment_.Set("SSL_CERT_FILE", dir + "/trusted.pem");
  }
  void TearDown() override { environment_.Restore(); }
  // Static, because the tests have no pointer to the environment but need the certificate and key
  // paths to start their https peers.
  static inline std::string dir;

 private:
  qvtest::ScopedEnvironment environment_;
};
// Registered during static initialization, so it is in place before the tests run. googletest
// takes ownership and deletes the environment, which is why the pointer is only kept to have
// something to initialize.
const auto* const kCertificates = ::testing::AddGlobalTestEnvironment(new CertificateEnvironment);

// A plain-HTTP server of our own per test: the tests count its sockets.
class HttpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peer speaks plain http, which CheckCert refuses unless bad certificates are ignored. The
    // setting is not part of the transport, so each test starts by setting it again and may change
    // it later.
    httptest::SetCertConfig(true);
    port_ = StartPeer(server_, {httptest::PeerScript("http_server.py")});
    ASSERT_GT(port_, 0);
    transport_ = std::make_unique<CKoHttpTransport>(&sink_);
  }
  // Ends the worker while the members of derived fixtures still exist. CallingBackTest owns its
  // sink, which would be destroyed before this class's transport_ if the transport were left to
  // the destructor.
  void TearDown() override { transport_.reset(); }

  std::string Url(const std::string& path, int port = 0) const {
    return "http://127.0.0.1:" + std::to_string(port ? port : port_) + path;
  }
  // The base number has twelve digits, so the last group keeps its length: the first uuid of a
  // test ends in 100000000001. The counter starts again with each test, which is fine as each has
  // its own transport and sink.
  std::wstring NextUuid() { return L"00000000-0000-0000-0000-" + std::to_wstring(100000000000 + ++counter_); }

  // Runs one request and returns its final report.
  template <typename Op>
  Report Run(HttpRecord record, Op op, LPQV_TPNETWORKPROXY proxy = nullptr) {
    std::wstring uuid(record.config.wszUuid);
    // Counted before the request is made, so that for a uuid used a second time WaitFinal waits
    // for the new report and does not return the old one.
    size_t earlier = sink_.FinalCount(uuid);
    // EXPECT rather than ASSERT, because googletest's fatal assertions can only be used in
    // functions returning void.
    EXPECT_EQ((transport_.get()->*op)(record.get(), proxy), CKoHttpTransport::kQueued);
    return sink_.WaitFinal(uuid, std::chrono::seconds(20), earlier);
  }
  Report Get(const std::string& url, int timeout = 0) {
    return Run(HttpRecord(NextUuid(), url).Timeout(timeout), &IQvTransport::HttpGet);
  }
  // This is a request through the transport too: it takes a pooled connection if one is free and
  // is itself part of what the server counts.
  std::string Stats() { return Get(Url("/stats")).body; }

  qvtest::QvPeerProcess server_;
  int port_ = 0;
  RecordingSink sink_;
  std::unique_ptr<CKoHttpTransport> transport_;
  int counter_ = 0;
};

TEST_F(HttpTransportTest, SendsTheHeaderTableInOrderWithTheClientsOwnRules) {
  HttpRecord record(NextUuid(), Url("/echo?x=1"));
  record.Agent("QvTest/1.0").Cookie("sid=abc");
  // Each entry meets a different rule. The caller's Host and Connection are replaced, Cookie is
  // joined with the record's own cookie, and the two spellings of Accept are merged into one
  // header. X-Empty is left out for its empty value, but unlike an empty name it does not end the
  // table, as the entries after it still count.
  record.Header(0, "X-First", "1")
      .Header(1, "Host", "wrong.example:99")
      .Header(2, "Cookie", "a=1")
      .Header(3, "Accept", "text/plain")
      .Header(4, "X-Empty", "")
      .Header(5, "accept", "application/json")
      .Header(6, "Connection", "close");
  Report r = Run(record, &IQvTransport::HttpGet);
  ASSERT_EQ(r.kind, Report::kComplete) << httptest::KindName(r.kind);
  EXPECT_EQ(EchoLine(r.body), "GET /echo?x=1 HTTP/1.1");
  std::vector<std::pair<std::string, std::string>> expected = {
      {"X-First", "1"},
      {"Host", "127.0.0.1"},
      {"Cookie", "a=1,sid=abc"},
      {"Accept", "text/plain,application/json"},
      {"Connection", "keep-alive"},
      {"Content-Length", "0"},
      {"User-Agent", "QvTest/1.0"},
  };
  EXPECT_EQ(EchoHeaders(r.body), expected);
}

TEST_F(HttpTransportTest, HeaderTableEndsAtTheFirstEmptyNameAndHoldsSixteen) {
  HttpRecord full(NextUuid(), Url("/echo"));
  for (int i = 0; i < 16; ++i) full.Header(i, "X-H" + std::to_string(i), std::to_string(i));
  Report r = Run(full, &IQvTransport::HttpGet);
  ASSERT_EQ(r.kind, Report::kComplete);
  int seen = 0;
  // rfind with position 0 tests for a prefix, so the headers the client adds itself, such as Host,
  // are not counted.
  for (const auto& [name, value] : EchoHeaders(r.body)) seen += name.rfind("X-H", 0) == 0;
  EXPECT_EQ(seen, 16);

  HttpRecord cut(NextUuid(), Url("/echo"));
  // Entry 3 has no name, so entries 0 to 2 are sent and 4 to 15 are ignored although they are
  // filled in.
  for (int i = 0; i < 16; ++i) cut.Header(i, i == 3 ? "" : "X-H" + std::to_string(i), std::to_string(i));
  r = Run(cut, &IQvTransport::HttpGet);
  seen = 0;
  for (const auto& [name, value] : EchoHeaders(r.body)) seen += name.rfind("X-H", 0) == 0;
  EXPECT_EQ(seen, 3);
}

TEST_F(HttpTransportTest, ReusesTheKeptAliveConnectionForConsecutiveRequests) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Get(Url("/bytes/100")).kind, Report::kComplete);
  // The five requests and the one for the statistics all went over the same connection; a pool
  // that was not reused would show as a higher count.
  EXPECT_EQ(Stat(Stats(), "accepted"), 1);
}

TEST_F(HttpTransportTest, LetsGoOfConnectionsUnusedForTheIdlePeriod) {
  // An idle period of one second replaces the default of 30. The sweep also runs once a second, so
  // the connection should be gone after about two seconds, well within the ten the poll allows.
  transport_ = std::make_unique<CKoHttpTransport>(&sink_, std::chrono::seconds(1));
  ASSERT_EQ(Get(Url("/bytes/100")).kind, Report::kComplete);
  // Read on connections of curl's own, closed as it ends: a request through
  // the transport would take the pooled connection and keep it alive. Once
  // the idle period and a sweep passed, curl's is the only one open.
  std::string stats;
  ASSERT_TRUE(qvtest::PollUntil(
      [&] {
        stats = qvtest::RunTool("curl -s " + Url("/stats")).output;
        return Stat(stats, "open_now") == 1;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(100)))
      << "the client kept its idle connection: " << stats;
  // The transport's next requests need one connection of its own, which it
  // keeps: curl's last one counts as open until the server has seen it close.
  std::string next;
  EXPECT_TRUE(qvtest::PollUntil(
      [&] {
        next = Stats();
        return Stat(next, "open_now") == 1;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(100)))
      << next;
  // stats comes from the last curl call, so one more accepted connection means that all polls of
  // the second loop shared a single new one.
  EXPECT_EQ(Stat(next, "accepted"), Stat(stats, "accepted") + 1) << next;
}

TEST_F(HttpTransportTest, SendsOnceMoreWhenAKeptAliveConnectionWasDropped) {
  // The server answers this request and then drops the connection, which the client still holds as
  // reusable. The next request is sent on it, fails, and has to be sent again on a new connection.
  ASSERT_EQ(Get(Url("/drop-next")).body, "first");
  Report r = Get(Url("/echo"));
  ASSERT_EQ(r.kind, Report::kComplete) << httptest::KindName(r.kind) << " " << r.error;
  EXPECT_EQ(EchoLine(r.body), "GET /echo HTTP/1.1");
  // The first connection and the one for the repeated request; the statistics request reuses the
  // second.
  EXPECT_EQ(Stat(Stats(), "accepted"), 2);
}

TEST_F(HttpTransportTest, ReadsContentLengthAndChunkedBodiesFromBothServers) {
  qvtest::QvPeerProcess aio;
  int aioPort = StartPeer(aio, {httptest::PeerScript("http_aiohttp.py")});
  ASSERT_GT(aioPort, 0);
  for (int port : {port_, aioPort}) {
    for (const char* kind : {"bytes", "chunked"}) {
      // Size 0 checks that an empty body still completes, in both framings, rather than waiting
      // for data.
      for (size_t n : {size_t{0}, size_t{1}, size_t{300000}}) {
        SCOPED_TRACE(std::to_string(port) + " " + kind + " " + std::to_string(n));
        Report r = Get(Url("/" + std::string(kind) + "/" + std::to_string(n), port));
        ASSERT_EQ(r.kind, Report::kComplete);
        // EXPECT_TRUE on the comparison keeps a failure from printing 300000 bytes, as EXPECT_EQ
        // would.
        EXPECT_TRUE(r.body == Pattern(n));
      }
    }
  }
}

// A server that streams more than the memory limit cannot grow the client: the
// request ends with one "too much data" error (result 3, code type 20 without a
// proxy) whichever way the body is framed; a body at the limit still completes.
TEST_F(HttpTransportTest, AnswersKeptInMemoryStopAtTheBodyLimit) {
  constexpr size_t kLimit = 256 * 1024;
  transport_ = std::make_unique<CKoHttpTransport>(&sink_, CKoHttpTransport::kPoolIdle, kLimit);
  qvtest::QvPeerProcess aio;
  int aioPort = StartPeer(aio, {httptest::PeerScript("http_aiohttp.py")});
  ASSERT_GT(aioPort, 0);
  struct Case {
    int port;
    const char* path;
  } cases[] = {{port_, "/bytes/"},
               {port_, "/chunked/"},
               {port_, "/until-close/"},
               {aioPort, "/bytes/"},
               {aioPort, "/chunked/"}};
  using Op = int (IQvTransport::*)(LPQV_TPHTTPCONFIG, LPQV_TPNETWORKPROXY);
  std::vector<std::wstring> uuids;
  // Five paths, two operations and two sizes make 20 requests. The sizes are 262144 bytes, exactly
  // at the limit, and 1048576, four times as much.
  for (const Case& c : cases) {
    for (Op op : {&IQvTransport::HttpGet, &IQvTransport::HttpPost}) {
      for (size_t size : {kLimit, 4 * kLimit}) {
        SCOPED_TRACE(std::to_string(c.port) + " " + c.path + std::to_string(size) +
                     (op == &IQvTransport::HttpPost ? " POST" : " GET"));
        uuids.push_back(NextUuid());
        Report r = Run(HttpRecord(uuids.back(), Url(c.path + std::to_string(size), c.port)).Body("x"), op);
        if (size <= kLimit) {
          ASSERT_EQ(r.kind, Report::kComplete) << httptest::KindName(r.kind) << " " << r.error;
          EXPECT_TRUE(r.body == Pattern(size));
        } else {
          ASSERT_EQ(r.kind, Report::kError) << httptest::KindName(r.kind);
          EXPECT_EQ(r.error, 3);
          EXPECT_EQ(r.codeType, 20u);
          EXPECT_TRUE(r.body.empty());
        }
      }
    }
  }
  // Past a sweep, nothing more came for any of them (no timeout, no second report).
  std::this_thread::sleep_for(std::chrono::milliseconds(CKoHttpTransport::kSweepMs + 300));
  // The wait was 1300 ms, one sweep of 1000 ms and some slack, so a client wrongly left in
  // running_ could have shown itself by now.
  for (const std::wstring& uuid : uuids) EXPECT_EQ(sink_.FinalCount(uuid), 1u);
}

TEST_F(HttpTransportTest, ReportsStatusesOtherThan200AsErrorsWithTheirBody) {
  struct Case {
    int status;
    std::string body;
  } cases[] = {{204, ""}, {404, "status 404"}, {407, "status 407"}, {500, "status 500"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    Report r = Get(Url("/status/" + std::to_string(c.status)));
    ASSERT_EQ(r.kind, Report::kError);
    EXPECT_EQ(r.error, c.status);
    EXPECT_EQ(r.codeType, 10u);
    EXPECT_EQ(r.body, c.body);
  }
}

TEST_F(HttpTransportTest, FollowsRedirectChainsUnderOneUuidAndReportsTheRest) {
  // The redirect answers in between must not be reported: Run returns the first final report for
  // the uuid, so a reported hop would show up here as the wrong kind.
  Report r = Get(Url("/chain/3"));
  ASSERT_EQ(r.kind, Report::kComplete);
  EXPECT_EQ(r.body, "end of chain");

  r = Run(HttpRecord(NextUuid(), Url("/chain/1")), &IQvTransport::HttpGetWithoutRedirect);
  ASSERT_EQ(r.kind, Report::kRedirect);
  EXPECT_NE(r.Header("Location").find("/chain/0"), std::string::npos);

  // The header table belongs to the first exchange only.
  HttpRecord tabled(NextUuid(), Url("/goto?to=" + Url("/echo")));
  tabled.Header(0, "Authorization", "Bearer first-hop-only");
  r = Run(tabled, &IQvTransport::HttpGet);
  ASSERT_EQ(r.kind, Report::kComplete);
  // The echoed request is that of the second exchange, so the header set for the first would be
  // visible here had it been carried along.
  EXPECT_EQ(r.body.find("Authorization"), std::string::npos);

  r = Get(Url("/goto?to=/echo"));  // relative: not followed
  ASSERT_EQ(r.kind, Report::kRedirect);
  EXPECT_EQ(r.Header("Location"), "/echo");
  EXPECT_EQ(r.body, "moved");

  // Ten hops are followed, the eleventh answer is reported.
  r = Get(Url("/loop"));
  ASSERT_EQ(r.kind, Report::kRedirect);
  // The server counts the first request and the ten followed ones. A client that followed once
  // more would give 12 even if its report looked the same.
  EXPECT_EQ(Stat(Stats(), "requests/loop"), 11);
}

TEST_F(HttpTransportTest, AnsweredPostsAreNotRedirected) {
  qvtest::QvPeerProcess aio;
  int aioPort = StartPeer(aio, {httptest::PeerScript("http_aiohttp.py")});
  ASSERT_GT(aioPort, 0);
  // Seven bytes long, the 7 that the length checks at the end of the test expect.
  std::string body = "{\"a\":1}";
  HttpRecord record(NextUuid(), Url("/see-other", aioPort));
  record.Body(body).Header(0, "Content-Type", "application/json");
  Report r = Run(record, &IQvTransport::HttpPost);
  // HttpPost reports the redirect answer itself, where HttpGet would go on to an absolute target.
  ASSERT_EQ(r.kind, Report::kRedirect);
  EXPECT_EQ(r.Header("Location"), "/echo");

  HttpRecord echo(NextUuid(), Url("/echo", aioPort));
  echo.Body(body);
  r = Run(echo, &IQvTransport::HttpPost);
  ASSERT_EQ(r.kind, Report::kComplete);
  EXPECT_EQ(EchoLine(r.body), "POST /echo HTTP/1.1");
  // The first check is on the header the client sent, the second on the number of body bytes the
  // server received; together they show that the length was right and the body complete.
  EXPECT_NE(r.body.find("Content-Length: 7\n"), std::string::npos);
  EXPECT_NE(r.body.find("body 7\n"), std::string::npos);
}

TEST_F(HttpTransportTest, CookieGoesOnlyToTheOriginItWasGivenFor) {
  qvtest::QvPeerProcess other;
  int otherPort = StartPeer(other, {httptest::PeerScript("http_aiohttp.py")});
  ASSERT_GT(otherPort, 0);
  auto cookieAfter = [&](const std::string& target) {
    HttpRecord record(NextUuid(), Url("/goto?to=" + target));
    record.Cookie("sid=secret");
    Report r = Run(record, &IQvTransport::HttpGet);
    EXPECT_EQ(r.kind, Report::kComplete);
    for (const auto& [name, value] : EchoHeaders(r.body)) {
      if (name == "Cookie") return value;
    }
    return std::string("(none)");
  };
  EXPECT_EQ(cookieAfter(Url("/echo")), "sid=secret");
  EXPECT_EQ(cookieAfter(Url("/echo", otherPort)), "(none)");
}

// Each test gets a new folder, so a target or a ".temp" file found in it can only come from that
// test's own download.
class DownloadTest : public HttpTransportTest {
 protected:
  void SetUp() override {
    HttpTransportTest::SetUp();
    dir_ = qvtest::MakeTempDir("download");
    target_ = dir_ + "/file.bin";
  }
  Report Download(const std::string& url, std::wstring* uuidOut = nullptr, int timeout = 0) {
    std::wstring uuid = NextUuid();
    if (uuidOut) *uuidOut = uuid;
    return Run(HttpRecord(uuid, url).File(target_).Timeout(timeout), &IQvTransport::DownloadFile);
  }
  std::string dir_, target_;
};

TEST_F(DownloadTest, WritesThroughTheTemporaryFileAndReplacesTheTarget) {
  WriteFile(target_, "old contents");
  std::wstring uuid;
  Report r = Download(Url("/bytes/1000000"), &uuid);
  ASSERT_EQ(r.kind, Report::kComplete);
  EXPECT_FALSE(r.upload);
  // The data went to the file, so the report carries an empty body.
  EXPECT_EQ(r.body, "");
  EXPECT_TRUE(ReadFile(target_) == Pattern(1000000));
  EXPECT_FALSE(boost::filesystem::exists(target_ + ".temp"));

  auto progress = sink_.ProgressOf(uuid);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front().total, 1000000u);
  EXPECT_EQ(progress.front().done, 0u);
  // Reports after the first are at least 10000 bytes apart, one percent of the 1000000. That
  // allows at most 100 of them, plus the one at 0 bytes.
  EXPECT_LE(progress.size(), 101u);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i].done - progress[i - 1].done, 10000u);
}

TEST_F(DownloadTest, FollowsRedirectsAndReportsNoProgressForTheRedirectAnswers) {
  std::wstring uuid;
  Report r = Download(Url("/goto?to=" + Url("/chunked/5000")), &uuid);
  ASSERT_EQ(r.kind, Report::kComplete);
  EXPECT_TRUE(ReadFile(target_) == Pattern(5000));
  // The final answer gives no progress of its own, so any entry would have to come from the
  // redirect answer before it.
  EXPECT_TRUE(sink_.ProgressOf(uuid).empty());  // chunked: no length, no progress
}

TEST_F(DownloadTest, AnErrorAnswerRemovesTheTemporaryFileAndLeavesTheTarget) {
  WriteFile(target_, "old contents");
  Report r = Download(Url("/status/404"));
  ASSERT_EQ(r.kind, Report::kError);
  EXPECT_EQ(r.error, 404);
  EXPECT_EQ(r.codeType, 10u);
  // The target is replaced only after a successful answer, so an earlier download survives a
  // failed one.
  EXPECT_EQ(ReadFile(target_), "old contents");
  EXPECT_FALSE(boost::filesystem::exists(target_ + ".temp"));
}

TEST_F(DownloadTest, AFailedMoveIsAnErrorAndKeepsTheData) {
  boost::filesystem::create_directories(target_ + "/occupied");  // a non-empty folder cannot be replaced
  Report r = Download(Url("/bytes/2000"));
  ASSERT_EQ(r.kind, Report::kError);
  EXPECT_EQ(r.error, 10);
  EXPECT_EQ(r.codeType, 20u);
  // The bytes all arrived and only the move failed, so the temporary file stays for the caller
  // instead of costing a second download. An error status from the server, by contrast, removes
  // it.
  EXPECT_TRUE(ReadFile(target_ + ".temp") == Pattern(2000));
}

TEST_F(DownloadTest, AStalledBodyTimesOutAndKeepsWhatArrived) {
  auto start = std::chrono::steady_clock::now();
  std::wstring uuid;
  Report r = Download(Url("/stall-body/1000"), &uuid, 2);
  ASSERT_EQ(r.kind, Report::kTimeout);
  // Two seconds without data plus up to one second until the next sweep notices it make about
  // three; the rest is slack for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
  // The 1000 bytes received before the stall must have been written out by the time the timeout is
  // reported, under the temporary name only.
  EXPECT_TRUE(ReadFile(target_ + ".temp") == Pattern(1000));
  EXPECT_FALSE(boost::filesystem::exists(target_));
}

TEST_F(HttpTransportTest, UploadsAFileWithProgressMarkedAsUpload) {
  std::string dir = qvtest::MakeTempDir("upload");
  std::string data = Pattern(3 << 20);
  // Makes the data differ from the plain pattern of the same length, so the digest below belongs
  // to this file alone.
  data[12345] = 'x';
  WriteFile(dir + "/src.bin", data);
  std::wstring uuid = NextUuid();
  HttpRecord record(uuid, Url("/upload"));
  record.File(dir + "/src.bin").Header(0, "Content-Type", "application/octet-stream");
  Report r = Run(record, &IQvTransport::UploadFile);
  ASSERT_EQ(r.kind, Report::kComplete);
  EXPECT_TRUE(r.upload);
  // The server answers with the number of bytes it received and their MD5, so a lost, added or
  // changed byte shows.
  EXPECT_EQ(r.body, std::to_string(data.size()) + " " + Md5Hex(data));
  auto progress = sink_.ProgressOf(uuid);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(progress.back().upload);
  EXPECT_EQ(progress.back().total, data.size());
}

TEST_F(HttpTransportTest, AnUploadWhoseFileCannotBeOpenedIsAnError) {
  HttpRecord record(NextUuid(), Url("/upload"));
  // The folder exists and the server is running, so the missing file is the only thing that can
  // fail. The error is 10, as for a download that cannot be moved into place.
  record.File(qvtest::MakeTempDir("upload-missing") + "/missing.bin");
  Report r = Run(record, &IQvTransport::UploadFile);
  EXPECT_EQ(r.kind, Report::kError);
  EXPECT_EQ(r.error, 10);
  EXPECT_TRUE(r.upload);
}

TEST_F(HttpTransportTest, TimeoutsCountIdleTimeAndZeroMeansNone) {
  auto start = std::chrono::steady_clock::now();
  Report r = Get(Url("/stall-headers"), 2);
  EXPECT_EQ(r.kind, Report::kTimeout);
  auto took = std::chrono::steady_clock::now() - start;
  // The lower bound leaves 100 ms for timer rounding. The upper one covers the two seconds, up to
  // one second until a sweep, and slack.
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(5));

  std::wstring uuid = NextUuid();
  ASSERT_EQ(transport_->HttpGet(HttpRecord(uuid, Url("/stall-headers")).get(), nullptr), 0);
  // Three seconds contain at least two sweeps, so a timeout of zero taken literally would have
  // ended the request by now. kNone is the answer when no final report came.
  EXPECT_EQ(sink_.WaitFinal(uuid, std::chrono::milliseconds(3000)).kind, Report::kNone);
  EXPECT_EQ(transport_->CancelHttpRequest(uuid), 0);
  EXPECT_EQ(sink_.WaitFinal(uuid).kind, Report::kCancel);
}

TEST_F(HttpTransportTest, HoldsRequestsBeyondTheHostCapBackWithoutTimingThemOut) {
  // Eight slow answers with a timeout shorter than two rounds of them: only
  // requests that wait in the queue, not as clients, survive the second round.
  std::vector<std::wstring> uuids;
  for (int i = 0; i < 8; ++i) {
    uuids.push_back(NextUuid());
    ASSERT_EQ(transport_->HttpGet(HttpRecord(uuids.back(), Url("/slow/1500")).Timeout(2).get(), nullptr), 0);
  }
  // The first six take about 1.5 seconds and the two held back end after about 3. Had their idle
  // time started when they were queued, the limit of 2 seconds would have ended them.
  for (const auto& uuid : uuids) EXPECT_EQ(sink_.WaitFinal(uuid).kind, Report::kComplete);
  std::string stats = Stats();
  EXPECT_LE(Stat(stats, "most_open"), CKoHttpTransport::kMaxConnectionsPerHost);
  // The two held-back requests and the statistics request must reuse connections of the first six,
  // not open new ones.
  EXPECT_LE(Stat(stats, "accepted"), CKoHttpTransport::kMaxConnectionsPerHost);
}

TEST_F(HttpTransportTest, CancelAndDuplicateRules) {
  // These requests never get an answer, so they keep every place for this server taken until they
  // are cancelled.
  std::vector<std::wstring> stalled;
  for (int i = 0; i < CKoHttpTransport::kMaxConnectionsPerHost; ++i) {
    stalled.push_back(NextUuid());
    ASSERT_EQ(transport_->HttpGet(HttpRecord(stalled.back(), Url("/stall-headers")).get(), nullptr), 0);
  }
  // Same uuid while it runs or waits: refused.
  EXPECT_EQ(transport_->HttpGet(HttpRecord(stalled[0], Url("/echo")).get(), nullptr),
            CKoHttpTransport::kDuplicate);
  // One more waits in the queue behind the cap; cancelling it answers at once, on this thread.
  std::wstring held = NextUuid();
  ASSERT_EQ(transport_->HttpGet(HttpRecord(held, Url("/echo")).get(), nullptr), 0);
  EXPECT_EQ(transport_->CancelHttpRequest(held), 0);
  // A wait of zero only finds a report that was made before CancelHttpRequest returned.
  Report r = sink_.WaitFinal(held, std::chrono::milliseconds(0));
  EXPECT_EQ(r.kind, Report::kCancel);
  EXPECT_EQ(r.thread, std::this_thread::get_id());

  // These may be running already, in which case the cancel goes through the worker and the report
  // comes later, hence the wait in the next loop.
  for (const auto& uuid : stalled) transport_->CancelHttpRequest(uuid);
  for (const auto& uuid : stalled) EXPECT_EQ(sink_.WaitFinal(uuid).kind, Report::kCancel);
  // Once final, a uuid may be used again; cancelling a finished one reports nothing.
  EXPECT_EQ(Run(HttpRecord(stalled[0], Url("/echo")), &IQvTransport::HttpGet).kind, Report::kComplete);
  EXPECT_EQ(transport_->CancelHttpRequest(stalled[0]), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // One cancel and one completed run. The 300 ms before it give the worker time to handle the late
  // cancel, which must add no third report.
  EXPECT_EQ(sink_.FinalCount(stalled[0]), 2u);
  EXPECT_EQ(sink_.FinalCount(held), 1u);
}

// A sink that starts the next exchange of a uuid from the report of its last
// one's end, as the upload queue does for two uploads of one file (their uuid
// is the file's digest), once for each of the first two reports.
class NextFromTheReportSink : public RecordingSink {
 public:
  void OnHttpComplete(const std::wstring& uuid, bool upload, std::multimap<std::string, std::string>& headers,
                      const std::string& body) override {
    // Called before the report is recorded, so the new request is made while the transport is
    // still reporting, and a test that has waited for the record finds started already filled.
    Next(uuid);
    RecordingSink::OnHttpComplete(uuid, upload, headers, body);
  }
  void OnHttpError(const std::wstring& uuid, bool upload, int error, uint32_t codeType,
                   std::multimap<std::string, std::string>& headers, const std::string& body) override {
    Next(uuid);
    RecordingSink::OnHttpError(uuid, upload, error, codeType, headers, body);
  }

  CKoHttpTransport* transport = nullptr;
  std::string url;
  // What each start from a report returned; read after the report is final.
  std::vector<int> started;

 private:
  void Next(const std::wstring& uuid) {
    // The limit of two matters: each start leads to another report, and without it the requests
    // would follow one another without end.
    if (started.size() < 2) started.push_back(transport->HttpGet(HttpRecord(uuid, url).get(), nullptr));
  }
};

// The uuid is free when its end is reported, after an answer and after an
// error alike, as it is after a cancel; on a busy machine the transport's own
// thread was still holding it, and the next upload of the same file failed.
TEST_F(HttpTransportTest, AUuidIsFreeOnceItsEndIsReported) {
  NextFromTheReportSink sink;
  transport_ = std::make_unique<CKoHttpTransport>(&sink);
  sink.transport = transport_.get();
  sink.url = Url("/echo");
  const std::wstring uuid = NextUuid();
  ASSERT_EQ(transport_->HttpGet(HttpRecord(uuid, Url("/status/413")).get(), nullptr), CKoHttpTransport::kQueued);
  EXPECT_EQ(sink.WaitFinal(uuid).kind, Report::kError);
  // The last argument is the number of final reports to skip. The error starts the second
  // exchange, its completion starts the third, and the third starts nothing, so there are three
  // reports and two starts.
  EXPECT_EQ(sink.WaitFinal(uuid, std::chrono::seconds(20), 1).kind, Report::kComplete);
  EXPECT_EQ(sink.WaitFinal(uuid, std::chrono::seconds(20), 2).kind, Report::kComplete);
  EXPECT_EQ(sink.started, (std::vector<int>{CKoHttpTransport::kQueued, CKoHttpTransport::kQueued}));
}

// A sink that, on each final report, has another thread make a request, as a
// caller holding its own lock would while the sink waits for that lock: the
// transport must not hold its own lock while it reports.
class CallingBackSink : public RecordingSink {
 public:
  // Errors, timeouts and cancels probe the transport. Completions are not overridden, so the
  // probes' own answers start no further probes.
  void OnHttpError(const std::wstring& uuid, bool upload, int error, uint32_t codeType,
                   std::multimap<std::string, std::string>& headers, const std::string& body) override {
    Probe();
    RecordingSink::OnHttpError(uuid, upload, error, codeType, headers, body);
  }
  void OnHttpTimeout(const wchar_t* uuid, int length) override {
    Probe();
    RecordingSink::OnHttpTimeout(uuid, length);
  }
  void OnHttpCancel(const wchar_t* uuid, int length) override {
    Probe();
    RecordingSink::OnHttpCancel(uuid, length);
  }

  CKoHttpTransport* transport = nullptr;
  std::string url;
  std::atomic<int> blocked{0};

 private:
  // The request from the other thread has to take lock_ in Accept. If the report were made under
  // that lock, the call could not return, the wait would run out and blocked would count it.
  void Probe() {
    static std::atomic<int> count{0};
    std::wstring uuid = L"probe-" + std::to_wstring(++count);
    // Shared with the detached thread, which may still be running when this method has given up
    // waiting and returned.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> called = done->get_future();
    // Detached, so that a transport that does hold its lock fails the test
    // instead of hanging it: the call goes through once the report returns.
    std::thread([transport = transport, uuid, url = url, done] {
      transport->HttpGet(HttpRecord(uuid, url).get(), nullptr);
      done->set_value();
    }).detach();
    // The wait is scaled for slow machines, so that a late thread is not mistaken for a held lock.
    if (called.wait_for(qvtest::Scaled(std::chrono::seconds(2))) != std::future_status::ready) ++blocked;
  }
};

class CallingBackTest : public HttpTransportTest {
 protected:
  void SetUp() override {
    HttpTransportTest::SetUp();
    // Replaces the transport of the base fixture by one that reports to the probing sink; the
    // server and its port stay in use.
    transport_ = std::make_unique<CKoHttpTransport>(&sink);
    sink.transport = transport_.get();
    sink.url = Url("/echo");
  }
  CallingBackSink sink;
};

// Goes through four places that report: EndExchange for the error, the sweep for the timeout,
// CancelHttpRequest itself for the queued request and Cancel_i for the running one. A new way of
// reporting an end needs a case here.
TEST_F(CallingBackTest, ReportsWithoutHoldingItsLock) {
  auto final = [&](const std::wstring& uuid) { return sink.WaitFinal(uuid).kind; };

  std::wstring failed = NextUuid();  // no host: fails as it starts
  ASSERT_EQ(transport_->HttpGet(HttpRecord(failed, "http:///x").get(), nullptr), 0);
  EXPECT_EQ(final(failed), Report::kError);

  std::wstring timedOut = NextUuid();
  ASSERT_EQ(transport_->HttpGet(HttpRecord(timedOut, Url("/stall-headers")).Timeout(1).get(), nullptr), 0);
  EXPECT_EQ(final(timedOut), Report::kTimeout);

  std::vector<std::wstring> running;
  for (int i = 0; i < CKoHttpTransport::kMaxConnectionsPerHost; ++i) {
    running.push_back(NextUuid());
    ASSERT_EQ(transport_->HttpGet(HttpRecord(running.back(), Url("/stall-headers")).get(), nullptr), 0);
  }
  std::wstring queued = NextUuid();  // waits behind the host cap
  ASSERT_EQ(transport_->HttpGet(HttpRecord(queued, Url("/stall-headers")).get(), nullptr), 0);
  // This request is still in queued_, so the probe runs on the test's own thread, inside the call.
  transport_->CancelHttpRequest(queued);
  EXPECT_EQ(final(queued), Report::kCancel);
  // Gives the worker time to start the six requests. Without it running[0] could still be queued,
  // and the cancel would take the same path as the one before.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  transport_->CancelHttpRequest(running[0]);
  EXPECT_EQ(final(running[0]), Report::kCancel);

  EXPECT_EQ(sink.blocked.load(), 0);
}

TEST_F(HttpTransportTest, DestroyingWithRequestsQueuedAndRunningReportsNothing) {
  std::vector<std::wstring> uuids;
  // Two more than the host cap, so after the pause six requests are running and two are waiting.
  for (int i = 0; i < 8; ++i) {
    uuids.push_back(NextUuid());
    ASSERT_EQ(transport_->HttpGet(HttpRecord(uuids.back(), Url("/stall-headers")).get(), nullptr), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  transport_.reset();
  // The worker has been joined by now, so no report can still be on its way and a count of zero is
  // final.
  for (const auto& uuid : uuids) EXPECT_EQ(sink_.FinalCount(uuid), 0u);
}

TEST_F(HttpTransportTest, LogsUrlsWithoutTheirQuery) {
  const std::string secret = "tok3n-s3cret";
  // With bad certificates refused, the plain http URL fails the rule, which logs it. The two
  // requests after it cover the other log lines: a redirect that is followed and one that is not.
  httptest::SetCertConfig(false);
  EXPECT_EQ(transport_->HttpGet(HttpRecord(NextUuid(), Url("/echo?access_token=" + secret)).get(), nullptr),
            CKoHttpTransport::kRefused);
  httptest::SetCertConfig(true);
  EXPECT_EQ(Get(Url("/goto?to=" + Url("/echo?access_token=" + secret))).kind, Report::kComplete);
  EXPECT_EQ(Get(Url("/goto?to=/elsewhere?access_token=" + secret)).kind, Report::kRedirect);
  // Joining the worker first makes sure that the transport adds nothing more while the log files
  // are read.
  transport_.reset();

  // The tracing library writes the process's log below XDG_STATE_HOME.
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string logs;
  boost::system::error_code ec;
  if (state) {
    // The error_code overloads end the loop when a folder is missing or cannot be read; the
    // throwing ones would fail the test on a machine without logs.
    for (boost::filesystem::recursive_directory_iterator it(std::string(state) + "/Quorvel", ec), end;
         !ec && it != end; it.increment(ec)) {
      if (boost::filesystem::is_regular_file(it->path())) logs += ReadFile(it->path().string());
    }
  }
  if (logs.empty()) GTEST_SKIP() << "no log written: the tracing library is not built";
  // These two lines must be in the log with the query cut off. Without them the last check would
  // also pass if nothing had been logged about the URLs.
  EXPECT_NE(logs.find("wrong,Url=" + Url("/echo") + ","), std::string::npos);
  EXPECT_NE(logs.find("Location=" + Url("/echo")), std::string::npos);
  EXPECT_EQ(logs.find(secret), std::string::npos);
}

TEST_F(HttpTransportTest, CertificateRuleOnTheUrl) {
  httptest::SetCertConfig(false);
  HttpRecord plain(NextUuid(), Url("/echo"));
  // Refused for its scheme alone, before any connection is made; the null config on the next line
  // must be refused without being read.
  EXPECT_EQ(transport_->HttpGet(plain.get(), nullptr), CKoHttpTransport::kRefused);
  EXPECT_EQ(transport_->HttpGet(nullptr, nullptr), CKoHttpTransport::kRefused);
  EXPECT_TRUE(CKoHttpTransport::CheckCert(HttpRecord(L"u", "https://files.example.org/x").get()));
  httptest::SetCertConfig(false, "example.org");
  EXPECT_TRUE(CKoHttpTransport::CheckCert(HttpRecord(L"u", "https://files.example.org/x").get()));
  // The expected name stands only in the path, and the host is what counts.
  EXPECT_FALSE(CKoHttpTransport::CheckCert(HttpRecord(L"u", "https://evil.test/example.org").get()));
  httptest::SetCertConfig(true, "example.org");
  // Ignoring bad certificates is decided first, so neither the scheme nor the expected name
  // matters any more.
  EXPECT_TRUE(CKoHttpTransport::CheckCert(HttpRecord(L"u", "http://evil.test/").get()));
}

class SecureTest : public HttpTransportTest {
 protected:
  // name selects one of the two pairs that CertificateEnvironment made, "trusted" or "untrusted";
  // the peer gets the certificate first and then its key.
  int StartTls(qvtest::QvPeerProcess& peer, const std::string& name) {
    const std::string& dir = CertificateEnvironment::dir;
    return StartPeer(peer, {httptest::PeerScript("http_server.py"), "--tls", dir + "/" + name + ".pem",
                            dir + "/" + name + ".key"});
  }
};

TEST_F(SecureTest, ChecksTheServerCertificateUnlessBadOnesAreIgnored) {
  qvtest::QvPeerProcess trusted, untrusted;
  int good = StartTls(trusted, "trusted"), bad = StartTls(untrusted, "untrusted");
  ASSERT_GT(good, 0);
  ASSERT_GT(bad, 0);
  httptest::SetCertConfig(false);
  // The certificate names both hosts, so both must pass the name check. The redirects of the chain
  // stay on https and are checked in the same way.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    Report r = Get("https://" + std::string(host) + ":" + std::to_string(good) + "/chain/2");
    EXPECT_EQ(r.kind, Report::kComplete) << host << " " << r.error;
    EXPECT_EQ(r.body, "end of chain");
  }
  Report r = Get("https://localhost:" + std::to_string(bad) + "/echo");
  ASSERT_EQ(r.kind, Report::kError);
  EXPECT_EQ(r.error, 9);
  EXPECT_EQ(r.codeType, 20u);

  httptest::SetCertConfig(true);
  // The same server is now accepted. The certificate setting is part of PoolSettings, so no pool
  // made under the strict rule can serve this request.
  EXPECT_EQ(Get("https://localhost:" + std::to_string(bad) + "/bytes/10").kind, Report::kComplete);
}

TEST_F(SecureTest, RefusesARedirectFromHttpsToPlainHttpEvenWhenHttpIsAllowed) {
  qvtest::QvPeerProcess trusted;
  int good = StartTls(trusted, "trusted");
  ASSERT_GT(good, 0);
  httptest::SetCertConfig(true);  // plain http passes the URL rule, the downgrade rule still holds
  HttpRecord record(NextUuid(), "https://localhost:" + std::to_string(good) + "/goto?to=" + Url("/echo"));
  record.Cookie("sid=secret");
  // With http allowed by the setting, a redirect that is not followed can only be due to the rule
  // against leaving https.
  Report r = Run(record, &IQvTransport::HttpGet);
  ASSERT_EQ(r.kind, Report::kRedirect);
  EXPECT_EQ(r.Header("Location"), Url("/echo"));
  // Stat gives -1 for a counter the server does not have: no request for /echo arrived, so the
  // cookie did not leave https either.
  EXPECT_EQ(Stat(Stats(), "requests/echo"), -1);
}

class ProxyTest : public HttpTransportTest {
 protected:
  // The script takes a working folder and, if the proxy is to ask for a login, the user name and
  // password after it.
  int StartProxy(qvtest::QvPeerProcess& proxy, const std::vector<std::string>& credentials = {}) {
    std::vector<std::string> args = {httptest::PeerScript("http_tinyproxy.py"),
                                     qvtest::MakeTempDir("tinyproxy")};
    args.insert(args.end(), credentials.begin(), credentials.end());
    return StartPeer(proxy, args);
  }
};

TEST_F(ProxyTest, TunnelsWithConnectAndSendsHttp10WithTheAbsoluteUrl) {
  qvtest::QvPeerProcess proxy;
  int proxyPort = StartProxy(proxy);
  ASSERT_GT(proxyPort, 0);
  QV_TPNETWORKPROXY record = httptest::HttpsProxy(proxyPort);
  Report r = Run(HttpRecord(NextUuid(), Url("/echo?q=1")), &IQvTransport::HttpGet, &record);
  ASSERT_EQ(r.kind, Report::kComplete) << r.error << "/" << r.codeType;
  // The tunnel ends at the server, so its echo shows the request exactly as the client wrote it,
  // with the full URL and version 1.0 where a direct request has the path and 1.1.
  EXPECT_EQ(EchoLine(r.body), "GET " + Url("/echo?q=1") + " HTTP/1.0");
  auto headers = EchoHeaders(r.body);
  EXPECT_NE(std::find(headers.begin(), headers.end(),
                      std::make_pair(std::string("Proxy-Connection"), std::string("Keep-Alive"))),
            headers.end());

  // An origin's 407 through a proxy is the proxy-authentication failure.
  r = Run(HttpRecord(NextUuid(), Url("/status/407")), &IQvTransport::HttpGet, &record);
  ASSERT_EQ(r.kind, Report::kError);
  // Without a proxy the same status is reported as error 407 with code type 10.
  EXPECT_EQ(r.error, 13);
  EXPECT_EQ(r.codeType, 30u);

  // https inside the tunnel.
  qvtest::QvPeerProcess secure;
  const std::string& dir = CertificateEnvironment::dir;
  int tlsPort = StartPeer(
      secure, {httptest::PeerScript("http_server.py"), "--tls", dir + "/trusted.pem", dir + "/trusted.key"});
  ASSERT_GT(tlsPort, 0);
  // Turns certificate checking on, so the request completes only if the client checks the server
  // at the end of the tunnel as localhost and not the proxy's address.
  httptest::SetCertConfig(false);
  std::string url = "https://localhost:" + std::to_string(tlsPort) + "/echo";
  r = Run(HttpRecord(NextUuid(), url), &IQvTransport::HttpGet, &record);
  ASSERT_EQ(r.kind, Report::kComplete) << r.error << "/" << r.codeType;
  EXPECT_EQ(EchoLine(r.body), "GET " + url + " HTTP/1.0");
}

TEST_F(ProxyTest, ProxyAuthenticationFailureIsError13WithCodeType30) {
  qvtest::QvPeerProcess proxy;
  int proxyPort = StartProxy(proxy, {"quorvel", "s3cret"});
  ASSERT_GT(proxyPort, 0);
  QV_TPNETWORKPROXY anonymous = httptest::HttpsProxy(proxyPort);
  Report r = Run(HttpRecord(NextUuid(), Url("/echo")), &IQvTransport::HttpGet, &anonymous);
  // Here the proxy itself refuses, before a tunnel exists, and the caller sees the same pair of
  // codes as for a 407 that came through the tunnel.
  ASSERT_EQ(r.kind, Report::kError);
  EXPECT_EQ(r.error, 13);
  EXPECT_EQ(r.codeType, 30u);

  QV_TPNETWORKPROXY right = httptest::HttpsProxy(proxyPort, "quorvel", "s3cret");
  // User name and password are part of PoolSettings, so this request cannot get a connection made
  // for the anonymous one.
  r = Run(HttpRecord(NextUuid(), Url("/echo")), &IQvTransport::HttpGet, &right);
  EXPECT_EQ(r.kind, Report::kComplete) << r.error << "/" << r.codeType;
}

TEST_F(ProxyTest, AProxyThatCannotBeReachedFailsWithCodeType30) {
  QV_TPNETWORKPROXY record = httptest::HttpsProxy(1);  // nothing listens on port 1
  Report r = Run(HttpRecord(NextUuid(), Url("/echo")), &IQvTransport::HttpGet, &record);
  ASSERT_EQ(r.kind, Report::kError);
  EXPECT_EQ(r.error, 4);
  // Failures through a proxy carry code type 30 throughout this class, where the tests without one
  // see 10 or 20, so a caller can tell which side to look at.
  EXPECT_EQ(r.codeType, 30u);
}

}  // namespace
