// The session transport base on its own: no manager, a callback thread of the
// test's own.
#include "transport/session/CKoTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/TestTime.h"
#include "transport/api/QvTransportSinkBase.h"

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

// What a sink saw, from the callback thread, for the test's thread to read.
template <typename Event>
class Recorded {
 public:
  void Add(Event event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::vector<Event> Copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<Event> events_;
};

// Records when OnTimer runs.
class TickSink : public QvTransportSinkBase {
 public:
  void OnTimer() override { ticks_.Add(Clock::now()); }
  std::vector<Clock::time_point> TicksSince(Clock::time_point start) {
    std::vector<Clock::time_point> out;
    for (Clock::time_point t : ticks_.Copy())
      if (t >= start) out.push_back(t);
    return out;
  }

 private:
  Recorded<Clock::time_point> ticks_;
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

  // Four ticks after the last join, each a period after the one before (a
  // second chain would tick between).
  const Clock::time_point start = Clock::now();
  std::vector<Clock::time_point> ticks;
  qvtest::PollUntil([&] { return (ticks = sink.TicksSince(start)).size() >= 4; },
                    milliseconds(10 * CKoTransport::kTickMs));
  transport.LeaveSession();
  ASSERT_GE(ticks.size(), 4u);
  for (size_t i = 1; i < ticks.size(); ++i) {
    EXPECT_GE(ticks[i] - ticks[i - 1], milliseconds(CKoTransport::kTickMs - 50)) << "tick " << i;
  }
}

// Records the received messages and the reconnect notices, in order.
class OrderSink : public QvTransportSinkBase {
 public:
  void OnReceiveDataUtf8(const std::string& text) override { events_.Add("text " + text); }
  void OnReceiveDataBinary(const std::string& data) override { events_.Add("binary " + data); }
  void OnSessionReconnecting(int, uint32_t) override { events_.Add("reconnecting"); }
  // The events once count have come, or what came within tries * 10 ms.
  std::vector<std::string> Wait(size_t count, int tries = 200) {
    for (int i = 0; i < tries && events_.Copy().size() < count; ++i)
      std::this_thread::sleep_for(milliseconds(10));
    return events_.Copy();
  }

 private:
  Recorded<std::string> events_;
};

// A transport joined with an OrderSink.
struct OrderedSession {
  bool Join() {
    transport.SetTransportSink(&sink);
    return transport.JoinSession(&config, nullptr, nullptr);
  }
  QvThread callback{"callback"};
  OrderSink sink;
  BareTransport transport{QV_SESSION_BIZ, nullptr, &callback};
  QV_TPCONFERENCECONFIG config{};
};

// Received messages wait for the flush, the end of a socket read, and then
// cross together; an event between them posts the waiting ones first, so
// every event keeps its place.
TEST(CKoTransportTest, ReceivedMessagesWaitForTheFlushAndKeepTheirPlace) {
  OrderedSession session;
  ASSERT_TRUE(session.Join());
  BareTransport& transport = session.transport;
  OrderSink& sink = session.sink;
  transport.HoldReceivedData(false, "a");
  transport.HoldReceivedData(true, "b");
  EXPECT_TRUE(sink.Wait(1, 10).empty());
  transport.PostOnSessionReconnecting(1, 20);
  transport.HoldReceivedData(false, "c");
  transport.HoldReceivedData(true, "d");
  transport.FlushReceived();
  EXPECT_EQ(sink.Wait(5),
            (std::vector<std::string>{"binary a", "text b", "reconnecting", "binary c", "text d"}));
  transport.LeaveSession();
}

// A join drops what the last session left queued, the messages still waiting
// for a flush among them.
TEST(CKoTransportTest, JoinDropsMessagesOfTheLastSession) {
  OrderedSession session;
  ASSERT_TRUE(session.Join());
  BareTransport& transport = session.transport;
  OrderSink& sink = session.sink;
  transport.HoldReceivedData(false, "last session");
  transport.LeaveSession();
  ASSERT_TRUE(session.Join());
  transport.HoldReceivedData(false, "this session");
  transport.FlushReceived();
  EXPECT_EQ(sink.Wait(2, 50), std::vector<std::string>{"binary this session"});
  transport.LeaveSession();
}

// The storage of a delivered large message is kept for the next one to be
// read into, with its length (a read into it then fills no zeros first);
// that of small and of very large messages is not.
TEST(CKoTransportTest, DeliveredLargeMessagesLeaveTheirStorage) {
  OrderedSession session;
  ASSERT_TRUE(session.Join());
  BareTransport& transport = session.transport;
  OrderSink& sink = session.sink;
  struct Case {
    size_t size;
    bool kept;
  };
  size_t delivered = 0;
  for (const Case& c : {Case{1000, false}, Case{64 * 1024, true}, Case{2 << 20, false}}) {
    SCOPED_TRACE(c.size);
    transport.HoldReceivedData(false, std::string(c.size, 's'));
    transport.FlushReceived();
    ASSERT_EQ(sink.Wait(++delivered).size(), delivered);
    std::string spare;
    qvtest::PollUntil(
        [&] {
          spare = transport.TakeSpare();
          return spare.capacity() >= c.size;
        },
        milliseconds(200));
    EXPECT_EQ(spare.size(), c.kept ? c.size : 0);
    EXPECT_EQ(spare.capacity() >= c.size, c.kept);
  }
  transport.LeaveSession();
}

// The kept storage covers batches of a mebibyte and more (the network thread
// gathers one while the callback thread delivers another) but is bounded.
TEST(CKoTransportTest, KeptStorageIsBoundedInBytes) {
  OrderedSession session;
  ASSERT_TRUE(session.Join());
  BareTransport& transport = session.transport;
  constexpr size_t kSize = 64 * 1024, kMessages = 200;
  for (size_t i = 0; i < kMessages; ++i) transport.HoldReceivedData(false, std::string(kSize, 's'));
  transport.FlushReceived();
  ASSERT_EQ(session.sink.Wait(kMessages).size(), kMessages);
  size_t kept = 0;
  qvtest::PollUntil(
      [&] {
        for (std::string spare = transport.TakeSpare(); !spare.empty(); spare = transport.TakeSpare()) ++kept;
        return kept > 0;
      },
      milliseconds(200));
  EXPECT_GE(kept * kSize, size_t{2} << 20);
  EXPECT_LE(kept * kSize, size_t{4} << 20);
  transport.LeaveSession();
}

}  // namespace
