// test-label: peer
// Name lookups, checked against the system's own getaddrinfo (through
// Python), and connections to the IPv4 and IPv6 loopback addresses found.
#include "transport/net/QvAsyncResolver.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <sstream>

#include "testing/QvPeerProcess.h"
#include "testing/TestTime.h"
#include "testing/transport/QvNetTestSupport.h"

namespace {

// The error starts at -1, so a lookup whose handler never ran can't pass for a success, which is
// 0.
struct Lookup {
  int error = -1;
  std::vector<QvSocketAddress> addresses;
  QvSocketAddress v4, v6;
  bool has_v4 = false, has_v6 = false;
};

// Runs one lookup on the given thread and blocks the caller until its handler has copied the
// outcome out. The promise is set last, so the copies are complete once the wait ends.
Lookup Resolve(QvThread* thread, const std::string& name) {
  Lookup result;
  std::promise<void> done;
  std::unique_ptr<QvAsyncResolver> resolver;
  thread->Invoke([&] {
    resolver = std::make_unique<QvAsyncResolver>(thread);
    resolver->SetOnDone([&](QvAsyncResolver* r) {
      result.error = r->GetError();
      result.addresses = r->addresses();
      result.has_v4 = r->GetResolvedAddress(AF_INET, &result.v4);
      result.has_v6 = r->GetResolvedAddress(AF_INET6, &result.v6);
      done.set_value();
    });
    resolver->Start(QvSocketAddress(name, 443));
  });
  // A timeout is only recorded, not fatal: the function must still reach the reset below.
  EXPECT_EQ(done.get_future().wait_for(qvtest::Scaled(std::chrono::seconds(20))), std::future_status::ready)
      << name;
  // The resolver goes away on the thread it works on, and before the locals its handler holds by
  // reference go out of scope.
  thread->Invoke([&] { resolver.reset(); });
  return result;
}

// The addresses the system gives for name, as Python's getaddrinfo sees them.
std::set<std::string> SystemAddresses(const std::string& name) {
  qvtest::QvPeerProcess python;
  // The name travels as an argument, so it needs no quoting inside the script. A failed lookup
  // prints the prefix alone, which gives an empty set.
  python.Start({qvtest::kPython, "-c",
                "import socket,sys\n"
                "try: r = socket.getaddrinfo(sys.argv[1], 443, 0, socket.SOCK_STREAM)\n"
                "except OSError: r = []\n"
                "print('ADDRS', ' '.join(sorted({a[4][0] for a in r})), flush=True)\n",
                name});
  std::istringstream words(python.WaitForLine("ADDRS"));
  std::set<std::string> addresses;
  for (std::string word; words >> word;) addresses.insert(word);
  return addresses;
}

class QvAsyncResolverTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without its thread.
  void SetUp() override { ASSERT_TRUE(thread_.Start()); }
  QvThread thread_{"resolver-test"};
};

TEST_F(QvAsyncResolverTest, LocalhostNamesGiveBothLoopbackAddresses) {
  // Mixed case, a trailing dot and a subdomain must all count as localhost.
  for (const char* name : {"localhost", "LocalHost.", "api.localhost"}) {
    Lookup lookup = Resolve(&thread_, name);
    EXPECT_EQ(lookup.error, 0) << name;
    ASSERT_TRUE(lookup.has_v4 && lookup.has_v6) << name;
    EXPECT_EQ(lookup.v4.HostAsText(), "127.0.0.1") << name;
    EXPECT_EQ(lookup.v6.HostAsText(), "::1") << name;
    EXPECT_EQ(lookup.v6.hostname(), name);  // the name stays with the address
    EXPECT_EQ(lookup.v6.port(), 443);
  }
}

TEST_F(QvAsyncResolverTest, LiteralsGiveThemselves) {
  Lookup v6 = Resolve(&thread_, "::1");
  EXPECT_EQ(v6.error, 0);
  EXPECT_FALSE(v6.has_v4);
  ASSERT_TRUE(v6.has_v6);
  EXPECT_EQ(v6.v6.HostAsText(), "::1");
  Lookup v4 = Resolve(&thread_, "127.0.0.1");
  ASSERT_TRUE(v4.has_v4);
  EXPECT_FALSE(v4.has_v6);
}

TEST_F(QvAsyncResolverTest, SystemNamesMatchGetaddrinfo) {
  char host[256] = {};
  // At most 255 bytes are written, so the last zero of the array still ends a name that was cut
  // short.
  gethostname(host, sizeof host - 1);
  for (const std::string& name : {std::string(host), std::string("no-such-host.invalid")}) {
    std::set<std::string> expected = SystemAddresses(name);
    Lookup lookup = Resolve(&thread_, name);
    // Sets leave order and repeats out of the comparison.
    std::set<std::string> found;
    for (const QvSocketAddress& address : lookup.addresses) found.insert(address.HostAsText());
    EXPECT_EQ(found, expected) << name;
    // Success and a non-empty system answer must go together; for the invalid name both sides are
    // false.
    EXPECT_EQ(lookup.error == 0, !expected.empty()) << name;
  }
}

TEST_F(QvAsyncResolverTest, BothFamiliesConnect) {
  Lookup lookup = Resolve(&thread_, "localhost");
  ASSERT_TRUE(lookup.has_v4 && lookup.has_v6);
  // The binding holds copies, so setting the port below leaves the lookup's own addresses alone.
  for (auto [listen, resolved] : {std::pair{"127.0.0.1", lookup.v4}, std::pair{"::1", lookup.v6}}) {
    qvtest::QvPeerProcess echo;
    ASSERT_TRUE(
        echo.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/net_echo_server.py", "--host", listen}));
    uint16_t port = static_cast<uint16_t>(std::stoi(echo.WaitForLine("PORT ")));
    // The lookup was made with port 443; the server's printed port replaces it.
    resolved.SetPort(port);
    qvtest::SocketProbe probe(&thread_);
    ASSERT_TRUE(probe.Connect(resolved)) << listen;
    ASSERT_TRUE(probe.SendAll("family\n"));
    // Six letters and the newline make 7 bytes.
    EXPECT_EQ(probe.Read(7), "family\n") << listen;
    probe.With([&](QvAsyncSocket& s) { EXPECT_EQ(s.GetLocalAddress().HostAsText(), listen); });
  }
}

TEST_F(QvAsyncResolverTest, ConnectByNameTriesEachAddressInTurn) {
  // Only ::1 listens: the IPv4 address is refused and the IPv6 one follows.
  qvtest::QvPeerProcess echo;
  ASSERT_TRUE(
      echo.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/net_echo_server.py", "--host", "::1"}));
  uint16_t port = static_cast<uint16_t>(std::stoi(echo.WaitForLine("PORT ")));
  qvtest::SocketProbe probe(&thread_);
  ASSERT_TRUE(probe.Connect(QvSocketAddress("localhost", port)));
  // The socket stores the endpoint that accepted in its remote address, which therefore shows
  // which of the candidates was reached.
  probe.With([](QvAsyncSocket& s) { EXPECT_EQ(s.GetRemoteAddress().HostAsText(), "::1"); });
}

}  // namespace
