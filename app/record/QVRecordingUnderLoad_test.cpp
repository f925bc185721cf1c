// test-label: e2e
// test-timeout: 240
// A ten-second recording of a full-HD screen while the test keeps every core
// busy with loops of its own: a window shows a time code that a thread of the
// test repaints, and ffprobe and ffmpeg read the movie back. The pictures
// keep one offset to the test's clock (within one frame slot), the closing
// card starts where the sound ends and its last picture lasts its full slot,
// the finish comes within a second of Stop, and the peak memory stays within
// the recorder's queue and the encoder's own.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <thread>

#include "OutsideTool.h"
#include "QVRecorderPlatform.h"
#include "XvfbDesktop.h"
#include "fakes/RecorderReports.h"
#include "fakes/ToneMicrophone.h"
#include "shell/QtMainLoop.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunTool;
using qvtest::ShellQuote;
using Clock = std::chrono::steady_clock;

constexpr char kScreen[] = "1920x1080x24";
constexpr double kSlot = 0.25;
// The time code: one step of 40 ms, eight levels in each of the three colours.
constexpr int kCodeStepMs = 40;
constexpr int kCodeWindowX = 100, kCodeWindowY = 100, kCodeWindowW = 200, kCodeWindowH = 150;
// Room for the encoder, its threads and the pictures being grabbed and converted.
constexpr int64_t kEncoderAndGrabBytes = 200LL << 20;

uint32_t CodeColour(int64_t step) {
  uint32_t rgb = 0;
  for (int k = 0; k < 3; ++k) rgb |= static_cast<uint32_t>(16 + 32 * ((step >> (3 * k)) & 7)) << (16 - 8 * k);
  return rgb;
}

int64_t CodeStep(const uint8_t* rgb) {
  int64_t step = 0;
  for (int k = 0; k < 3; ++k) {
    const int level = std::clamp(static_cast<int>(std::lround((rgb[k] - 16) / 32.0)), 0, 7);
    step |= static_cast<int64_t>(level) << (3 * k);
  }
  return step;
}

int64_t PeakResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

// The cores this process may run on: a run pinned to some of the machine's
// cores (taskset) gets fewer than the machine has.
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// One loop a core, spinning until the object goes.
class BusyCores {
 public:
  BusyCores() {
    for (unsigned i = 0; i < UsableCores(); ++i) {
      loops_.emplace_back([this] {
        volatile uint64_t sink = 0;
        while (!stop_) sink = sink + 1;
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& loop : loops_) loop.join();
  }
  size_t count() const { return loops_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

struct Packet {
  double pts, duration;
};

TEST(RecordingUnderLoad, PicturesKeepToTheSoundAndTheFinishComesSoon) {
  ASSERT_TRUE(qvtest::XvfbApplication::Get(kScreen).ready()) << "no X server";
  qvtest::XvfbDesktop& desktop = qvtest::XvfbApplication::Get(kScreen).desktop();
  MainLoop::Install(std::make_shared<QtMainLoop>());
  const fs::path folder = fs::temp_directory_path() / ("recording-load-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string path = (folder / "movie.mov").string();

  auto session = std::make_shared<QVCaptureScreenSession>(QVRecorderPlatform::make(
      [] { return std::make_unique<qvtest::ToneMicrophone>(qvtest::ToneMicrophone::Mode::kPlay); }));
  session->setFrameRate(4);
  const uint32_t corner = desktop.MapWindow(0, 0, 50, 50, 0x000000);
  const uint32_t code = desktop.MapWindow(kCodeWindowX, kCodeWindowY, kCodeWindowW, kCodeWindowH, CodeColour(0));
  desktop.MovePointer(1800, 1000);
  QTest::qWait(100);

  // The time code, repainted by a thread of its own from the test's clock.
  const Clock::time_point zero = Clock::now();
  std::atomic<bool> painting{true};
  std::thread painter([&] {
    for (int64_t last = -1; painting;) {
      const int64_t step = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - zero).count() /
                           kCodeStepMs;
      if (step != last) desktop.FillWindow(code, CodeColour(step));
      last = step;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  auto delegate = std::make_shared<qvtest::RecorderReports>();
  session->setDelegate(delegate);
  std::unique_ptr<BusyCores> busy;
  Clock::time_point stopped, finished;
  const int64_t peakBefore = PeakResidentBytes();
  delegate->onReady = [&] { session->startRecording(); };
  delegate->onStart = [&] {
    busy = std::make_unique<BusyCores>();
    QTimer::singleShot(10000, [&] {
      stopped = Clock::now();
      session->stopRecording();
    });
  };
  session->recordToPath(path, QRectF(0, 0, 1920, 1080));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        if (delegate->finished && finished == Clock::time_point()) finished = Clock::now();
        return delegate->finished.has_value();
      },
      40000));
  const size_t cores = busy ? busy->count() : 0;
  busy.reset();
  painting = false;
  painter.join();
  const int64_t peakAfter = PeakResidentBytes();
  EXPECT_EQ(*delegate->finished, QVCaptureScreenSession::kErrorNone);

  const double finishSeconds = std::chrono::duration<double>(finished - stopped).count();
  std::cout << "recording under load: " << cores << " busy loops, finished " << finishSeconds
            << " s after Stop, peak resident " << (peakBefore >> 20) << " MB before, " << (peakAfter >> 20)
            << " MB after, " << session->droppedFrames() << " slots dropped" << std::endl;
  EXPECT_LE(finishSeconds, 1.0);
  EXPECT_LE(peakAfter - peakBefore, QVCaptureScreenSession::kFrameQueueBytes + kEncoderAndGrabBytes);

  // The video packets in order (no B-frames: decoding order is showing order).
  std::vector<Packet> packets;
  std::istringstream listed(RunTool("ffprobe -v error -select_streams v -show_entries packet=pts_time,duration_time "
                                    "-of csv=p=0 " + ShellQuote(path)).output);
  for (std::string line; std::getline(listed, line);) {
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    const std::string duration = line.substr(comma + 1);
    packets.push_back({std::stod(line.substr(0, comma)), duration.rfind("N/A", 0) == 0 ? 0.0 : std::stod(duration)});
  }
  ASSERT_GE(packets.size(), 20u);
  // Each frame's time-code pixel and corner pixel.
  auto pixels = [&](int x, int y) {
    return RunTool("ffmpeg -v error -i " + ShellQuote(path) + " -vf crop=2:2:" + std::to_string(x) + ":" +
                   std::to_string(y) + " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -")
        .output;
  };
  const std::string codes = pixels(kCodeWindowX + kCodeWindowW / 2, kCodeWindowY + kCodeWindowH / 2);
  const std::string corners = pixels(4, 4);
  ASSERT_EQ(codes.size(), packets.size() * 12);
  ASSERT_EQ(corners.size(), packets.size() * 12);

  // The card lies grey over the corner, which the screen shows black.
  size_t firstCard = packets.size();
  while (firstCard > 0 && static_cast<uint8_t>(corners[(firstCard - 1) * 12]) > 12) --firstCard;
  ASSERT_LT(firstCard, packets.size()) << "no closing card";
  const Packet& last = packets.back();
  EXPECT_NEAR(last.duration, kSlot, 1e-3) << "the last card lasts its slot";
  const double videoEnd = last.pts + last.duration;
  EXPECT_GE(videoEnd - packets[firstCard].pts, 2 * kSlot - 1e-3) << "half a second of card, then the last one";

  // The sound ends at Stop; the card starts with the first picture after it.
  const std::string audio = RunTool("ffprobe -v error -select_streams a -show_entries stream=duration -of csv=p=0 " +
                                    ShellQuote(path)).output;
  ASSERT_FALSE(audio.empty());
  EXPECT_NEAR(packets[firstCard].pts, std::stod(audio), kSlot + 0.1) << "the pictures ended with the sound";

  // Every picture shows the screen of its own slot: its offset to the test's
  // clock (which the tone's clock runs with) lies within one slot and the
  // code's own step of the pictures' middle one.
  std::vector<double> offsets;
  for (size_t i = 0; i < firstCard; ++i) {
    const double shown = CodeStep(reinterpret_cast<const uint8_t*>(codes.data()) + i * 12) * kCodeStepMs / 1000.0;
    offsets.push_back(shown - packets[i].pts);
  }
  ASSERT_GE(offsets.size(), 20u);
  std::vector<double> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  const double middle = sorted[sorted.size() / 2];
  std::cout << "picture offsets to the test's clock: " << sorted.front() << " to " << sorted.back() << " s, middle "
            << middle << " s, over " << offsets.size() << " pictures" << std::endl;
  for (size_t i = 0; i < offsets.size(); ++i) {
    EXPECT_NEAR(offsets[i], middle, kSlot + kCodeStepMs / 1000.0) << "the picture at " << packets[i].pts << " s";
  }

  session.reset();
  desktop.DestroyWindow(code);
  desktop.DestroyWindow(corner);
  MainLoop::Install(nullptr);
  fs::remove_all(folder);
}

}  // namespace
