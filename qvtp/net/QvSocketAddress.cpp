/*
 * Keeps a host text, an optional IP and a port in step. A host that parses as an IP literal fills
 * the IP at once; any other text leaves it empty until SetResolvedIP supplies one, and the name is
 * kept. Ordering and equality go by the IP when there is one and by the name otherwise.
 */
#include "QvSocketAddress.h"

#include <sys/socket.h>

#include <tuple>

QvSocketAddress::QvSocketAddress(const std::string& host, uint16_t port) : port_(port) {
  SetHost(host);
}

QvSocketAddress::QvSocketAddress(const boost::asio::ip::address& ip, uint16_t port)
    : hostname_(ip.to_string()), ip_(ip), port_(port) {}

void QvSocketAddress::SetHost(const std::string& host) {
  hostname_ = host;
  boost::asio::ip::address ip;
  if (IPFromString(host, &ip)) {
    ip_ = ip;
  } else {
    // An IP resolved for the earlier host must not stay with the new name.
    ip_.reset();
  }
}

void QvSocketAddress::SetResolvedIP(const boost::asio::ip::address& ip) {
  ip_ = ip;
  if (hostname_.empty()) hostname_ = ip.to_string();
}

void QvSocketAddress::Clear() {
  hostname_.clear();
  ip_.reset();
  port_ = 0;
}

int QvSocketAddress::family() const {
  if (!ip_) return AF_UNSPEC;
  return ip_->is_v4() ? AF_INET : AF_INET6;
}

std::string QvSocketAddress::HostAsText() const {
  return ip_ ? ip_->to_string() : hostname_;
}

std::string QvSocketAddress::ToString() const {
  std::string host = hostname_.empty() && ip_ ? ip_->to_string() : hostname_;
  // Brackets keep the colons of an IPv6 literal apart from the port, as in "[::1]:80". A resolved
  // name is printed as the name, without them.
  if (ip_ && ip_->is_v6() && (hostname_.empty() || hostname_ == ip_->to_string()))
    host = "[" + ip_->to_string() + "]";
  return host + ":" + std::to_string(port_);
}

bool QvSocketAddress::operator<(const QvSocketAddress& other) const {
  // Resolved addresses order before unresolved names.
  if (ip_.has_value() != other.ip_.has_value()) return ip_.has_value();
  if (ip_ && *ip_ != *other.ip_) return *ip_ < *other.ip_;
  if (!ip_ && hostname_ != other.hostname_) return hostname_ < other.hostname_;
  return port_ < other.port_;
}

bool QvSocketAddress::operator==(const QvSocketAddress& other) const {
  return !(*this < other) && !(other < *this);
}

bool QvSocketAddress::IPFromString(const std::string& text, boost::asio::ip::address* ip) {
  std::string literal = text;
  if (literal.size() > 2 && literal.front() == '[' && literal.back() == ']') {
    literal = literal.substr(1, literal.size() - 2);
  }
  boost::system::error_code error;
  boost::asio::ip::address parsed = boost::asio::ip::make_address(literal, error);
  if (error) return false;
  if (ip) *ip = parsed;
  return true;
}
