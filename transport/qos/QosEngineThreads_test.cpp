// Two services of one sharing group driven from two threads at once, with the
// probe timer of each monitor run from a third: under ThreadSanitizer this
// run reports nothing, and in any build it ends (no lock waits for another).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/TestTime.h"
#include "testing/transport/QosTestTransport.h"
#include "transport/media/QvPduFormat.h"
#include "transport/qos/CQvQoSControlMgr.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"

namespace {

// A transport of the group; what it sends is its peer's media, measured by
// its own generator and answered with reports to the sender.
using ThreadedTransport = qvtest::QosTestTransport;

std::string Media(uint16_t sequence) {
  QvByteBuffer buffer(1000);
  buffer.WriteUInt16(kQvPduVideoRtpData);
  buffer.WriteUInt16(sequence);
  buffer.WriteUInt32(0);
  buffer.WriteUInt8(0);
  buffer.WriteString(std::string(991, 'm'));
  return std::string(buffer.Data(), buffer.Length());
}

TEST(QosEngineThreadsTest, TwoServicesOfOneGroup) {
  ThreadedTransport one(1, "two threads"), two(1, "two threads");
  one.InitQosControl(&one, 0, 1, kQosVideoSession);
  two.InitQosControl(&two, 0, 1, kQosVideoSession);
  one.CreateQosGenerator(1, "one", true);
  two.CreateQosGenerator(1, "two", true);
  CQvQoSControlMgr* engine = CQvQoSControlMgr::Instance();
  std::atomic<bool> stop{false};

  const auto now = [] {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  };
  const auto drive = [&](ThreadedTransport& self) {
    uint16_t sequence = 1;
    while (!stop) {
      const std::string packet = Media(0);
      QvByteBuffer buffer(packet.data(), packet.size());
      engine->ForwardData(self.Handle(), buffer, now());
      const std::string arriving = Media(sequence++);
      QvByteBuffer received(arriving.data(), arriving.size());
      self.OnRecvAppData(received);
      engine->NetworkReport(self.Handle(), 10, 0.01f, 50000, now() - 40, 0);
      int target = 0;
      engine->SetOption(self.Handle(), kQosOptProbe, &target);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  };
  std::thread first(drive, std::ref(one)), second(drive, std::ref(two));
  std::thread timers([&] {
    while (!stop) {
      one.TickProbe();
      two.TickProbe();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The two run side by side a while, and until the engine has given the
  // first an allocation.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  qvtest::PollUntil([&] { return one.allocation.load() > 0; }, std::chrono::seconds(10));
  stop = true;
  first.join();
  second.join();
  timers.join();
  EXPECT_GT(one.allocation.load(), 0u);
  one.UninitQosControl();
  two.UninitQosControl();
}

}  // namespace
