// test-label: peer
// The PulseAudio microphone against a sound server this test starts: a null
// sink whose monitor is the default source, a tone played into the sink by
// pacat. Two seconds are read at 8000 Hz in 100 ms buffers on the capture
// clock; without a server the microphone reports an error and that it stopped.
#include "PulseMicrophone.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "OutsideTool.h"
#include "QvPeerProcess.h"

namespace {

// Gathers what the microphone reports, in order of arrival. The lock guards both lists, so
// handlers may be called on a thread other than the one that waits.
struct Heard {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::vector<MicrophoneBuffer> buffers;

  // The handlers keep a pointer to this object, so it must outlive the microphone; the tests
  // declare it first, which destroys it last.
  MicrophoneHandlers handlers() {
    return MicrophoneHandlers{[this] { add("start"); },
                              [this](MicrophoneBuffer buffer) {
                                std::lock_guard<std::mutex> guard(lock);
                                buffers.push_back(std::move(buffer));
                                changed.notify_all();
                              },
                              [this](const std::string&) { add("error"); }, [this] { add("stop"); }};
  }
  void add(const std::string& event) {
    std::lock_guard<std::mutex> guard(lock);
    events.push_back(event);
    changed.notify_all();
  }
  template <class Predicate>
  bool waitFor(Predicate done) {
    // The predicate runs with the lock held and so may read the lists directly, but must not call
    // add. After ten seconds the result is whatever the predicate then says.
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), done);
  }
};

class PulseMicrophonePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = qvtest::MakeTempDir("pulse");
    // The unnamed stream closes at the end of this statement, so the script is complete before the
    // server reads it.
    std::ofstream(folder_ + "/server.pa") << "load-module module-null-sink sink_name=recording\n"
                                          << "load-module module-native-protocol-unix socket=" << folder_
                                          << "/native auth-anonymous=1\n"
                                          << "set-default-source recording.monitor\n";
    // HOME and the runtime folder point into the test's own folder, away from a user's sound
    // server. With -n the default script is skipped and only server.pa is loaded; the negative
    // idle time keeps the server up without clients.
    ASSERT_TRUE(server_.Start({"env", "HOME=" + folder_, "XDG_RUNTIME_DIR=" + folder_, "pulseaudio", "-n", "-F",
                               folder_ + "/server.pa", "--daemonize=no", "--exit-idle-time=-1",
                               "--use-pid-file=no", "--log-target=stderr"}));
    // Set for the whole process, so the microphone and the pacat started later both find this
    // server.
    setenv("PULSE_SERVER", ("unix:" + folder_ + "/native").c_str(), 1);
    for (int i = 0; i < 100 && !std::ifstream(folder_ + "/native"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::string folder_;
  qvtest::QvPeerProcess server_;
};

TEST_F(PulseMicrophonePeer, TwoSecondsFromTheDefaultSource) {
  qvtest::QvPeerProcess tone;
  // Raw samples carry no header, so pacat is told the same rate, channel count and format that
  // ffmpeg writes. The tone lasts 4 seconds, leaving room around the 2 that are read.
  ASSERT_TRUE(tone.Start({"sh", "-c",
                          "ffmpeg -v error -f lavfi -i sine=frequency=440:duration=4 -f s16le -ar 8000 -ac 1 - | "
                          "pacat --raw --rate=8000 --channels=1 --format=s16le -d recording"}));
  Heard heard;
  PulseMicrophone microphone;
  microphone.start(heard.handlers());
  // 20 buffers of 100 ms make the two seconds.
  ASSERT_TRUE(heard.waitFor([&] { return heard.buffers.size() >= 20; }));
  microphone.stop();
  // The checks below read the lists without the lock, so they wait until the stop is reported.
  ASSERT_TRUE(heard.waitFor([&] { return !heard.events.empty() && heard.events.back() == "stop"; }));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"start", "stop"}));
  int16_t loudest = 0;
  for (size_t i = 0; i < heard.buffers.size(); ++i) {
    const MicrophoneBuffer& buffer = heard.buffers[i];
    EXPECT_EQ(buffer.sampleRate, 8000);
    EXPECT_EQ(buffer.channels, 1);
    // 8000 frames a second for 0.1 second.
    EXPECT_EQ(buffer.frames(), 800u);
    // Times count from the first buffer and must be exact: buffer 3 lies 300000 microseconds after
    // it.
    EXPECT_EQ(buffer.presentationMicros - heard.buffers[0].presentationMicros, static_cast<int64_t>(i) * 100000);
    for (int16_t sample : buffer.samples) loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(sample)));
  }
  // Silence would pass all the checks above.
  EXPECT_GT(loudest, 1000) << "the tone reaches the monitor";
}

TEST(PulseMicrophoneWithoutServer, ReportsAnErrorAndStops) {
  // Overwrites an address that an earlier case in this process may have set.
  setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  Heard heard;
  PulseMicrophone microphone;
  microphone.start(heard.handlers());
  ASSERT_TRUE(heard.waitFor([&] { return heard.events.size() == 2; }));
  // No "start" may come before the error.
  EXPECT_EQ(heard.events, (std::vector<std::string>{"error", "stop"}));
  EXPECT_TRUE(heard.buffers.empty());
}

}  // namespace
