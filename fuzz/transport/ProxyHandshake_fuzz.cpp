// A proxy's answers to the tunnel handshake: HTTP CONNECT or SOCKS5. Input: a
// byte of settings (bit 0: SOCKS5, bit 1: with a user name and password,
// bits 2-3: the target as a name, an IPv4 or an IPv6 address), a byte giving
// the size of the reads, then the proxy's bytes.
//
// The handshake promises the same outcome however the answer is cut into
// reads, a failure with a cause, and, once the tunnel is open, the bytes after
// the proxy's answer left in place for the tunnelled stream.
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "fuzz/common/QvFuzzCheck.h"
#include "transport/net/QvProxyHandshake.h"

namespace {

struct Outcome {
  QvProxyHandshake::Status status = QvProxyHandshake::Status::kWantData;
  int error = 0;
  std::string sent;
  std::string left;
};

Outcome Run(const QvProxyInfo& proxy, const QvSocketAddress& target, const std::string& answer,
            size_t read_size) {
  auto handshake = QvProxyHandshake::Create(proxy, target, "fuzz");
  Outcome outcome;
  outcome.sent = handshake->Start();
  std::string in;
  size_t read = 0;
  while (read < answer.size() && outcome.status == QvProxyHandshake::Status::kWantData) {
    const size_t take = std::min(read_size, answer.size() - read);
    in.append(answer, read, take);
    read += take;
    outcome.status = handshake->OnData(&in, &outcome.sent);
  }
  outcome.error = handshake->error();
  // What the proxy sent after its answer belongs to the tunnel: what the
  // handshake left of its reads, then what was not read yet.
  if (outcome.status == QvProxyHandshake::Status::kDone) outcome.left = in + answer.substr(read);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  QvProxyInfo proxy;
  proxy.type = (data[0] & 1) ? kQvProxySocks5 : kQvProxyHttps;
  proxy.address = QvSocketAddress("proxy.example", 3128);
  if (data[0] & 2) {
    proxy.username = "user";
    proxy.password = QvCryptString("pass:word");
  }
  QvSocketAddress target;
  switch ((data[0] >> 2) & 3) {
    case 0:
      target = QvSocketAddress("server.example", 443);
      break;
    case 1:
      target = QvSocketAddress(boost::asio::ip::make_address("192.0.2.7"), 8443);
      break;
    default:
      target = QvSocketAddress(boost::asio::ip::make_address("2001:db8::7"), 443);
      break;
  }
  const size_t read_size = 1 + data[1];
  const std::string answer(reinterpret_cast<const char*>(data + 2), size - 2);

  const Outcome whole = Run(proxy, target, answer, answer.size() + 1);
  const Outcome pieces = Run(proxy, target, answer, read_size);
  QV_FUZZ_CHECK(whole.status == pieces.status && whole.error == pieces.error && whole.sent == pieces.sent,
                "the same outcome however the answer arrives");
  if (whole.status == QvProxyHandshake::Status::kFailed) QV_FUZZ_CHECK(whole.error != 0, "a failure has a cause");
  if (whole.status == QvProxyHandshake::Status::kDone) {
    QV_FUZZ_CHECK(whole.left == pieces.left && answer.ends_with(whole.left), "the tunnel's bytes stay unread");
  }
  return 0;
}
