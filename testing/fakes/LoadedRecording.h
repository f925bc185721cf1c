// A recording of a full-HD screen on a private X server while every usable
// core spins a loop of the caller's: a window shows a time code that a thread
// repaints from the caller's clock, and ffprobe and ffmpeg read the movie back.
// The recorder's test checks what holds at any speed; its bench measures the
// figures that depend on the machine (how soon the finish comes, how far the
// pictures stray from their slots).
#pragma once

#include <sched.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/desktop/QtMainLoop.h"
#include "app/record/QVRecorderPlatform.h"
#include "testing/OutsideTool.h"
#include "testing/TestTime.h"
#include "testing/XvfbDesktop.h"
#include "testing/fakes/RecorderReports.h"
#include "testing/fakes/ToneMicrophone.h"

namespace qvtest {

// The recorder's frame slot, in seconds.
inline constexpr double kRecordingSlot = 0.25;

// One loop a usable core (a run pinned by taskset gets fewer than the
// machine has), spinning until the object goes.
class BusyCores {
 public:
  BusyCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0
                               ? std::max(1, CPU_COUNT(&set))
                               : std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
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
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  size_t count() const { return loops_.size(); }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

struct LoadedRecording {
  struct Packet {
    double pts, duration;
  };
  // The movie's pictures before the closing card: their time and the time
  // code each shows, in seconds of the caller's clock.
  struct Picture {
    double pts, shown;
  };

  bool ready = false;  // the X server and the application came up
  std::optional<uint32_t> finished;
  size_t busyLoops = 0;
  double finishSeconds = 0;  // from Stop to the finish report
  int64_t peakBefore = 0, peakAfter = 0;
  int64_t droppedSlots = 0;
  std::vector<Packet> packets;
  std::vector<Picture> pictures;
  size_t firstCard = 0;  // the index of the closing card's first packet
  double audioSeconds = 0;

  // Records `seconds` under load into a folder of its own, reads the movie
  // back and removes the folder.
  static LoadedRecording Run(int seconds) {
    LoadedRecording result;
    result.Record(seconds);
    return result;
  }

  // Each picture's offset to the caller's clock, less the middle one's.
  std::vector<double> OffsetsFromTheMiddle() const {
    std::vector<double> offsets;
    for (const Picture& picture : pictures) offsets.push_back(picture.shown - picture.pts);
    if (offsets.empty()) return offsets;
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double middle = sorted[sorted.size() / 2];
    for (double& offset : offsets) offset -= middle;
    return offsets;
  }

 private:
  using Clock = std::chrono::steady_clock;
  // The time code: one step of 40 ms, eight levels in each of the three colours.
  static constexpr int kCodeStepMs = 40;
  static constexpr int kCodeX = 100, kCodeY = 100, kCodeW = 200, kCodeH = 150;

  static uint32_t CodeColour(int64_t step) {
    uint32_t rgb = 0;
    for (int k = 0; k < 3; ++k)
      rgb |= static_cast<uint32_t>(16 + 32 * ((step >> (3 * k)) & 7)) << (16 - 8 * k);
    return rgb;
  }
  static int64_t CodeStep(const uint8_t* rgb) {
    int64_t step = 0;
    for (int k = 0; k < 3; ++k) {
      const int level = std::clamp(static_cast<int>(std::lround((rgb[k] - 16) / 32.0)), 0, 7);
      step |= static_cast<int64_t>(level) << (3 * k);
    }
    return step;
  }
  static int64_t PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
  }

  void Record(int seconds) {
    namespace fs = std::filesystem;
    XvfbApplication& application = XvfbApplication::Get("1920x1080x24");
    if (!application.ready()) return;
    ready = true;
    XvfbDesktop& desktop = application.desktop();
    MainLoop::Install(std::make_shared<QtMainLoop>());
    const fs::path folder = fs::temp_directory_path() / ("recording-load-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "movie.mov").string();

    auto session = std::make_shared<QVCaptureScreenSession>(QVRecorderPlatform::make(
        [] { return std::make_unique<ToneMicrophone>(ToneMicrophone::Mode::kPlay); }));
    session->setFrameRate(4);
    const uint32_t corner = desktop.MapWindow(0, 0, 50, 50, 0x000000);
    const uint32_t code = desktop.MapWindow(kCodeX, kCodeY, kCodeW, kCodeH, CodeColour(0));
    desktop.MovePointer(1800, 1000);

    // The time code, repainted by a thread of its own from the caller's clock.
    const Clock::time_point zero = Clock::now();
    std::atomic<bool> painting{true};
    std::thread painter([&] {
      for (int64_t last = -1; painting;) {
        const int64_t step =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - zero).count() / kCodeStepMs;
        if (step != last) desktop.FillWindow(code, CodeColour(step));
        last = step;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });

    auto delegate = std::make_shared<RecorderReports>();
    session->setDelegate(delegate);
    std::unique_ptr<BusyCores> busy;
    Clock::time_point stopped, finishedAt;
    peakBefore = PeakResidentBytes();
    delegate->onReady = [&] { session->startRecording(); };
    delegate->onStart = [&] {
      busy = std::make_unique<BusyCores>();
      // A precise timer: a coarse one may fire up to 5% early.
      QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, [&] {
        stopped = Clock::now();
        session->stopRecording();
      });
    };
    session->recordToPath(path, QRectF(0, 0, 1920, 1080));
    const Clock::time_point until = Clock::now() + Scaled(std::chrono::seconds(seconds + 30));
    while (!delegate->finished && Clock::now() < until) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    finishedAt = Clock::now();
    busyLoops = busy ? busy->count() : 0;
    busy.reset();
    painting = false;
    painter.join();
    peakAfter = PeakResidentBytes();
    finished = delegate->finished;
    finishSeconds = std::chrono::duration<double>(finishedAt - stopped).count();
    droppedSlots = session->droppedFrames();
    session.reset();
    desktop.DestroyWindow(code);
    desktop.DestroyWindow(corner);
    MainLoop::Install(nullptr);
    if (finished) ReadBack(path);
    fs::remove_all(folder);
  }

  void ReadBack(const std::string& path) {
    // The video packets in order (no B-frames: decoding order is showing order).
    std::istringstream listed(RunTool("ffprobe -v error -select_streams v -show_entries "
                                      "packet=pts_time,duration_time -of csv=p=0 " +
                                      ShellQuote(path))
                                  .output);
    for (std::string line; std::getline(listed, line);) {
      const size_t comma = line.find(',');
      if (comma == std::string::npos) continue;
      const std::string duration = line.substr(comma + 1);
      packets.push_back(
          {std::stod(line.substr(0, comma)), duration.rfind("N/A", 0) == 0 ? 0.0 : std::stod(duration)});
    }
    // Each frame's time-code pixel and corner pixel (2 × 2 pixels, 12 bytes).
    auto pixels = [&](int x, int y) {
      return RunTool("ffmpeg -v error -i " + ShellQuote(path) + " -vf crop=2:2:" + std::to_string(x) + ":" +
                     std::to_string(y) + " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -")
          .output;
    };
    const std::string codes = pixels(kCodeX + kCodeW / 2, kCodeY + kCodeH / 2);
    const std::string corners = pixels(4, 4);
    if (codes.size() != packets.size() * 12 || corners.size() != packets.size() * 12) {
      packets.clear();
      return;
    }
    // The card lies grey over the corner, which the screen shows black.
    firstCard = packets.size();
    while (firstCard > 0 && static_cast<uint8_t>(corners[(firstCard - 1) * 12]) > 12) --firstCard;
    for (size_t i = 0; i < firstCard; ++i) {
      const int64_t step = CodeStep(reinterpret_cast<const uint8_t*>(codes.data()) + i * 12);
      pictures.push_back({packets[i].pts, step * kCodeStepMs / 1000.0});
    }
    const std::string audio =
        RunTool("ffprobe -v error -select_streams a -show_entries stream=duration -of csv=p=0 " +
                ShellQuote(path))
            .output;
    audioSeconds = audio.empty() ? 0 : std::stod(audio);
  }
};

}  // namespace qvtest
