// test-label: unit
// The peer-to-peer connection's reading of the server's bind responses:
// which addresses it keeps and which state it moves to. No socket is made:
// the path is not switched on.
#include "transport/session/CKoVideoDataP2PConnection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/media/CQvP2PBindResponsePdu.h"
#include "transport/session/QvByteBuffer.h"
#include "transport/websocket/CQvTransportParam.h"

namespace {

class QuietTransport : public IKoVideoConnectionCallback {
 public:
  void OnJoinSuccess(CKoVideoConnection*, uint32_t) override {}
  void OnJoinFailed(CKoVideoConnection*, int) override {}
  void OnDisconnect(CKoVideoConnection*, int) override {}
  void OnTimeout(CKoVideoConnection*, int) override {}
  void OnReceiveData(CKoVideoConnection*, QvByteBuffer&) override {}
  void OnP2PSwitch(CKoVideoConnection*, bool) override {}
  QvSocketFactory* GetVideoSocketFactory() override { return nullptr; }
};

std::string Texts(const std::vector<QvSocketAddress>& addresses) {
  std::string text;
  for (const QvSocketAddress& address : addresses) text += (text.empty() ? "" : " ") + address.ToString();
  return text;
}

struct BindStep {
  std::vector<std::pair<std::string, std::string>> entries;  // local, public
  uint8_t self_flag;
  bool cut;
  int state;
  const char* local;
  const char* public_addresses;
};

// One connection through the steps in order.
const BindStep kBindSteps[] = {
    // One entry without a local address: only the public one is kept; no self flag, no connect.
    {{{"", "198.51.100.2:6000"}}, 0, false, 0, "", "198.51.100.2:6000"},
    // The self flag starts the connect; a text that is no address is left out.
    {{{"192.0.2.1:5000", "not-an-address"}}, 1, false, 3, "192.0.2.1:5000", ""},
    // Two entries: back to bind, the lists kept.
    {{{"192.0.2.8:1", ""}, {"192.0.2.9:2", ""}}, 0, false, 2, "192.0.2.1:5000", ""},
    // No entry: the same.
    {{}, 0, false, 2, "192.0.2.1:5000", ""},
    // One entry while binding, without the self flag: new lists, still binding.
    {{{"192.0.2.7:7000", "203.0.113.5:7001"}}, 0, false, 2, "192.0.2.7:7000", "203.0.113.5:7001"},
    // A response cut short is not acted on.
    {{{"192.0.2.3:3", ""}}, 1, true, 2, "192.0.2.7:7000", "203.0.113.5:7001"},
};

}  // namespace

TEST(VideoP2PBindResponse, KeepsAddressesAndMovesStateByEntryCount) {
  QuietTransport transport;
  CQvTransportParam param;
  CKoVideoDataP2PConnection connection(&transport, &param);
  int step = 0;
  for (const BindStep& s : kBindSteps) {
    std::vector<CQvAddressInfo> entries;
    for (const auto& [local, public_address] : s.entries) {
      CQvAddressInfo entry;
      entry.m_strLocalAddress = local;
      entry.m_strPublicAddress = public_address;
      entries.push_back(entry);
    }
    QvByteBuffer message(256);
    CQvP2PBindResponsePdu::StreamTo(message, entries, s.self_flag);
    QvByteBuffer received(message.Data(), s.cut ? message.Length() - 1 : message.Length());
    connection.OnReceiveBindResponse(received);
    EXPECT_EQ(connection.p2p_state(), s.state) << "step " << step;
    EXPECT_EQ(Texts(connection.remote_local_addresses()), s.local) << "step " << step;
    EXPECT_EQ(Texts(connection.remote_public_addresses()), s.public_addresses) << "step " << step;
    EXPECT_FALSE(connection.IsEstablished());
    ++step;
  }
}
