// test-label: e2e
// test-timeout: 180
// The transport library as the core uses it: libqvtp.so loaded with dlopen from
// the library folder beside the program's, entry points looked up by name.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

#include "testing/QvTracerTesting.h"
#include "testing/transport/HttpTestSupport.h"

namespace {

using httptest::HttpRecord;
using httptest::Pattern;
using httptest::RecordingSink;
using httptest::Report;
using httptest::StartPeer;

// <exe>/../lib/quorvel/libqvtp.so: the client's folder as a test program in
// <build>/bin finds it (base/QvModule.h).
std::string LibraryPath() {
  // readlink writes no terminator and returns the length, so the string is built from n; a failed
  // call (-1) gives an empty path. For /b/bin/t the folder is /b/bin and the result
  // /b/bin/../lib/quorvel/libqvtp.so.
  char exe[4096] = {};
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string dir = std::string(exe, n > 0 ? static_cast<size_t>(n) : 0);
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/../lib/quorvel/libqvtp.so";
}

// A file that cannot be opened reads as an empty string, so a missing download shows up as a
// content mismatch.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The tests of one process share one loaded library: a further dlopen of it returns the same
// handle, so state inside it, such as the certificate settings, carries over from test to test.
class TransportLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves the library's functions during the load, so an unresolved one fails here
    // with dlerror's text and not at its first call. RTLD_LOCAL keeps its names out of the global
    // scope, hence the lookups through the handle.
    handle_ = dlopen(LibraryPath().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    create_ = reinterpret_cast<QvCreateTransportFn>(dlsym(handle_, "QvCreateTransport"));
    destroy_ = reinterpret_cast<QvDestroyTransportFn>(dlsym(handle_, "QvDestroyTransport"));
    cert_ = reinterpret_cast<QvSetCertConfigFn>(dlsym(handle_, "QvSetCertConfig"));
    ASSERT_TRUE(create_ && destroy_ && cert_);
    // Plain-HTTP peers: the URL rule must let "http" through.
    httptest::SetCertConfig(true, {}, cert_);
  }
  // The library stays loaded: the process never unloads it either.

  void* handle_ = nullptr;
  QvCreateTransportFn create_ = nullptr;
  QvDestroyTransportFn destroy_ = nullptr;
  QvSetCertConfigFn cert_ = nullptr;
};

TEST_F(TransportLibraryTest, ExportsExactlyTheFiveEntryPoints) {
  std::string command = "nm -D --defined-only " + LibraryPath();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[512];
  while (fgets(line, sizeof line, pipe)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) names.insert(name);
  }
  ASSERT_EQ(pclose(pipe), 0);
  std::set<std::string> expected = {"QvCreateTransport", "QvDestroyTransport",
                                    "QvSetReachabilityNetworkStatus",
                                    "QvSetReachabilityNetworkStatusWithProxy", "QvSetCertConfig"};
  // Set equality works both ways: a lost entry point fails, and so does an internal symbol that
  // leaks out.
  EXPECT_EQ(names, expected);
}

// The threads of the library (the network thread and the HTTP worker) end
// with the last transport, so none outlives the process's use of it. First
// to create a transport, so that no earlier one's threads are there.
TEST_F(TransportLibraryTest, NoThreadOutlivesTheLastTransport) {
  auto libraryThreads = [] {
    std::multiset<std::string> names;
    for (const std::string& task : qvtest::ListFolder("/proc/self/task")) {
      std::string name = qvtest::ReadFile("/proc/self/task/" + task + "/comm");
      // The comm file ends with a newline, so the compared names do too. The multiset still counts
      // two threads that share a name as two.
      if (name == "qvtp-network\n" || name == "http\n") names.insert(name);
    }
    return names;
  };
  EXPECT_TRUE(libraryThreads().empty());
  RecordingSink sink;
  IQvTransport* http = create_(&sink, QV_SESSION_HTTP);
  ASSERT_NE(http, nullptr);
  EXPECT_EQ(libraryThreads().size(), 2u);
  EXPECT_EQ(destroy_(http), 1);
  // Checked without waiting: both threads must be gone by the time the destroy call returns.
  EXPECT_TRUE(libraryThreads().empty());
}

TEST_F(TransportLibraryTest, DownloadsAndUploadsOverType5AndPostsOverType6) {
  qvtest::QvPeerProcess server;
  int port = StartPeer(server, {httptest::PeerScript("http_server.py")});
  ASSERT_GT(port, 0);
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::string dir = qvtest::MakeTempDir("e2e");

  RecordingSink files, polling;
  IQvTransport* http = create_(&files, QV_SESSION_HTTP);
  IQvTransport* poll = create_(&polling, QV_SESSION_HTTP_POLLING);
  ASSERT_NE(http, nullptr);
  ASSERT_NE(poll, nullptr);
  EXPECT_NE(http, poll);
  EXPECT_EQ(create_(&polling, QV_SESSION_HTTP), http);  // one per type, keeping its first sink

  HttpRecord download(L"11111111-1111-1111-1111-111111111111", base + "/bytes/2000000");
  download.File(dir + "/download.bin");
  // Zero means the request was taken; the outcome arrives later at the sink, under the record's
  // id.
  ASSERT_EQ(http->DownloadFile(download.get(), nullptr), 0);
  Report r = files.WaitFinal(L"11111111-1111-1111-1111-111111111111");
  ASSERT_EQ(r.kind, Report::kComplete);
  // EXPECT_TRUE on == keeps a mismatch from printing two strings of 2 MB, as EXPECT_EQ would.
  EXPECT_TRUE(ReadFile(dir + "/download.bin") == Pattern(2000000));
  EXPECT_FALSE(files.ProgressOf(L"11111111-1111-1111-1111-111111111111").empty());

  HttpRecord upload(L"22222222-2222-2222-2222-222222222222", base + "/upload");
  // Sends the file just downloaded, so this step needs the download to have completed.
  upload.File(dir + "/download.bin").Header(0, "Content-Type", "application/octet-stream");
  ASSERT_EQ(http->UploadFile(upload.get(), nullptr), 0);
  r = files.WaitFinal(L"22222222-2222-2222-2222-222222222222");
  ASSERT_EQ(r.kind, Report::kComplete);
  EXPECT_TRUE(r.upload);
  // The answer's first word is the byte count the server reports. Without a space, find gives npos
  // and the whole body is compared.
  EXPECT_EQ(r.body.substr(0, r.body.find(' ')), "2000000");

  // The long-polling channel's request: a protobuf POST with a 60-second timeout.
  std::string request = std::string(
      "\x0a\x03"
      "abc",
      5);
  HttpRecord post(L"33333333-3333-3333-3333-333333333333", base + "/echo");
  post.Body(request)
      .Timeout(60)
      .Header(0, "Content-Type", "application/x-protobuf")
      .Header(1, "Accept", "application/x-protobuf");
  ASSERT_EQ(poll->HttpPost(post.get(), nullptr), 0);
  r = polling.WaitFinal(L"33333333-3333-3333-3333-333333333333");
  ASSERT_EQ(r.kind, Report::kComplete);
  EXPECT_NE(r.body.find("Content-Type: application/x-protobuf\n"), std::string::npos);
  EXPECT_NE(r.body.find("body 5\n"), std::string::npos);
  // A transport reports to the sink it was created with, so the polling request must leave no
  // trace at files.
  EXPECT_EQ(files.FinalCount(L"33333333-3333-3333-3333-333333333333"), 0u);

  EXPECT_EQ(destroy_(poll), 1);
  EXPECT_EQ(destroy_(http), 1);
}

TEST_F(TransportLibraryTest, ExchangesMessagesOverTheType4WebSocket) {
  qvtest::QvPeerProcess server;
  int port = StartPeer(server, {httptest::PeerScript("ws_server.py"), "--impl", "websockets", "--deflate"});
  ASSERT_GT(port, 0);
  RecordingSink sink;
  IQvTransport* biz = create_(&sink, QV_SESSION_BIZ);
  ASSERT_NE(biz, nullptr) << "no transport for session type 4";

  QV_TPCONFERENCECONFIG conference{};
  QvSetRecordText(conference.wszUrl, "ws://127.0.0.1:" + std::to_string(port) + "/board");
  QvSetRecordText(conference.wszUserAgent, "QvTest/1.0");
  ASSERT_TRUE(biz->JoinSession(&conference, nullptr, nullptr));
  // A successful JoinSession does not yet mean an open connection; the sink hears of that later,
  // and sending waits for it.
  ASSERT_TRUE(sink.WaitUntil([&] { return sink.joined > 0; }));

  // 70000 bytes exceed the 2048 above which CKoWebSocket compresses once deflate is agreed, and
  // also the 65535 that a 16-bit frame length can hold if the payload goes out as it is.
  std::string message = Pattern(70000);
  // The return value counts the message's bytes, not those of the frame built from it.
  EXPECT_EQ(biz->SendDataBinary(message), static_cast<int>(message.size()));
  ASSERT_TRUE(sink.WaitUntil([&] { return !sink.binaries.empty(); }));
  EXPECT_TRUE(sink.binaries.front() == message);

  biz->LeaveSession();
  EXPECT_EQ(destroy_(biz), 1);
}

}  // namespace
