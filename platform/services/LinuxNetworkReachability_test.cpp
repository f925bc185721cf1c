// Reachability from the machine's links: the kernel's own links through
// netlink for a server on the loopback, and a scripted source for the rules
// and their changes.
#include <gtest/gtest.h>

#include "platform/services/LinuxNetworkReachability.h"

namespace {

using Link = NetworkLinks::Link;

Link Loopback(bool up = true) {
  Link link;
  link.index = 1;
  link.up = up;
  link.loopback = true;
  return link;
}

// An Ethernet (or mobile broadband) link, up, with the addresses and route
// given.
Link Wire(int index, bool global, bool defaultRoute, bool wideArea = false, bool linkLocal = false) {
  // The index only tells links apart here; a test that has both wires gives them 2 and 3, beside
  // the loopback's 1.
  Link link;
  link.index = index;
  link.up = true;
  link.globalAddress = global;
  link.defaultRoute = defaultRoute;
  link.wideArea = wideArea;
  link.linkLocalAddress = linkLocal;
  return link;
}

// Works on a copy and keeps the addresses and the route, so a case that uses it differs from its
// working counterpart in the up flag alone.
Link Down(Link link) {
  link.up = false;
  return link;
}

// Reads the real links of the machine that runs the test, so it needs a loopback that is up.
TEST(LinuxNetworkReachability, TheKernelsLoopbackReachesALoopbackServer) {
  const std::optional<NetworkLinks> links = LinuxNetworkReachability::netlinkSource()->read();
  // Without this stop, an unreadable source would pass the loop below unnoticed, because unknown
  // links also count as kLocalNetwork.
  ASSERT_TRUE(links);
  for (const char* host : {"127.0.0.1", "localhost", "::1"}) {
    EXPECT_EQ(LinuxNetworkReachability::statusFor(host, links), NetworkReachability::kLocalNetwork) << host;
  }
  // The status is asked without start(), so the constructor must already have worked it out; the
  // field's initial value is kNotReachable.
  LinuxNetworkReachability monitor("127.0.0.1", LinuxNetworkReachability::netlinkSource());
  EXPECT_EQ(monitor.status(), NetworkReachability::kLocalNetwork);
}

TEST(LinuxNetworkReachability, StatusForServerAndLinks) {
  constexpr int kNot = NetworkReachability::kNotReachable, kLocal = NetworkReachability::kLocalNetwork,
                kWide = NetworkReachability::kWideAreaNetwork;
  // Neighbouring rows differ in one condition where possible: Wire(2, true, true) gives kLocal,
  // and taking away the route, the global address or the up flag gives kNot. With both kinds of
  // link usable, Ethernet wins over mobile broadband.
  const struct {
    const char* what;
    const char* host;
    std::optional<NetworkLinks> links;
    int expected;
  } cases[] = {
      {"nothing readable: unknown counts as reachable", "server.example", std::nullopt, kLocal},
      {"only the loopback", "server.example", NetworkLinks{{Loopback()}}, kNot},
      {"loopback server, loopback up", "127.0.0.1", NetworkLinks{{Loopback()}}, kLocal},
      {"loopback server, loopback down", "127.0.0.1", NetworkLinks{{Loopback(false), Wire(2, true, true)}}, kNot},
      {"Ethernet with address and route", "server.example", NetworkLinks{{Loopback(), Wire(2, true, true)}}, kLocal},
      {"address but no default route", "server.example", NetworkLinks{{Loopback(), Wire(2, true, false)}}, kNot},
      {"route but no global address", "server.example", NetworkLinks{{Loopback(), Wire(2, false, true)}}, kNot},
      {"the link is down", "10.0.0.9", NetworkLinks{{Loopback(), Down(Wire(2, true, true))}}, kNot},
      {"mobile broadband", "server.example", NetworkLinks{{Loopback(), Wire(3, true, true, true)}}, kWide},
      {"mobile broadband beside Wi-Fi", "server.example",
       NetworkLinks{{Wire(2, true, true), Wire(3, true, true, true)}}, kLocal},
      {"link-local server on a link-local link", "169.254.7.1",
       NetworkLinks{{Loopback(), Wire(2, false, false, false, true)}}, kLocal},
      {"IPv6 link-local server", "fe80::1", NetworkLinks{{Loopback(), Wire(2, false, false, false, true)}}, kLocal},
      {"link-local server, only the loopback", "169.254.7.1", NetworkLinks{{Loopback()}}, kNot},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinuxNetworkReachability::statusFor(c.host, c.links), c.expected) << c.what;
  }
}

// Links as the test sets them; changes told when the test says.
class ScriptedSource final : public NetworkLinkSource {
 public:
  // Shared by the test and the source, because the monitor owns the source itself: through its own
  // pointer the test can still swap the links and fire the change.
  struct Script {
    std::optional<NetworkLinks> links;
    std::function<void()> onChange;
  };
  explicit ScriptedSource(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  std::optional<NetworkLinks> read() override { return script_->links; }
  bool watch(std::function<void()> onChange) override {
    // Kept in the script, so the test can call it even after the monitor has stopped.
    script_->onChange = std::move(onChange);
    return true;
  }

 private:
  std::shared_ptr<Script> script_;
};

TEST(LinuxNetworkReachability, ChangesOfTheLinksAreTold) {
  auto script = std::make_shared<ScriptedSource::Script>();
  // Starts as kLocalNetwork, so that the first step, with the wire down, is a real change.
  script->links = NetworkLinks{{Loopback(), Wire(2, true, true)}};
  LinuxNetworkReachability monitor("server.example", std::make_unique<ScriptedSource>(script));
  std::vector<int> told;
  // Records the status seen from inside the handler, which therefore has to be updated before the
  // handler is called.
  monitor.start([&] { told.push_back(monitor.status()); });
  ASSERT_TRUE(script->onChange);

  // Each step lists everything told so far, so a missing call shows as well as one too many: the
  // lists grow 1, 1, 2, 3.
  const struct {
    std::optional<NetworkLinks> links;
    std::vector<int> told;
  } steps[] = {
      {NetworkLinks{{Loopback(), Down(Wire(2, true, true))}}, {NetworkReachability::kNotReachable}},
      // The same state again is no change.
      {NetworkLinks{{Loopback()}}, {NetworkReachability::kNotReachable}},
      {NetworkLinks{{Loopback(), Wire(3, true, true, true)}},
       {NetworkReachability::kNotReachable, NetworkReachability::kWideAreaNetwork}},
      {std::nullopt,
       {NetworkReachability::kNotReachable, NetworkReachability::kWideAreaNetwork,
        NetworkReachability::kLocalNetwork}},
  };
  for (const auto& step : steps) {
    // The links are set before the change is fired, since the monitor reads them in response to
    // it.
    script->links = step.links;
    script->onChange();
    EXPECT_EQ(told, step.told);
  }
  monitor.stop();
  // Would turn kLocalNetwork into kNotReachable, so a monitor still listening would add a fourth
  // entry.
  script->links = NetworkLinks{{Loopback()}};
  script->onChange();
  EXPECT_EQ(told.size(), 3u);
}

}  // namespace
