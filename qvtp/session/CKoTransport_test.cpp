// The session transport base on its own: no manager, a callback thread of the
// test's own.
#include "CKoTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "QvTransportSinkBase.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A session transport whose network-side hooks do nothing.
class BareTransport : public CKoTransport {
 public:
  using CKoTransport::CKoTransport;
  // The lock that sink calls run under, as a caller's SetTransportSink holds it.
  CriticalSectionLock& CallbackLock() { return m_lock; }
  bool JoinSession_i(LPQV_TPCONFERENCECONFIG, LPQV_TPNETWORKPROXY, IFilter*) override { return true; }
  void LeaveSession_i() override {}
  void SendCommandData_i(QvByteBuffer&) override {}
  void SendRtpData_i(QvByteBuffer&) override {}
  void SendRtcpData_i(QvByteBuffer&) override {}
  void SendDataUtf8_i(const std::string&) override {}
  void SendDataBinary_i(const std::string&) override {}
  void Stop_i() override {}
  void OnTimer_i() override {}
  bool Reconnect_i() override { return true; }
  bool ForceReconnect_i() override { return true; }
  bool ForceDisconnect_i() override { return true; }
  int SendData(QvByteBuffer&) override { return 0; }
  int GetOption(uint32_t, void*, std::string&) override { return 0; }
  int SetOption(uint32_t, void*) override { return 0; }
};

// Records when OnTimer runs.
class TickSink : public QvTransportSinkBase {
 public:
  void OnTimer() override {
    std::lock_guard<std::mutex> lock(mutex_);
    ticks_.push_back(Clock::now());
  }
  std::vector<Clock::time_point> TicksSince(Clock::time_point start) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Clock::time_point> out;
    std::copy_if(ticks_.begin(), ticks_.end(), std::back_inserter(out), [&](auto t) { return t >= start; });
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<Clock::time_point> ticks_;
};

// Leave and join cycles, and joins that come while a due tick is being run (a
// server web socket that the network side closed joins again without
// LeaveSession), leave a single tick chain: OnTimer keeps its period.
TEST(CKoTransportTest, TickKeepsItsPeriodAcrossJoinsMadeDuringATick) {
  QvThread callback("callback");
  TickSink sink;
  BareTransport transport(QV_SESSION_BIZ, nullptr, &callback);
  QV_TPCONFERENCECONFIG config{};
  transport.SetTransportSink(&sink);
  ASSERT_TRUE(transport.JoinSession(&config, nullptr, nullptr));
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(milliseconds(CKoTransport::kTickMs + 100));
    transport.LeaveSession();
    transport.SetTransportSink(&sink);
    ASSERT_TRUE(transport.JoinSession(&config, nullptr, nullptr));
  }
  for (int i = 0; i < 3; ++i) {
    // Holding the callback lock past the due time keeps the taken tick waiting
    // to call OnTimer while this thread joins again.
    CriticalSectionScope busy(transport.CallbackLock());
    std::this_thread::sleep_for(milliseconds(CKoTransport::kTickMs + 150));
    transport.PostOnLeaveSessionConfirm(1, 10);
    ASSERT_FALSE(transport.IsJoined());
    ASSERT_TRUE(transport.JoinSession(&config, nullptr, nullptr));
  }

  Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(milliseconds(4 * CKoTransport::kTickMs + 250));
  std::vector<Clock::time_point> ticks = sink.TicksSince(start);
  transport.LeaveSession();
  EXPECT_GE(ticks.size(), 3u);
  EXPECT_LE(ticks.size(), 5u);
  for (size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_GE(ticks[i] - ticks[i - 1], milliseconds(CKoTransport::kTickMs - 50)) << "tick " << i;
  }
}

}  // namespace
