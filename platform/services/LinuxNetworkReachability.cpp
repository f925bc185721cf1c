/*
 * Works out whether a server can be reached, and over which kind of network, from the kernel's
 * links, addresses and routes; nothing is sent to the server itself. Netlink dumps fill a
 * NetworkLinks snapshot, which statusFor weighs against the server's host. A separate multicast
 * socket merely signals that something changed: refresh then takes a new snapshot and calls the
 * handler if the status differs. Links have to be read before addresses and routes, which are
 * attached to them by index.
 */
#include "platform/services/LinuxNetworkReachability.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/if_arp.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/QvTracerClient.h"

namespace {

// A netlink socket of the route family, closed at its end.
class NetlinkSocket {
 public:
  // groups: the multicast groups heard (0: none, for dumps only).
  explicit NetlinkSocket(uint32_t groups) : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = groups;
    // A failed bind leaves the same mark as a failed socket call, a negative descriptor, so
    // callers need to test only fd().
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~NetlinkSocket() {
    if (fd_ >= 0) close(fd_);
  }
  NetlinkSocket(const NetlinkSocket&) = delete;
  NetlinkSocket& operator=(const NetlinkSocket&) = delete;
  int fd() const { return fd_; }

  // Sends a dump request of type for family and hands each answer message
  // to each; false when the dump failed.
  template <typename Each>
  bool dump(uint16_t type, uint8_t family, Each each) {
    struct {
      nlmsghdr header;
      rtgenmsg body;
    } request{};
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // Each request gets a new number, which the kernel repeats in its answers. One socket can thus
    // serve several dumps in a row: messages with another number are skipped below.
    request.header.nlmsg_seq = ++sequence_;
    request.body.rtgen_family = family;
    if (send(fd_, &request, sizeof(request), 0) < 0) return false;
    alignas(nlmsghdr) char buffer[32768];
    // A dump may span several datagrams, each with several messages, so reading goes on until
    // NLMSG_DONE. Messages handed over before a failure are not taken back; the caller has to
    // discard what it gathered.
    for (;;) {
      const ssize_t length = recv(fd_, buffer, sizeof(buffer), 0);
      if (length < 0 && errno == EINTR) continue;
      if (length <= 0) return false;
      auto remaining = static_cast<unsigned int>(length);
      for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, remaining);
           message = NLMSG_NEXT(message, remaining)) {
        if (message->nlmsg_seq != sequence_) continue;
        if (message->nlmsg_type == NLMSG_DONE) return true;
        if (message->nlmsg_type == NLMSG_ERROR) return false;
        each(*message);
      }
    }
  }

 private:
  int fd_;
  uint32_t sequence_ = 0;
};

// Each attribute of the message that follows its fixed header Body.
template <typename Body, typename Each>
void EachAttribute(const nlmsghdr& message, int attributesLength, Each each) {
  // The attributes start after the fixed header, rounded up to netlink's alignment. RTA_NEXT
  // lowers attributesLength as it advances, and RTA_OK ends the walk when the rest cannot hold
  // another attribute.
  const auto* body = static_cast<const Body*>(NLMSG_DATA(&message));
  const rtattr* attribute = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(body) + NLMSG_ALIGN(sizeof(Body)));
  for (; RTA_OK(attribute, attributesLength); attribute = RTA_NEXT(attribute, attributesLength)) each(*attribute);
}

// The bytes left for attributes after the netlink header and Body. With a 16-byte header and a
// 12-byte rtmsg, a message of 52 bytes leaves 24. A negative result means the message is too short
// to hold Body, and the readers below reject it before they look inside.
template <typename Body>
int AttributesLength(const nlmsghdr& message) {
  return static_cast<int>(message.nlmsg_len) - static_cast<int>(NLMSG_LENGTH(sizeof(Body)));
}

// The pointer goes into the vector and would dangle if a link were added, so it is used at once
// and not kept.
NetworkLinks::Link* LinkOf(NetworkLinks& links, int index) {
  for (NetworkLinks::Link& link : links.links) {
    if (link.index == index) return &link;
  }
  return nullptr;
}

bool IsWideAreaType(unsigned short type) {
  return type == ARPHRD_PPP || type == ARPHRD_NONE || type == ARPHRD_RAWIP;
}

void ReadLink(NetworkLinks& links, const nlmsghdr& message) {
  if (message.nlmsg_type != RTM_NEWLINK || AttributesLength<ifinfomsg>(message) < 0) return;
  const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(&message));
  NetworkLinks::Link link;
  link.index = info->ifi_index;
  link.loopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
  // The loopback reports no carrier of its own.
  link.up = (info->ifi_flags & IFF_UP) && (link.loopback || (info->ifi_flags & IFF_RUNNING));
  link.wideArea = IsWideAreaType(info->ifi_type);
  links.links.push_back(link);
}

void ReadAddress(NetworkLinks& links, const nlmsghdr& message) {
  if (message.nlmsg_type != RTM_NEWADDR || AttributesLength<ifaddrmsg>(message) < 0) return;
  const auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(&message));
  NetworkLinks::Link* link = LinkOf(links, static_cast<int>(info->ifa_index));
  // An address whose link is not in the snapshot is dropped, for instance when the interface
  // appeared between the two dumps.
  if (!link) return;
  if (info->ifa_scope == RT_SCOPE_UNIVERSE) link->globalAddress = true;
  if (info->ifa_scope == RT_SCOPE_LINK) link->linkLocalAddress = true;
}

void ReadRoute(NetworkLinks& links, const nlmsghdr& message) {
  if (message.nlmsg_type != RTM_NEWROUTE || AttributesLength<rtmsg>(message) < 0) return;
  const auto* info = static_cast<const rtmsg*>(NLMSG_DATA(&message));
  // A destination length of 0 is the default route. Other route types, such as unreachable or
  // blackhole, lead nowhere, and tables other than the main one are not considered.
  if (info->rtm_dst_len != 0 || info->rtm_type != RTN_UNICAST || info->rtm_table != RT_TABLE_MAIN) return;
  EachAttribute<rtmsg>(message, AttributesLength<rtmsg>(message), [&links](const rtattr& attribute) {
    if (attribute.rta_type == RTA_OIF && RTA_PAYLOAD(&attribute) >= sizeof(int)) {
      if (NetworkLinks::Link* link = LinkOf(links, *static_cast<const int*>(RTA_DATA(&attribute)))) {
        link->defaultRoute = true;
      }
    } else if (attribute.rta_type == RTA_MULTIPATH) {
      auto length = static_cast<int>(RTA_PAYLOAD(&attribute));
      for (const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(&attribute)); RTNH_OK(hop, length);
           length -= NLMSG_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
        if (NetworkLinks::Link* link = LinkOf(links, hop->rtnh_ifindex)) link->defaultRoute = true;
      }
    }
  });
}

class NetlinkLinkSource final : public NetworkLinkSource {
 public:
  // Uses a socket of its own for each snapshot, so answers to dumps never mix with change
  // messages. The && chain keeps the order and stops at the first failure, which discards the
  // partial snapshot.
  std::optional<NetworkLinks> read() override {
    NetlinkSocket socket(0);
    if (socket.fd() < 0) return std::nullopt;
    NetworkLinks links;
    const bool read =
        socket.dump(RTM_GETLINK, AF_UNSPEC, [&links](const nlmsghdr& m) { ReadLink(links, m); }) &&
        socket.dump(RTM_GETADDR, AF_UNSPEC, [&links](const nlmsghdr& m) { ReadAddress(links, m); }) &&
        socket.dump(RTM_GETROUTE, AF_INET, [&links](const nlmsghdr& m) { ReadRoute(links, m); }) &&
        socket.dump(RTM_GETROUTE, AF_INET6, [&links](const nlmsghdr& m) { ReadRoute(links, m); });
    if (!read) return std::nullopt;
    return links;
  }

  bool watch(std::function<void()> onChange) override {
    // The old notifier goes first, since replacing events_ closes the descriptor it watches.
    notifier_.reset();
    events_ = std::make_unique<NetlinkSocket>(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                                              RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
    if (events_->fd() < 0) {
      QV_LOG_ERROR("network changes cannot be heard: %d", errno);
      return false;
    }
    notifier_ = std::make_unique<QSocketNotifier>(events_->fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                     [fd = events_->fd(), onChange = std::move(onChange)] {
                       // Only that something changed matters: the links are read anew.
                       char buffer[8192];
                       // Empties the queue so that a burst of messages leads to one call. The
                       // socket is a blocking one, hence MSG_DONTWAIT: without it the last recv
                       // would hang the event loop.
                       while (recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT) > 0) {
                       }
                       onChange();
                     });
    return true;
  }

 private:
  // Declared before the notifier so that it is destroyed after it: the descriptor stays open for
  // as long as it is watched.
  std::unique_ptr<NetlinkSocket> events_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// Where an address literal points; kNamed for a host name.
enum class HostScope { kNamed, kLoopback, kLinkLocal, kOther };

HostScope ScopeOf(const std::string& host) {
  if (host == "localhost") return HostScope::kLoopback;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    const uint32_t address = ntohl(v4.s_addr);
    if ((address >> 24) == 127) return HostScope::kLoopback;
    if ((address >> 16) == 0xa9fe) return HostScope::kLinkLocal;  // 169.254/16
    return HostScope::kOther;
  }
  // An IPv6 literal, bracketed as in a URL or not, with or without its zone.
  std::string literal = host.size() > 2 && host.front() == '[' ? host.substr(1, host.size() - 2) : host;
  // inet_pton takes no zone, so it is cut off: "[fe80::1%eth0]" becomes "fe80::1%eth0" and then
  // "fe80::1". Without a '%' the whole text stays.
  literal = literal.substr(0, literal.find('%'));
  in6_addr v6{};
  if (inet_pton(AF_INET6, literal.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return HostScope::kLoopback;
    if (IN6_IS_ADDR_LINKLOCAL(&v6)) return HostScope::kLinkLocal;
    return HostScope::kOther;
  }
  return HostScope::kNamed;
}

}  // namespace

// The source must not be null: it is read here at once, so that a status exists before start and
// refresh has something to compare with.
LinuxNetworkReachability::LinuxNetworkReachability(std::string serverHost, std::unique_ptr<NetworkLinkSource> source)
    : serverHost_(std::move(serverHost)), source_(std::move(source)) {
  status_ = statusFor(serverHost_, source_->read());
}

std::unique_ptr<NetworkLinkSource> LinuxNetworkReachability::netlinkSource() {
  return std::make_unique<NetlinkLinkSource>();
}

// The host is asked for each time the factory runs, so a later object gets the server configured
// by then.
NetworkReachability::Factory LinuxNetworkReachability::factoryForServer(std::function<std::string()> serverHost) {
  return [serverHost = std::move(serverHost)]() -> std::unique_ptr<NetworkReachability> {
    return std::make_unique<LinuxNetworkReachability>(serverHost(), netlinkSource());
  };
}

int LinuxNetworkReachability::statusFor(const std::string& serverHost, const std::optional<NetworkLinks>& links) {
  // A failed read says nothing about the network, so it counts as reachable rather than as
  // offline.
  if (!links) return kLocalNetwork;
  const auto any = [&links](auto test) { return std::any_of(links->links.begin(), links->links.end(), test); };
  const HostScope scope = ScopeOf(serverHost);
  if (scope == HostScope::kLoopback) {
    return any([](const NetworkLinks::Link& link) { return link.up && link.loopback; }) ? kLocalNetwork
                                                                                        : kNotReachable;
  }
  if (scope == HostScope::kLinkLocal) {
    return any([](const NetworkLinks::Link& link) { return link.up && !link.loopback && link.linkLocalAddress; })
               ? kLocalNetwork
               : kNotReachable;
  }
  // Host names and all other literals need a global address on some link and a default route on
  // some link, not necessarily the same one. With both a wired link and a PPP link holding default
  // routes the result is kLocalNetwork; with PPP alone it is kWideAreaNetwork.
  const bool addressed =
      any([](const NetworkLinks::Link& link) { return link.up && !link.loopback && link.globalAddress; });
  if (!addressed) return kNotReachable;
  // The kind of the link the default route leaves by; any local one wins.
  if (any([](const NetworkLinks::Link& link) { return link.up && link.defaultRoute && !link.wideArea; })) {
    return kLocalNetwork;
  }
  return any([](const NetworkLinks::Link& link) { return link.up && link.defaultRoute; }) ? kWideAreaNetwork
                                                                                          : kNotReachable;
}

void LinuxNetworkReachability::start(ChangeHandler onChange) {
  onChange_ = std::move(onChange);
  if (!source_->watch([this] { refresh(); })) {
    // Unheard changes: the state stays what it was read as.
    QV_LOG_WARN("network reachability is not followed");
  }
}

// Only the handler is dropped. The source goes on watching, so refresh still keeps status_
// current, silently.
void LinuxNetworkReachability::stop() { onChange_ = nullptr; }

void LinuxNetworkReachability::refresh() {
  const int status = statusFor(serverHost_, source_->read());
  if (status == status_) return;
  // Stored before the handler runs, so that the handler finds the new status. Changes that leave
  // the status as it was are not reported.
  status_ = status;
  if (onChange_) onChange_();
}
