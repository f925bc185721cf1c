/*
 * Turns proxy settings and a target into handshake bytes and judges the proxy's replies. Both
 * handshakes parse from the front of the caller's buffer: an unfinished reply stays there and is
 * read again from its start, so the caller must append each chunk to the same string. CONNECT is
 * one request and one answer and needs no state between calls, while SOCKS5 moves step_ from the
 * method choice, through a login if the proxy picks it, to the connect reply. Failures go through
 * Fail, which stores the code that error() returns.
 */
#include "transport/net/QvProxyHandshake.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <string_view>

#include "transport/net/QvAsyncSocket.h"

namespace {

// A proxy that sends more than this before ending its answer's headers is not one.
constexpr size_t kMaxConnectAnswer = 16 * 1024;

std::string Base64(const std::string& text) {
  // EVP_EncodeBlock writes 4 characters for each started group of 3 bytes and then a NUL, which
  // the + 1 makes room for. For 5 bytes that is 4 * 2 + 1 = 9; the call returns 8, and the resize
  // drops the NUL.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(length));
  return out;
}

// "[v6]" where an IPv6 literal is a URI host.
std::string UriHost(const QvSocketAddress& address) {
  std::string host = address.HostAsText();
  if (address.ipaddr() && address.ipaddr()->is_v6()) host = "[" + host + "]";
  return host;
}

// The status code of "HTTP/1.x NNN reason", or 0.
int StatusCode(std::string_view status_line) {
  if (status_line.substr(0, 5) != "HTTP/") return 0;
  size_t space = status_line.find(' ');
  // Three digits must follow the space. In "HTTP/1.1 200" the space is at 8 and the size is 12,
  // just enough; "HTTP/1.1 20" gives 0.
  if (space == std::string_view::npos || status_line.size() < space + 4) return 0;
  int code = 0;
  for (char c : status_line.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

// RFC 1928 replies that name a cause errno can say.
int Socks5ReplyError(uint8_t reply) {
  switch (reply) {
    case 3:
      return ENETUNREACH;
    case 4:
      return EHOSTUNREACH;
    case 6:
      return ETIMEDOUT;
    default:
      return kQvSocketErrProxyRefused;
  }
}

}  // namespace

std::unique_ptr<QvProxyHandshake> QvProxyHandshake::Create(const QvProxyInfo& proxy,
                                                           const QvSocketAddress& target,
                                                           const std::string& user_agent) {
  switch (proxy.type) {
    case kQvProxyHttps:
      return std::make_unique<QvHttpsProxyHandshake>(proxy, target, user_agent);
    case kQvProxySocks5:
      return std::make_unique<QvSocks5Handshake>(proxy, target);
    default:
      return nullptr;
  }
}

QvHttpsProxyHandshake::QvHttpsProxyHandshake(const QvProxyInfo& proxy, const QvSocketAddress& target,
                                             std::string user_agent)
    : proxy_(proxy), target_(target), user_agent_(std::move(user_agent)) {}

std::string QvHttpsProxyHandshake::Start() {
  // A target with a known address is named by it even if it also has a host name; only an
  // unresolved one leaves the lookup to the proxy.
  std::string authority = UriHost(target_) + ":" + std::to_string(target_.port());
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
  if (!user_agent_.empty()) request += "User-Agent: " + user_agent_ + "\r\n";
  request += "Proxy-Connection: Keep-Alive\r\n";
  if (!proxy_.username.empty()) {
    QvCryptString credentials(proxy_.username + ":" + proxy_.password.Reveal());
    QvCryptString encoded(Base64(credentials.Reveal()));
    request += "Proxy-Authorization: Basic " + encoded.Reveal() + "\r\n";
  }
  request += "\r\n";
  return request;
}

QvProxyHandshake::Status QvHttpsProxyHandshake::OnData(std::string* in, std::string* /*out*/) {
  size_t end = in->find("\r\n\r\n");
  if (end == std::string::npos) {
    return in->size() > kMaxConnectAnswer ? Fail(kQvSocketErrProtocol) : Status::kWantData;
  }
  // The blank line was found, so a first line end exists too. The status has to be read before the
  // erase, which leaves the bytes after the headers in place.
  status_ = StatusCode(std::string_view(*in).substr(0, in->find("\r\n")));
  in->erase(0, end + 4);
  if (status_ >= 200 && status_ < 300) return Status::kDone;
  // Before the tunnel exists only the proxy can answer; some proxies (tinyproxy)
  // refuse wrong credentials with 401 instead of 407.
  if (status_ == 407 || status_ == 401) return Fail(kQvSocketErrProxyAuth);
  return Fail(status_ == 0 ? kQvSocketErrProtocol : kQvSocketErrProxyRefused);
}

QvSocks5Handshake::QvSocks5Handshake(const QvProxyInfo& proxy, const QvSocketAddress& target)
    : proxy_(proxy), target_(target) {}

// The lengths are given because the bytes contain zeros: built from the bare literal, the string
// would stop at the first zero and be 2 bytes long.
std::string QvSocks5Handshake::Start() {
  // Version 5; "no authentication", and "user name and password" when we have one.
  return proxy_.username.empty() ? std::string("\x05\x01\x00", 3) : std::string("\x05\x02\x00\x02", 4);
}

bool QvSocks5Handshake::SendConnect(std::string* out) {
  if (!target_.ipaddr() && target_.hostname().size() > 255) return false;  // no room in the request
  std::string request("\x05\x01\x00", 3);
  const auto& ip = target_.ipaddr();
  if (ip && ip->is_v4()) {
    request += '\x01';
    for (uint8_t byte : ip->to_v4().to_bytes()) request += static_cast<char>(byte);
  } else if (ip) {
    request += '\x04';
    for (uint8_t byte : ip->to_v6().to_bytes()) request += static_cast<char>(byte);
  } else {
    request += '\x03';
    request += static_cast<char>(target_.hostname().size());
    request += target_.hostname();
  }
  // High byte first: port 443 goes out as 0x01 0xBB.
  request += static_cast<char>(target_.port() >> 8);
  request += static_cast<char>(target_.port() & 0xFF);
  *out += request;
  step_ = Step::kConnect;
  return true;
}

QvProxyHandshake::Status QvSocks5Handshake::OnData(std::string* in, std::string* out) {
  // Each break below leaves only the switch, so the next step at once tries the bytes still in the
  // buffer. The loop ends when a step lacks bytes, fails or is done.
  for (;;) {
    // The cast keeps bytes above 0x7F positive where char is signed; a name length of 200 would
    // otherwise read as -56.
    const auto byte = [in](size_t i) { return static_cast<uint8_t>((*in)[i]); };
    switch (step_) {
      case Step::kMethod: {
        if (in->size() < 2) return Status::kWantData;
        // Copied out first, since byte() reads the live buffer that the erase shifts.
        uint8_t version = byte(0), method = byte(1);
        in->erase(0, 2);
        if (version != 5) return Fail(kQvSocketErrProtocol);
        if (method == 0x00) {
          // Method 2 counts only if Start offered it, which takes a user name.
          if (!SendConnect(out)) return Fail(EINVAL);
        } else if (method == 0x02 && !proxy_.username.empty()) {
          const std::string& user = proxy_.username;
          const std::string& password = proxy_.password.Reveal();
          if (user.size() > 255 || password.size() > 255) return Fail(kQvSocketErrProxyAuth);
          // RFC 1929: version 1, then the counted user name and password.
          QvCryptString login(std::string(1, '\x01') + static_cast<char>(user.size()) + user +
                              static_cast<char>(password.size()) + password);
          *out += login.Reveal();
          step_ = Step::kAuth;
        } else {
          // 0xFF: none of our methods suits it, i.e. it wants credentials we do not have.
          return Fail(kQvSocketErrProxyAuth);
        }
        break;
      }
      case Step::kAuth: {
        if (in->size() < 2) return Status::kWantData;
        uint8_t status = byte(1);
        in->erase(0, 2);
        if (status != 0) return Fail(kQvSocketErrProxyAuth);
        if (!SendConnect(out)) return Fail(EINVAL);
        break;
      }
      case Step::kConnect: {
        // Byte 4 holds the length when the address is a name. Waiting for it cannot stall on a
        // whole reply: the shortest, with an empty name, has 4 + 1 + 2 = 7 bytes.
        if (in->size() < 5) return Status::kWantData;
        if (byte(0) != 5) return Fail(kQvSocketErrProtocol);
        if (byte(1) != 0) return Fail(Socks5ReplyError(byte(1)));
        size_t address_length;
        switch (byte(3)) {
          case 0x01:
            address_length = 4;
            break;
          case 0x04:
            address_length = 16;
            break;
          case 0x03:
            address_length = 1 + byte(4);
            break;
          default:
            return Fail(kQvSocketErrProtocol);
        }
        // Four fixed bytes, the address and a two-byte port: 10 for IPv4, 22 for IPv6, and 4 + (1
        // + 9) + 2 = 16 for a name of 9 bytes.
        size_t reply_length = 4 + address_length + 2;
        if (in->size() < reply_length) return Status::kWantData;
        // step_ stays at kConnect, so a call after kDone would take tunnelled bytes for another
        // reply.
        in->erase(0, reply_length);
        return Status::kDone;
      }
    }
  }
}
