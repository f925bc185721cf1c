// test-label: e2e
// test-timeout: 240
// Real recordings on a private X server with the tone microphone: a window
// that turns red, green, blue is recorded into a movie that ffprobe and
// ffmpeg read back (container, codecs, sizes, rate, the colours at their
// times, the closing card), a pause that adds nothing, and a size limit that
// stops without the card.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "app/desktop/QtMainLoop.h"
#include "app/record/QVRecorderPlatform.h"
#include "testing/OutsideTool.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"
#include "testing/fakes/RecorderReports.h"
#include "testing/fakes/ToneMicrophone.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunTool;
using qvtest::ShellQuote;

constexpr uint32_t kRed = 0xff0000;
constexpr uint32_t kGreen = 0x00ff00;
constexpr uint32_t kBlue = 0x0000ff;

using Delegate = qvtest::RecorderReports;

class RecordingMovie : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvtest::XvfbApplication::Get("640x480x24").ready()) << "no X server";
    loop_ = std::make_shared<QtMainLoop>();
    MainLoop::Install(loop_);
    folder_ = fs::temp_directory_path() / ("recording-movie-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    path_ = (folder_ / "movie.mov").string();
    delegate_ = std::make_shared<Delegate>();
    // The recorder's window server is made first, so that the window is
    // redirected from its mapping on.
    session_ = std::make_shared<QVCaptureScreenSession>(QVRecorderPlatform::make(
        [] { return std::make_unique<qvtest::ToneMicrophone>(qvtest::ToneMicrophone::Mode::kPlay); }));
    session_->setDelegate(delegate_);
    session_->setFrameRate(4);
    window_ = desktop().MapWindow(100, 100, 201, 151, kRed);
    desktop().MovePointer(600, 20);
    QTest::qWait(100);
  }
  void TearDown() override {
    session_.reset();
    desktop().DestroyWindow(window_);
    MainLoop::Install(nullptr);
    fs::remove_all(folder_);
  }
  static qvtest::XvfbDesktop& desktop() { return qvtest::XvfbApplication::Get("640x480x24").desktop(); }

  // The window's region in screen coordinates (y up from the bottom).
  void Record() {
    delegate_->onReady = [this] { session_->startRecording(); };
    session_->recordToPath(path_, QRectF(100, 480 - 100 - 151, 201, 151));
  }
  bool WaitForFinish() {
    return qvtest::QtWaitFor([&] { return delegate_->finished.has_value(); }, 15000);
  }
  std::string Probe(const std::string& entries) {
    return RunTool("ffprobe -v error " + entries + " -of default=noprint_wrappers=1 " + ShellQuote(path_)).output;
  }
  double StreamDuration(const char* stream) {
    return std::stod(RunTool("ffprobe -v error -select_streams " + std::string(stream) +
                             " -show_entries stream=duration -of csv=p=0 " + ShellQuote(path_))
                         .output);
  }
  // Where the stream's last packet ends.
  double StreamEnd(const char* stream) {
    const std::string packets = RunTool("ffprobe -v error -select_streams " + std::string(stream) +
                                        " -show_entries packet=pts_time,duration_time -of csv=p=0 " +
                                        ShellQuote(path_))
                                    .output;
    const size_t last = packets.find_last_of('\n', packets.size() - 2);
    const std::string line = packets.substr(last == std::string::npos ? 0 : last + 1);
    const size_t comma = line.find(',');
    // The muxer leaves the very last packet's duration open.
    const std::string duration = line.substr(comma + 1);
    return std::stod(line.substr(0, comma)) + (duration.rfind("N/A", 0) == 0 ? 0.0 : std::stod(duration));
  }
  int VideoFrames() {
    return std::stoi(RunTool("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
                             "-of csv=p=0 " +
                             ShellQuote(path_))
                         .output);
  }
  // The colour in the middle of the frame shown at "seconds".
  // The last frame's time.
  double Last() { return StreamDuration("v") - 0.25; }
  std::array<int, 3> ColourAt(double seconds, int x = 100, int y = 75) {
    const std::string rgb = RunTool("ffmpeg -v error -ss " + std::to_string(seconds) + " -i " + ShellQuote(path_) +
                                    " -frames:v 1 -vf crop=2:2:" + std::to_string(x) + ":" + std::to_string(y) +
                                    " -f rawvideo -pix_fmt rgb24 -")
                                .output;
    if (rgb.size() < 3) return {-1, -1, -1};
    return {static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2])};
  }

  std::shared_ptr<QtMainLoop> loop_;
  std::shared_ptr<Delegate> delegate_;
  std::shared_ptr<QVCaptureScreenSession> session_;
  uint32_t window_ = 0;
  fs::path folder_;
  std::string path_;
};

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

MATCHER_P(NearColour, rgb, "") {
  const int expected[] = {static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                          static_cast<int>(rgb & 0xff)};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(arg[i] - expected[i]) > 40) return false;
  }
  return true;
}

TEST_F(RecordingMovie, RedGreenBlueThenTheClosingCard) {
  // The moments each step came, in seconds from the start's report (a busy
  // machine runs the timers late, and the movie shows when they ran).
  double green = 0, blue = 0, stopped = 0;
  // The movie shows the screen: the user's alone from the moment it is
  // made, whatever the umask lets others read.
  const mode_t umasked = ::umask(022);
  fs::perms made = fs::perms::unknown;
  delegate_->onStart = [&] {
    made = fs::status(path_).permissions();
    const Clock::time_point started = Clock::now();
    QTimer::singleShot(1000, Qt::PreciseTimer, [&, started] {
      green = Seconds(Clock::now() - started);
      desktop().FillWindow(window_, kGreen);
    });
    QTimer::singleShot(2000, Qt::PreciseTimer, [&, started] {
      blue = Seconds(Clock::now() - started);
      desktop().FillWindow(window_, kBlue);
    });
    QTimer::singleShot(3000, Qt::PreciseTimer, [&, started] {
      stopped = Seconds(Clock::now() - started);
      session_->stopRecording();
    });
  };
  Record();
  ASSERT_TRUE(WaitForFinish());
  ::umask(umasked);
  EXPECT_EQ(*delegate_->finished, QVCaptureScreenSession::kErrorNone);
  EXPECT_EQ(made, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(path_).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_NE(Probe("-show_entries format=format_name").find("mov"), std::string::npos);
  EXPECT_EQ(Probe("-select_streams v -show_entries stream=codec_name,width,height"),
            "codec_name=h264\nwidth=200\nheight=150\n");
  EXPECT_EQ(Probe("-select_streams a -show_entries stream=codec_name,sample_rate"),
            "codec_name=aac\nsample_rate=8000\n");
  // Up to Stop, then the closing cards of the last half second and the last one.
  const double video = StreamDuration("v");
  EXPECT_GE(video, 3.0);
  EXPECT_LE(video, stopped + 1.25);
  EXPECT_NEAR(VideoFrames() / video, 4.0, 1.0);

  // Each colour in the middle of its time on screen.
  EXPECT_THAT(ColourAt(green / 2), NearColour(kRed));
  EXPECT_THAT(ColourAt((green + blue) / 2), NearColour(kGreen));
  EXPECT_THAT(ColourAt((blue + stopped) / 2), NearColour(kBlue));
  // The card: grey 33 at 0.75 over black, the built-in logo's bar in the middle.
  EXPECT_THAT(ColourAt(Last(), 4, 4), NearColour(0x191919u));
  EXPECT_THAT(ColourAt(Last()), NearColour(0xff8400u));
}

TEST_F(RecordingMovie, APauseAddsNothingAndTheSoundStaysInStep) {
  // What was recorded: from the start's report to the pause and from the
  // resume to Stop, as the timers ran (late on a busy machine).
  double recorded = 0;
  delegate_->onStart = [&] {
    const Clock::time_point started = Clock::now();
    QTimer::singleShot(1000, Qt::PreciseTimer, [&, started] {
      recorded += Seconds(Clock::now() - started);
      session_->pauseRecording();
    });
    auto resumed = std::make_shared<Clock::time_point>();
    QTimer::singleShot(3000, Qt::PreciseTimer, [&, resumed] {
      *resumed = Clock::now();
      session_->resumeRecording();
    });
    QTimer::singleShot(4000, Qt::PreciseTimer, [&, resumed] {
      recorded += Seconds(Clock::now() - *resumed);
      session_->stopRecording();
    });
  };
  Record();
  ASSERT_TRUE(WaitForFinish());
  // About 2 s recorded; the 2 s pause adds nothing (each of the two parts
  // may end up to a slot later than the timers saw). The cards (0.75 s, more
  // when the stop delay's timer runs late on a busy machine) follow the
  // sound's end.
  const double video = StreamEnd("v");
  const double audio = StreamEnd("a");
  EXPECT_LE(video, recorded + 2 * 0.25 + 0.75 + 0.5);
  EXPECT_NEAR(audio, recorded, 0.3);
  EXPECT_GE(video, audio + 0.25) << "the cards follow the sound";
}

TEST_F(RecordingMovie, ASizeLimitStopsWithoutTheCard) {
  session_->setMaximumFileSize(8000);
  delegate_->onStart = [this] { QTimer::singleShot(10000, [this] { session_->stopRecording(); }); };
  Record();
  ASSERT_TRUE(WaitForFinish());
  EXPECT_EQ(*delegate_->finished, QVCaptureScreenSession::kErrorFileSize);
  EXPECT_LT(StreamDuration("v"), 9.0) << "stopped long before the owner's stop";
  EXPECT_THAT(ColourAt(Last()), NearColour(kRed));
}

}  // namespace
