// The bitrate control and the send path through it: budget levels, filtering,
// re-allocation among filters, and a packet's way from the data forward to
// the transport.
#include "transport/qos/CQvBitrateControl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "transport/qos/CDataForward.h"
#include "transport/qos/CQoSTransport.h"
#include "transport/qos/CQvMonitor.h"
#include "transport/qos/CQvQoSSender.h"
#include "transport/qos/IFilter.h"
#include "transport/qos/IQoSTransport.h"
#include "transport/qos/QvQosClock.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"

namespace {

// The tests move time by hand: the fixture makes Tick the clock source, so nothing ages or drains
// until a test adds to g_tick.
uint32_t g_tick = 0;
uint32_t Tick() {
  return g_tick;
}

// Stands in for a media filter: it gives back preset answers (drop, require) and records what the
// control tells it, so a test can check the levels it was filtered at and the bandwidth it was
// granted.
class RateFilter : public IFilter {
 public:
  RateFilter(uint8_t type, std::vector<std::string>* log = nullptr, const char* name = "") :
      type(type), log(log), name(name) {}
  // The verdict travels in drop_out; the return value reports success even for a packet to be
  // dropped.
  int Filter(IQvByteBuffer*, uint32_t level, int8_t& drop_out, uint32_t) override {
    levels.push_back(level);
    drop_out = drop;
    return 0;
  }
  void OnAdjustment(uint16_t state, uint32_t bandwidth, uint32_t, float, uint32_t, uint32_t bitrate) override {
    last_state = state;
    allocated = bandwidth;
    whole = bitrate;
    // Filters that share one log show the order in which the control called them.
    if (log) log->push_back(name);
  }
  int QueryRequire(uint8_t, void* out) override {
    *static_cast<uint32_t*>(out) = require;
    return 0;
  }
  uint8_t GetDropFlag(int8_t) override { return 0; }
  uint8_t GetSessionType() override { return type; }

  uint8_t type;
  std::vector<std::string>* log;
  const char* name;
  int8_t drop = 0;
  // More than the 6000 bytes per second of the re-allocation test, so an audio filter asking for
  // this leaves nothing for video there.
  uint32_t require = 8192;
  std::vector<uint32_t> levels;
  // A marker for "not told anything": tests put it back before a step and then look whether an
  // announcement has overwritten it.
  uint16_t last_state = 0xFFFF;
  uint32_t allocated = 0, whole = 0;
};

// The end of the send path: keeps a copy of the bytes of every packet sent, so a test can count
// what got through.
class RateTransport : public IQoSTransport {
 public:
  int SendData(QvByteBuffer& data) override {
    sent.emplace_back(data.Data(), data.Length());
    return static_cast<int>(data.Length());
  }
  int GetOption(uint32_t id, void* value, std::string& text) override {
    // Bit 0 set means UDP to the monitor. An option not answered here still returns kQosOk and
    // leaves the value as it was.
    if (id == kQosOptConnectionKind) *static_cast<uint32_t*>(value) = 1;
    if (id == kQosOptSharingKey) text = "stream-1";
    return kQosOk;
  }
  int SetOption(uint32_t, void*) override { return kQosFailure; }
  std::vector<std::string> sent;
};

// Nine header bytes (2 + 2 + 4 + 1) and 991 of filling make exactly 1000, the figure the budget
// checks count in. The flag is the ninth byte.
std::string Packet(uint8_t flag) {
  QvByteBuffer buffer(1000);
  buffer.WriteUInt16(8);
  buffer.WriteUInt16(0);
  buffer.WriteUInt32(0);
  buffer.WriteUInt8(flag);
  buffer.WriteString(std::string(991, 'x'));
  return std::string(buffer.Data(), buffer.Length());
}

// The hooks a send-side monitor stamps and reads packets with.
void GiveSendHooks(CQvMonitor& monitor) {
  // SetOption takes the address of a function pointer and copies the pointer out of it, so these
  // locals may end with the function. The monitor's ForwardData refuses media packets until it has
  // all three.
  QosUpdateTick tick_writer = &CQoSTransport::s_funUpdateTick;
  QosUpdateSeq seq_writer = &CQoSTransport::s_funUpdateSequ;
  QosPeekFlag flag_reader = &CQoSTransport::s_funPeekFlag;
  monitor.SetOption(kQosOptUpdateTick, &tick_writer);
  monitor.SetOption(kQosOptUpdateSeq, &seq_writer);
  monitor.SetOption(kQosOptPeekFlag, &flag_reader);
}

// Owns a control through its reference count.
struct Control {
  // The control's destructor is protected, so it can't live on the stack or be deleted directly;
  // it goes by way of ReleaseReference. Tests declare their filters before the Control, so the
  // filters outlive it.
  explicit Control(uint32_t bitrate) : control(new CQvBitrateControl(bitrate)) { control->AddReference(); }
  ~Control() { control->ReleaseReference(); }
  CQvBitrateControl* operator->() const { return control; }
  CQvBitrateControl* control;
};

class CQvBitrateControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from the same tick, whatever the one before added.
    g_tick = 10000;
    QvQosClock::SetSource(&Tick);
  }
  // Takes the fake clock out again, so that no later test runs on a clock that stands still.
  void TearDown() override { QvQosClock::SetSource(nullptr); }
};

TEST_F(CQvBitrateControlTest, LevelsFallLinearlyFromTheTop) {
  struct Case {
    uint32_t bitrate, level0, level1;
  };
  // The top level is no fixed share of the bitrate: 64000 for 102400, double for 20000, half for
  // 300000. The next level lies a 64th of the top lower, the step cut to a whole number: 150000 /
  // 64 gives 2343, hence 147657.
  const Case cases[] = {{102400, 64000, 63000}, {20000, 40000, 39375}, {300000, 150000, 147657}};
  for (const Case& c : cases) {
    Control control(c.bitrate);
    EXPECT_EQ(control->GetLevel(0), c.level0) << c.bitrate;
    EXPECT_EQ(control->GetLevel(1), c.level1) << c.bitrate;
  }
}

TEST_F(CQvBitrateControlTest, LevelCountOption) {
  Control control(102400);
  // The values just outside the range, 0 and 64, are refused; 63 is the largest count taken.
  for (uint8_t count : {0, 64}) EXPECT_EQ(control->SetOption(kQosOptLevelCount, &count), kQosBadArgument);
  uint8_t count = 63;
  EXPECT_EQ(control->SetOption(kQosOptLevelCount, &count), kQosOk);
  uint8_t read = 0;
  control->GetOption(kQosOptLevelCount, &read);
  EXPECT_EQ(read, 63);
  uint32_t zero = 0;
  EXPECT_EQ(control->SetOption(kQosOptBitrate, &zero), kQosFailure);
}

TEST_F(CQvBitrateControlTest, ReallocationGivesAudioItsRequirementFirst) {
  std::vector<std::string> order;
  RateFilter video(2, &order, "video"), audio(1, &order, "audio"), second(2, &order, "second");
  Control control(6000);
  // Registered out of priority order on purpose: audio comes second but has the lower number, and
  // "second" shares video's priority.
  control->RegisterFilter(&video, 5, nullptr);
  control->RegisterFilter(&audio, 1, nullptr);
  control->RegisterFilter(&second, 5, nullptr);
  EXPECT_EQ(control->RegisterFilter(&video, 5, nullptr), kQosFailure);
  // Forgets whatever registering logged, so the order checked below comes from the one
  // announcement.
  order.clear();
  // Audio gets its 8192 in full although the whole bandwidth is 6000; video is left with 0, not
  // with a negative remainder wrapped round.
  control->OnAdjustment(kQosStateCongestion, 6000, 0, 0.0f, 0, 0);
  EXPECT_EQ(audio.allocated, 8192u);
  EXPECT_EQ(video.allocated, 0u);
  EXPECT_EQ(video.whole, 6000u);
  // Priority order, a filter after those of its priority.
  EXPECT_EQ(order, (std::vector<std::string>{"audio", "video", "second"}));
  // A paused filter hears nothing.
  control->Pause(&video);
  video.last_state = 0xFFFF;
  control->OnAdjustment(kQosStateUnderUse, 200000, 0, 0.0f, 0, 0);
  EXPECT_EQ(video.last_state, 0xFFFF);
  EXPECT_EQ(audio.last_state, kQosStateUnderUse);
  control->UnregisterFilter(&second);
  control->UnregisterFilter(&audio);
  EXPECT_EQ(control->UnregisterFilter(&audio), kQosFailure);
}

TEST_F(CQvBitrateControlTest, HeldReallocationTellsNoFilterForFiveSeconds) {
  RateFilter video(2);
  Control control(102400);
  control->RegisterFilter(&video, 0, nullptr);
  uint8_t hold = 1;
  // The hold starts at tick 10000.
  control->SetOption(kQosOptHoldRealloc, &hold);
  video.last_state = 0xFFFF;
  // Exactly 5000 ms after the start the hold still applies; one millisecond more ends it, and the
  // lone video filter then gets the whole 150000.
  g_tick += 5000;
  control->OnAdjustment(kQosStateUnderUse, 150000, 0, 0.0f, 0, 0);
  EXPECT_EQ(video.last_state, 0xFFFF);
  g_tick += 1;
  control->OnAdjustment(kQosStateUnderUse, 150000, 0, 0.0f, 0, 0);
  EXPECT_EQ(video.allocated, 150000u);
}

// The send path: data forward, bitrate control, monitor, transport.
TEST_F(CQvBitrateControlTest, SendPath) {
  RateTransport transport;
  RateFilter video(2);
  Control control(102400);
  // Without a monitor sink there is no estimator, so the path is tested by itself. The sender is
  // declared last and so goes first, while the control, monitor and transport its data forward
  // uses still exist.
  CQvMonitor monitor(nullptr, &transport, true);
  GiveSendHooks(monitor);
  CQvQoSSender sender(std::make_unique<CDataForward>(&video, 0, control.control, &monitor), &transport, nullptr);
  std::string key;
  bool sharing = false;
  sender.GetKeyInfo(key, sharing);
  EXPECT_EQ(key, "stream-1");
  EXPECT_TRUE(sharing);

  const std::string packet = Packet(0);
  QvByteBuffer without_reader(packet.data(), packet.size());
  // Refused before it reaches the control or the transport: the checks below find 1000 bytes in
  // the budget and two packets sent without this one.
  EXPECT_EQ(sender.ForwardData(without_reader, g_tick), kQosNoHook);
  QosPeekFlag flag_reader = &CQoSTransport::s_funPeekFlag;
  sender.SetOption(kQosOptPeekFlag, &flag_reader);

  QvByteBuffer first(packet.data(), packet.size());
  EXPECT_EQ(sender.ForwardData(first, g_tick), kQosOk);
  EXPECT_EQ(video.levels, std::vector<uint32_t>{63}) << "an empty budget: the highest level";
  EXPECT_EQ(control->GetBudget(), 1000u);
  // Unfiltered packets pass the filter by.
  const std::string unfiltered = Packet(kQosFlagUnfiltered);
  QvByteBuffer second(unfiltered.data(), unfiltered.size());
  EXPECT_EQ(sender.ForwardData(second, g_tick), kQosOk);
  // Still one level recorded: the filter was not asked about the second packet, yet the transport
  // received it.
  EXPECT_EQ(video.levels.size(), 1u);
  EXPECT_EQ(transport.sent.size(), 2u);
  // Dropped by the filter: not sent.
  video.drop = 1;
  QvByteBuffer third(packet.data(), packet.size());
  EXPECT_EQ(sender.ForwardData(third, g_tick), kQosDropped);
  EXPECT_EQ(transport.sent.size(), 2u);
  // Paused: nothing passes.
  video.drop = 0;
  EXPECT_EQ(sender.Pause(), kQosOk);
  // A second pause is refused, as nothing changes.
  EXPECT_EQ(sender.Pause(), kQosFailure);
  uint8_t paused = 0;
  // The pause has travelled down the path and can be read from the monitor.
  monitor.GetOption(kQosOptPause, &paused);
  EXPECT_EQ(paused, 1);
  QvByteBuffer fourth(packet.data(), packet.size());
  EXPECT_EQ(sender.ForwardData(fourth, g_tick), kQosFailure);
  EXPECT_EQ(sender.UnPause(), kQosOk);
  EXPECT_EQ(sender.ForwardData(fourth, g_tick), kQosOk);
}

TEST_F(CQvBitrateControlTest, BudgetDrainsAtTheBitrate) {
  RateFilter video(2);
  Control control(102400);
  control->RegisterFilter(&video, 0, nullptr);
  RateTransport transport;
  CQvMonitor monitor(nullptr, &transport, true);
  GiveSendHooks(monitor);
  const std::string packet = Packet(0);
  // The tick stands still during the loop, so nothing drains and the 32 packets add up to 32000
  // bytes.
  for (int i = 0; i < 32; ++i) {
    QvByteBuffer buffer(packet.data(), packet.size());
    control->ForwardData(0, buffer, g_tick, &monitor, &video);
  }
  // 32000 bytes at once: half the top level, so half the levels down.
  EXPECT_EQ(control->GetBudget(), 32000u);
  g_tick += 100;  // 10200 bytes drain (102 per ms)
  QvByteBuffer buffer(packet.data(), packet.size());
  control->ForwardData(0, buffer, g_tick, &monitor, &video);
  // The level is taken before the packet itself is charged: 32000 - 10200 leaves 21800, and 63 *
  // 21800 / 64000 is 21 in whole numbers, so level 42. Only then do the packet's 1000 bytes bring
  // the budget to 22800.
  EXPECT_EQ(video.levels.back(), static_cast<uint32_t>(63 - 63 * 21800 / 64000));
  EXPECT_EQ(control->GetBudget(), 22800u);
}

}  // namespace
