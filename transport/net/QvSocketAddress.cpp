/*
 * Keeps a host name and an optional IP address side by side with a port, and converts them from
 * and to text. Whether ip_ is set decides how an address is ordered, printed and handed on.
 * IPFromString is the one parser of literals, used by SetHost and by FromString.
 */
#include "transport/net/QvSocketAddress.h"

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
    // A name must drop the old address, or the new name would keep pointing at the former host.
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
  // An address built from an IP has hostname_ "::1" and gets its brackets here; one set from
  // "[::1]" already carries them in the name.
  if (ip_ && ip_->is_v6() && (hostname_.empty() || hostname_ == ip_->to_string()))
    host = "[" + ip_->to_string() + "]";
  return host + ":" + std::to_string(port_);
}

bool QvSocketAddress::operator<(const QvSocketAddress& other) const {
  // Resolved addresses order before unresolved names.
  if (ip_.has_value() != other.ip_.has_value()) return ip_.has_value();
  // Both sides have an address here or neither has, so reading other.ip_ is valid.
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

bool QvSocketAddress::FromString(const std::string& text, QvSocketAddress* out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size() || colon + 6 < text.size()) return false;
  const std::string host = text.substr(0, colon);
  // An IPv6 address needs its brackets, or its last group would read as the port.
  if (host.find(':') != std::string::npos && host.front() != '[') return false;
  uint32_t port = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    // Also rejects "[::1]" without a port, whose last colon leaves "1]" as the digits.
    if (text[i] < '0' || text[i] > '9') return false;
    port = port * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  boost::asio::ip::address ip;
  if (port > 65535 || !IPFromString(host, &ip)) return false;
  if (out) *out = QvSocketAddress(ip, static_cast<uint16_t>(port));
  return true;
}
