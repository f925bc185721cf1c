// A network endpoint: a host name and/or an IP address, and a port. A name
// without an address is "unresolved"; a resolved address keeps its name (for
// TLS, proxies and logs).
//
// Threading: a plain value; no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/ip/address.hpp>

class QvSocketAddress {
 public:
  QvSocketAddress() = default;
  // host is an IP literal (stored as the address) or a name (unresolved).
  QvSocketAddress(const std::string& host, uint16_t port);
  QvSocketAddress(const boost::asio::ip::address& ip, uint16_t port);

  // Replaces host and address as the constructor does.
  void SetHost(const std::string& host);
  // Sets the address and keeps the host name.
  void SetResolvedIP(const boost::asio::ip::address& ip);
  void SetPort(uint16_t port) { port_ = port; }
  void Clear();

  // The name as given, or the address text when none was given.
  const std::string& hostname() const { return hostname_; }
  const std::optional<boost::asio::ip::address>& ipaddr() const { return ip_; }
  uint16_t port() const { return port_; }
  // AF_INET, AF_INET6, or AF_UNSPEC while there is no address.
  int family() const;

  bool IsNil() const { return hostname_.empty() && !ip_; }
  bool IsUnresolvedIP() const { return !ip_ && !hostname_.empty(); }
  // "host:port", "[v6]:port" for an IPv6 address without a name.
  std::string ToString() const;
  // The address text, else the name.
  std::string HostAsText() const;

  // Addresses order and compare by address, then (for unresolved names) by
  // name, then by port: so two names resolved to one address are equal.
  bool operator<(const QvSocketAddress& other) const;
  bool operator==(const QvSocketAddress& other) const;

  // An IPv4 or IPv6 literal ("[::1]" brackets allowed) into *ip.
  static bool IPFromString(const std::string& text, boost::asio::ip::address* ip);
  // An IP literal and a port ("192.0.2.1:5000", "[2001:db8::1]:5000") into
  // *out; false (out untouched) for anything else, a name included.
  static bool FromString(const std::string& text, QvSocketAddress* out);

 private:
  std::string hostname_;
  std::optional<boost::asio::ip::address> ip_;
  uint16_t port_ = 0;
};
