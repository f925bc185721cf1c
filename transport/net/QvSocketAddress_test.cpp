// test-label: unit
// Address-and-port texts as peers hand them over: IP literals with a port,
// nothing else.
#include "transport/net/QvSocketAddress.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
  const char* text;
  bool ok;
  const char* address;  // as ToString gives it back
};

const AddressCase kAddressCases[] = {
    {"192.0.2.1:5000", true, "192.0.2.1:5000"},
    {"127.0.0.1:0", true, "127.0.0.1:0"},
    {"[2001:db8::1]:443", true, "[2001:db8::1]:443"},
    {"192.0.2.1:65535", true, "192.0.2.1:65535"},
    {"192.0.2.1:65536", false, ""},
    {"192.0.2.1:123456", false, ""},
    {"192.0.2.1", false, ""},
    {"192.0.2.1:", false, ""},
    {"192.0.2.1:5x", false, ""},
    {"192.0.2.1:-1", false, ""},
    {"2001:db8::1", false, ""},
    {"2001:db8::1:80", false, ""},
    {"example.com:80", false, ""},
    {":80", false, ""},
    {"", false, ""},
};

}  // namespace

TEST(SocketAddressText, IpLiteralAndPortOnly) {
  for (const AddressCase& c : kAddressCases) {
    QvSocketAddress address("198.51.100.9", 9);
    EXPECT_EQ(QvSocketAddress::FromString(c.text, &address), c.ok) << c.text;
    EXPECT_EQ(address.ToString(), c.ok ? std::string(c.address) : "198.51.100.9:9") << c.text;
  }
}
