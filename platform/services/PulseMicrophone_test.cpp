// test-label: peer
// The PulseAudio microphone against a sound server this test starts: a null
// sink whose monitor is the default source, a tone played into the sink by
// pacat. Two seconds are read at 8000 Hz in 100 ms buffers on the capture
// clock; without a server, or with a server that has no source, the
// microphone names the cause and reports that it stopped.
#include "platform/services/PulseMicrophone.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "testing/OutsideTool.h"
#include "testing/PulseAudioServer.h"
#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TestTime.h"

namespace {

// The errors' causes as the events name them.
const char* const kCauses[] = {"no sound server", "no microphone", "error"};

struct Heard {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::vector<MicrophoneBuffer> buffers;

  MicrophoneHandlers handlers() {
    return MicrophoneHandlers{[this] { add("start"); },
                              [this](MicrophoneBuffer buffer) {
                                std::lock_guard<std::mutex> guard(lock);
                                buffers.push_back(std::move(buffer));
                                changed.notify_all();
                              },
                              [this](const MicrophoneError& error) { add(kCauses[error.cause]); },
                              [this] { add("stop"); }};
  }
  void add(const std::string& event) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(event);
    changed.notify_all();
  }
  template <class Predicate>
  bool waitFor(Predicate done) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, qvtest::Scaled(std::chrono::seconds(10)), done);
  }
};

class PulseMicrophonePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start("recording", qvtest::PulseAudioServer::Default::kMonitorSource));
  }

  qvtest::PulseAudioServer server_;
};

TEST_F(PulseMicrophonePeer, TwoSecondsFromTheDefaultSource) {
  qvtest::QvPeerProcess tone;
  ASSERT_TRUE(tone.Start({"sh", "-c",
                          "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=4 -f s16le -ar 8000 -ac 1 - | "
                          "pacat --raw --rate=8000 --channels=1 --format=s16le -d recording"}));
  Heard heard;
  PulseMicrophone microphone;
  microphone.start(heard.handlers());
  ASSERT_TRUE(heard.waitFor([&] { return heard.buffers.size() >= 20; }));
  microphone.stop();
  ASSERT_TRUE(heard.waitFor([&] { return !heard.events.empty() && heard.events.back() == "stop"; }));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"start", "stop"}));
  int16_t loudest = 0;
  for (size_t i = 0; i < heard.buffers.size(); ++i) {
    const MicrophoneBuffer& buffer = heard.buffers[i];
    EXPECT_EQ(buffer.sampleRate, 8000);
    EXPECT_EQ(buffer.channels, 1);
    EXPECT_EQ(buffer.frames(), 800u);
    EXPECT_EQ(buffer.presentationMicros - heard.buffers[0].presentationMicros, static_cast<int64_t>(i) * 100000);
    for (int16_t sample : buffer.samples) loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(sample)));
  }
  EXPECT_GT(loudest, 1000) << "the tone reaches the monitor";
}

// Without a server, or with one that has nothing to record from: the cause,
// then the stop, and no buffer.
TEST(PulseMicrophoneCannotStart, NamesTheCauseAndStops) {
  qvtest::PulseAudioServer empty;
  ASSERT_TRUE(empty.Start("none", qvtest::PulseAudioServer::Default::kNoDevice));
  const std::string emptyServer = std::getenv("PULSE_SERVER");
  const struct {
    std::string server;
    const char* cause;
  } cases[] = {{"unix:/nonexistent/native", "no sound server"}, {emptyServer, "no microphone"}};
  qvtest::ScopedEnvironment environment;
  for (const auto& c : cases) {
    environment.Set("PULSE_SERVER", c.server);
    Heard heard;
    PulseMicrophone microphone;
    microphone.start(heard.handlers());
    ASSERT_TRUE(heard.waitFor([&] { return heard.events.size() == 2; })) << c.cause;
    EXPECT_EQ(heard.events, (std::vector<std::string>{c.cause, "stop"}));
    EXPECT_TRUE(heard.buffers.empty());
  }
}

}  // namespace
