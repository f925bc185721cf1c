// Whether the configured server can be reached, from the kernel's view of the
// machine's links: an interface that is up with a global address and a
// default route reaches the internet (through mobile broadband: wide area);
// a loopback or link-local server needs only the loopback or a link-local
// link. When no source can be read the state is unknown and counts as
// reachable, so that a login still goes out and the core's own connection
// decides. Main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NetworkReachability.h"

// What a source knows of the machine's links.
struct NetworkLinks {
  struct Link {
    int index = 0;
    // Administratively up with a carrier.
    bool up = false;
    bool loopback = false;
    // Mobile broadband: raw IP, PPP and the like, no Ethernet framing.
    bool wideArea = false;
    bool globalAddress = false;
    bool linkLocalAddress = false;
    bool defaultRoute = false;
  };
  std::vector<Link> links;
};

// Where the links are read and their changes heard.
class NetworkLinkSource {
 public:
  virtual ~NetworkLinkSource() = default;
  // The links now; none when they cannot be read.
  virtual std::optional<NetworkLinks> read() = 0;
  // onChange runs on the main thread after the links may have changed, until
  // the source's end; a later call replaces it. False when changes cannot be
  // heard.
  virtual bool watch(std::function<void()> onChange) = 0;
};

class LinuxNetworkReachability final : public NetworkReachability {
 public:
  // serverHost: the configured server's host name or address literal.
  LinuxNetworkReachability(std::string serverHost, std::unique_ptr<NetworkLinkSource> source);
  // The kernel's links through rtnetlink.
  static std::unique_ptr<NetworkLinkSource> netlinkSource();
  // Makes monitors of the kernel's links for the server that serverHost()
  // names when each is made.
  static Factory factoryForServer(std::function<std::string()> serverHost);

  // The status for a server on these links; no links: unknown, reachable.
  static int statusFor(const std::string& serverHost, const std::optional<NetworkLinks>& links);

  int status() const override { return status_; }
  void start(ChangeHandler onChange) override;
  void stop() override;

 private:
  void refresh();

  std::string serverHost_;
  std::unique_ptr<NetworkLinkSource> source_;
  int status_ = kNotReachable;
  ChangeHandler onChange_;
};
