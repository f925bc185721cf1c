// The recorder's rules with a held microphone, a writer that records what it
// is given and solid-colour frames, on a test clock: output settings, the
// size check, arming, pause and resume (the sound kept in step), stops, the
// frame slots under a slow writer, stops before anything was written, a
// movie whose ending cannot be written, a microphone that cannot start and
// reports after the owner let go.
#include "app/record/QVCaptureScreenSession.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "testing/TestTime.h"
#include "testing/fakes/TestClock.h"
#include "testing/fakes/ToneMicrophone.h"

namespace {

using qvtest::ToneMicrophone;
namespace fs = std::filesystem;

// What the writer was given; the file grows by 1000 bytes a frame.
class RecordingWriter final : public MovieWriter {
 public:
  struct Log {
    std::mutex lock;
    std::vector<int64_t> videoMicros;
    std::vector<QRgb> videoColours;
    std::vector<std::pair<int64_t, size_t>> audio;
    int64_t sessionStart = -1;
    bool finished = false;
    // The movie's ending cannot be written (a full disk).
    bool failFinish = false;
    // While set, the first append waits until it is cleared.
    bool holdFirstAppend = false;
    std::condition_variable released;
    // The thread that grabs the screen, and the grabs it has finished: a
    // tick asks the writer whether it takes a frame once its grab is done.
    std::thread::id grabber;
    int grabsDone = 0;
    std::condition_variable grabbed;
  };

  RecordingWriter(std::string path, std::shared_ptr<Log> log, bool failStart)
      : path_(std::move(path)), log_(std::move(log)), failStart_(failStart) {}

  bool addVideoInput(const MovieVideoSettings&) override { return true; }
  bool addAudioInput(const MovieAudioSettings&) override { return true; }
  bool startWriting() override {
    if (failStart_) {
      status_ = Status::Failed;
      return false;
    }
    std::ofstream(path_, std::ios::binary);
    status_ = Status::Writing;
    return true;
  }
  void startSession(int64_t micros) override {
    std::lock_guard<std::mutex> guard(log_->lock);
    log_->sessionStart = micros;
  }
  Status status() const override { return status_; }
  std::string error() const override { return failStart_ ? "disk full" : "time out of order"; }
  bool videoReadyForMoreMediaData() const override {
    {
      std::lock_guard<std::mutex> guard(log_->lock);
      if (std::this_thread::get_id() == log_->grabber) ++log_->grabsDone;
    }
    log_->grabbed.notify_all();
    return status_ == Status::Writing;
  }
  bool audioReadyForMoreMediaData() const override { return status_ == Status::Writing; }
  bool appendVideo(const uint8_t* pixels, int, int, int, int64_t micros) override {
    std::unique_lock<std::mutex> guard(log_->lock);
    log_->released.wait(guard, [&] { return !log_->holdFirstAppend || !log_->videoMicros.empty(); });
    // As a real-time input does: a time not after the last one's fails.
    if (!log_->videoMicros.empty() && micros <= log_->videoMicros.back()) return false;
    log_->videoMicros.push_back(micros);
    log_->videoColours.push_back(reinterpret_cast<const QRgb*>(pixels)[0] & 0xffffff);
    std::ofstream(path_, std::ios::binary | std::ios::app) << std::string(1000, 'x');
    return true;
  }
  bool appendAudio(const int16_t*, size_t frames, int64_t micros) override {
    std::lock_guard<std::mutex> guard(log_->lock);
    log_->audio.emplace_back(micros, frames);
    return true;
  }
  void markVideoFinished() override {}
  void markAudioFinished() override {}
  bool finishWriting() override {
    std::lock_guard<std::mutex> guard(log_->lock);
    log_->finished = true;
    status_ = log_->failFinish ? Status::Failed : Status::Completed;
    return !log_->failFinish;
  }

 private:
  std::string path_;
  std::shared_ptr<Log> log_;
  bool failStart_;
  std::atomic<Status> status_{Status::Unknown};
};

constexpr QRgb kScreen = 0x3366cc;
constexpr QRgb kCard = 0x808080;

class SolidFrames final : public QVRecorderFrameSource {
 public:
  explicit SolidFrames(std::shared_ptr<RecordingWriter::Log> log) : log_(std::move(log)) {}
  QImage capturedImage(const QRectF& region, const std::vector<int64_t>&) override {
    std::lock_guard<std::mutex> guard(log_->lock);
    log_->grabber = std::this_thread::get_id();
    return Solid(region.size(), kScreen);
  }
  QImage waterMarkerImage(const QSizeF& size) override { return Solid(size, kCard); }
  static QImage Solid(const QSizeF& size, QRgb rgb) {
    QImage image(size.toSize(), QImage::Format_RGB32);
    image.fill(rgb);
    return image;
  }

 private:
  std::shared_ptr<RecordingWriter::Log> log_;
};

struct Reports final : QVCaptureScreenSessionDelegate {
  std::vector<std::string> seen;
  std::vector<uint32_t> finishes;
  std::vector<QVRecordingStartError::Cause> startErrors;
  void captureScreenSessionDidReadyToRecordingToPath(QVCaptureScreenSession&, const std::string&) override {
    seen.push_back("ready");
  }
  void captureScreenSessionDidStartRecordingToPath(QVCaptureScreenSession&, const std::string&) override {
    seen.push_back("start");
  }
  void captureScreenSessionDidPauseRecordingToPath(QVCaptureScreenSession&, const std::string&) override {
    seen.push_back("pause");
  }
  void captureScreenSessionDidResumeRecordingToPath(QVCaptureScreenSession&, const std::string&) override {
    seen.push_back("resume");
  }
  void captureScreenSessionDidFinishRecordingToPath(QVCaptureScreenSession&, const std::string&,
                                                    uint32_t error) override {
    seen.push_back("finish");
    finishes.push_back(error);
  }
  void captureScreenSessionRuntimeErrorDidOccur(QVCaptureScreenSession&, const std::string&) override {
    seen.push_back("runtime error");
  }
  void captureScreenSessionStartWriteError(QVCaptureScreenSession&,
                                           const QVRecordingStartError& error) override {
    seen.push_back("start write error");
    startErrors.push_back(error.cause);
  }
  size_t count(const std::string& report) const { return static_cast<size_t>(std::count(seen.begin(), seen.end(), report)); }
};

class RecorderRules : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_->Install();
    folder_ = fs::temp_directory_path() / ("recorder-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    path_ = (folder_ / "movie.mov").string();
  }
  void TearDown() override {
    session_.reset();
    clock_->Uninstall();
    fs::remove_all(folder_);
  }

  void Make(ToneMicrophone::Mode mode = ToneMicrophone::Mode::kHeld, bool failStart = false) {
    QVCaptureScreenSession::Platform platform;
    platform.microphone = [this, mode] { return std::make_unique<ToneMicrophone>(mode, mic_); };
    platform.writer = [this, failStart](const std::string& path) {
      return std::make_unique<RecordingWriter>(path, log_, failStart);
    };
    platform.frames = std::make_shared<SolidFrames>(log_);
    platform.now = [this] { return nowMicros_.load(); };
    session_ = std::make_shared<QVCaptureScreenSession>(platform);
    session_->setDelegate(reports_);
    session_->setFrameRate(4);
  }

  // Records and starts: the writer starts with the buffer at 1 s.
  void Start() {
    session_->recordToPath(path_, QRectF(10, 20, 64, 48));
    session_->startRecording();
    ToneMicrophone::Push(*mic_, 1000000);
    Settle();
  }
  void Settle() {
    session_->settle();
    clock_->RunPosted();
  }
  // Moves the test clock, which the recorder reads too, on.
  void Advance(std::chrono::milliseconds by) {
    nowMicros_ += by.count() * 1000;
    clock_->Advance(by);
  }
  void Step(std::chrono::milliseconds by) {
    for (auto done = std::chrono::milliseconds(0); done < by; done += std::chrono::milliseconds(250)) {
      Advance(std::chrono::milliseconds(250));
      Settle();
      Settle();
    }
  }
  std::vector<int64_t> Frames() {
    std::lock_guard<std::mutex> guard(log_->lock);
    return log_->videoMicros;
  }

  std::shared_ptr<qvtest::TestClock> clock_ = std::make_shared<qvtest::TestClock>();
  std::atomic<int64_t> nowMicros_{0};
  std::shared_ptr<ToneMicrophone::Probe> mic_ = std::make_shared<ToneMicrophone::Probe>();
  std::shared_ptr<RecordingWriter::Log> log_ = std::make_shared<RecordingWriter::Log>();
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::shared_ptr<QVCaptureScreenSession> session_;
  fs::path folder_;
  std::string path_;
};

TEST(RecorderOutputSettings, BitRateAndKeyFrames) {
  struct Case {
    QRectF region;
    float frameRate;
    MovieVideoSettings expected;
  };
  const Case cases[] = {
      {QRectF(0, 0, 640, 480), 4.0f, {640, 480, 640 * 480 * 2, 4}},
      {QRectF(0, 0, 101.6, 50), 0.0f, {101, 50, 101 * 50 * 2, 4}},
      {QRectF(0, 0, 200, 100), 7.9f, {200, 100, 200 * 100 * 2, 7}},
      {QRectF(0, 0, 200, 100), -1.0f, {200, 100, 200 * 100 * 2, 4}},
  };
  for (const Case& c : cases) {
    const MovieVideoSettings s = QVCaptureScreenSession::videoSettings(c.region, c.frameRate);
    EXPECT_EQ(s.width, c.expected.width);
    EXPECT_EQ(s.height, c.expected.height);
    EXPECT_EQ(s.averageBitRate, c.expected.averageBitRate);
    EXPECT_EQ(s.maxKeyFrameInterval, c.expected.maxKeyFrameInterval) << c.frameRate;
  }
}

TEST(RecorderOutputSettings, SizeCheckAtNinetyTwoPercent) {
  struct Case {
    uint64_t size, limit;
    bool stops;
  };
  const Case cases[] = {{10'000'000, 0, false}, {919, 1000, false}, {920, 1000, true}, {5000, 1000, true}};
  for (const Case& c : cases) EXPECT_EQ(QVCaptureScreenSession::reachesLimit(c.size, c.limit), c.stops) << c.size;
}

TEST_F(RecorderRules, ArmedUntilTheFirstBufferAfterStartThenFramesBySlot) {
  Make();
  session_->recordToPath(path_, QRectF(10, 20, 64, 48));
  EXPECT_EQ(session_->status(), QVCaptureScreenSession::kStatusRecording);
  Step(std::chrono::milliseconds(500));
  ToneMicrophone::Push(*mic_, 400000);  // before startRecording: dropped
  Settle();
  EXPECT_TRUE(Frames().empty());
  EXPECT_EQ(reports_->seen, std::vector<std::string>{"ready"});

  session_->startRecording();
  ToneMicrophone::Push(*mic_, 1000000);
  Settle();
  EXPECT_EQ(reports_->seen, (std::vector<std::string>{"ready", "start"}));
  EXPECT_EQ(log_->sessionStart, 1000000);
  Step(std::chrono::milliseconds(1000));
  // The sound ran 100 ms at start: the ticks 250 ms apart fall 350 ms on and
  // later, the first slot before them stays empty.
  EXPECT_EQ(Frames(), (std::vector<int64_t>{1250000, 1500000, 1750000, 2000000}));
  EXPECT_DOUBLE_EQ(session_->countRecordedDuration(), 1.25);
  EXPECT_EQ(session_->droppedFrames(), 0);
  // The starting buffer is not appended; the next one is, at its own time.
  ToneMicrophone::Push(*mic_);
  Settle();
  ASSERT_EQ(log_->audio.size(), 1u);
  EXPECT_EQ(log_->audio[0].first, 1100000);
}

TEST_F(RecorderRules, PauseKeepsTheSoundInStepAndASecondPauseNeedsNoBuffer) {
  Make();
  Start();
  Step(std::chrono::milliseconds(500));
  session_->pauseRecording();
  Settle();
  EXPECT_EQ(session_->status(), QVCaptureScreenSession::kStatusRecording) << "the audio side has not seen it";
  ToneMicrophone::Push(*mic_, 1500000);  // the microphone's first buffer of the pause
  Settle();
  EXPECT_EQ(session_->status(), QVCaptureScreenSession::kStatusPaused);
  EXPECT_EQ(reports_->count("pause"), 1u);
  Step(std::chrono::milliseconds(10000));
  ToneMicrophone::Push(*mic_, 6000000);  // paused: dropped
  EXPECT_EQ(Frames().size(), 2u) << "no frame while paused";

  session_->resumeRecording();
  Settle();
  EXPECT_EQ(session_->status(), QVCaptureScreenSession::kStatusRecording);
  ToneMicrophone::Push(*mic_, 11500000);  // 10 s of microphone time later
  Step(std::chrono::milliseconds(250));
  ASSERT_EQ(log_->audio.size(), 1u);
  // The sound continues where it paused, and the pictures with it: the tick
  // after the resume comes where the sound has run on to.
  EXPECT_EQ(log_->audio[0].first, 1500000);
  EXPECT_EQ(Frames(), (std::vector<int64_t>{1250000, 1500000, 1750000}));

  session_->pauseRecording();
  Settle();
  EXPECT_EQ(session_->status(), QVCaptureScreenSession::kStatusPaused);
  EXPECT_EQ(reports_->count("pause"), 2u);
}

TEST_F(RecorderRules, StopWhilePausedEndsWithClosingCards) {
  Make();
  Start();
  Step(std::chrono::milliseconds(500));
  session_->pauseRecording();
  ToneMicrophone::Push(*mic_, 1500000);
  Settle();
  ASSERT_EQ(session_->status(), QVCaptureScreenSession::kStatusPaused);
  session_->stopRecording();
  EXPECT_EQ(session_->status(), QVCaptureScreenSession::kStatusStopped);
  Step(std::chrono::milliseconds(750));
  EXPECT_EQ(reports_->finishes, std::vector<uint32_t>{QVCaptureScreenSession::kErrorNone});
  EXPECT_TRUE(log_->finished);
  // Two screen frames, then the card of the half second's tick and the last one.
  EXPECT_EQ(log_->videoColours, (std::vector<QRgb>{kScreen, kScreen, kCard, kCard}));
  EXPECT_DOUBLE_EQ(session_->countRecordedDuration(), 0.0);
}

TEST_F(RecorderRules, SizeLimitStopsWithoutACard) {
  Make();
  session_->setMaximumFileSize(3000);  // the third frame passes 92 %
  Start();
  Step(std::chrono::milliseconds(2000));
  EXPECT_EQ(reports_->finishes, std::vector<uint32_t>{QVCaptureScreenSession::kErrorFileSize});
  EXPECT_EQ(log_->videoColours, (std::vector<QRgb>{kScreen, kScreen, kScreen}));
  EXPECT_TRUE(fs::exists(path_));
}

// Ticks queued while the writer is slow each take a slot of their own: none
// is refused for repeating the last one's time.
TEST_F(RecorderRules, SlowAppendsGiveEachTickItsOwnSlot) {
  Make();
  log_->holdFirstAppend = true;
  Start();
  // Each tick's grab is done before the next tick comes (a tick that finds
  // the last one still grabbing is skipped); all three queue behind the
  // held append.
  for (int i = 1; i <= 3; ++i) {
    Advance(std::chrono::milliseconds(250));
    std::unique_lock<std::mutex> guard(log_->lock);
    ASSERT_TRUE(log_->grabbed.wait_for(guard, qvtest::Scaled(std::chrono::seconds(10)),
                                       [&] { return log_->grabsDone == i; }))
        << "grab " << i << " not done";
  }
  {
    std::lock_guard<std::mutex> guard(log_->lock);
    log_->holdFirstAppend = false;
  }
  log_->released.notify_all();
  Settle();
  Settle();
  EXPECT_EQ(Frames(), (std::vector<int64_t>{1250000, 1500000, 1750000}));
  EXPECT_EQ(reports_->count("runtime error"), 0u);
  EXPECT_EQ(session_->status(), QVCaptureScreenSession::kStatusRecording);
}

// The sound is the clock: when it says more time has passed than the ticks
// did (grabs that fell behind), the next picture goes where the sound is and
// the slots in between are counted as dropped; a buffer that comes late does
// not hold the clock back.
TEST_F(RecorderRules, PicturesTakeTheSlotOfTheSoundsTime) {
  Make();
  Start();
  Step(std::chrono::milliseconds(500));
  ASSERT_EQ(Frames(), (std::vector<int64_t>{1250000, 1500000}));
  ToneMicrophone::Push(*mic_, 2500000);  // the sound is at 1.6 s of the movie
  Step(std::chrono::milliseconds(250));
  EXPECT_EQ(Frames().back(), 1000000 + 1750000) << "1.85 s: the slot at 1.75 s";
  EXPECT_EQ(session_->droppedFrames(), 4);
  ToneMicrophone::Push(*mic_, 2600000 - 250000);  // late by a quarter second
  Step(std::chrono::milliseconds(250));
  EXPECT_EQ(Frames().back(), 1000000 + 2000000) << "2.1 s: the slot at 2 s";
  EXPECT_EQ(session_->droppedFrames(), 4);
}

TEST_F(RecorderRules, PowerLevelsOfTheSoundOnlyWhileRecording) {
  // The tone's amplitude is 8000 of 32768: its average power is that squared, halved.
  const float tone = 20.0f * 8000.0f / 32768.0f / std::sqrt(2.0f);
  Make();
  EXPECT_EQ(session_->audioPowerLevels(), 0.0f);
  Start();
  ToneMicrophone::Push(*mic_);
  Settle();
  EXPECT_NEAR(session_->audioPowerLevels(), tone, 0.01f);
  MicrophoneBuffer silence;
  silence.samples.assign(800, 0);
  mic_->handlers.didOutput(silence);
  EXPECT_NEAR(session_->audioPowerLevels(), 0.0f, 1e-6f) << "silence is -160 dB";
  ToneMicrophone::Push(*mic_);
  session_->pauseRecording();
  ToneMicrophone::Push(*mic_);
  Settle();
  ASSERT_EQ(session_->status(), QVCaptureScreenSession::kStatusPaused);
  EXPECT_EQ(session_->audioPowerLevels(), 0.0f);
  session_->resumeRecording();
  Settle();
  EXPECT_NEAR(session_->audioPowerLevels(), tone, 0.01f);
  session_->stopRecording();
  EXPECT_EQ(session_->audioPowerLevels(), 0.0f);
}

TEST_F(RecorderRules, StopBeforeTheWriterStartedLeavesNoFile) {
  Make();
  session_->recordToPath(path_, QRectF(0, 0, 64, 48));
  std::ofstream(path_) << "placeholder";
  session_->startRecording();
  session_->stopRecording();
  Step(std::chrono::milliseconds(750));
  EXPECT_EQ(reports_->finishes, std::vector<uint32_t>{QVCaptureScreenSession::kErrorNothingWritten});
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(RecorderRules, AMovieThatCannotBeCompletedIsNotHandedOverAndLeavesNoFile) {
  Make();
  log_->failFinish = true;
  Start();
  Step(std::chrono::milliseconds(500));
  ASSERT_TRUE(fs::exists(path_));
  session_->stopRecording();
  Step(std::chrono::milliseconds(750));
  EXPECT_EQ(reports_->finishes, std::vector<uint32_t>{QVCaptureScreenSession::kErrorNotFinished});
  EXPECT_EQ(reports_->count("runtime error"), 1u);
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(RecorderRules, AMicrophoneThatCannotStartIsReported) {
  Make(ToneMicrophone::Mode::kFail);
  session_->recordToPath(path_, QRectF(0, 0, 64, 48));
  Settle();
  EXPECT_EQ(reports_->seen, std::vector<std::string>{"start write error"});
  EXPECT_EQ(reports_->startErrors, std::vector{QVRecordingStartError::kNoSoundServer})
      << "the microphone's cause";
  session_->stopRecording();
  Step(std::chrono::milliseconds(750));
  EXPECT_EQ(reports_->finishes, std::vector<uint32_t>{QVCaptureScreenSession::kErrorNothingWritten});
}

TEST_F(RecorderRules, AWriterThatCannotStartIsReported) {
  Make(ToneMicrophone::Mode::kHeld, true);
  Start();
  EXPECT_EQ(reports_->seen, (std::vector<std::string>{"ready", "start write error"}));
  EXPECT_EQ(reports_->startErrors, std::vector{QVRecordingStartError::kWriter});
}

TEST_F(RecorderRules, ReportsAfterTheOwnerLetGoReachNobodyAndTheMovieIsRemoved) {
  Make();
  Start();
  Step(std::chrono::milliseconds(500));
  ASSERT_TRUE(fs::exists(path_));
  session_->stopRecording();
  std::weak_ptr<QVCaptureScreenSession> recorder = session_;
  session_.reset();
  reports_->seen.clear();
  reports_.reset();
  // The recorder finishes on its own.
  for (int i = 0; i < 4; ++i) {
    Advance(std::chrono::milliseconds(250));
    if (auto alive = recorder.lock()) alive->settle();
    clock_->RunPosted();
  }
  EXPECT_TRUE(qvtest::PollUntil(
      [&] {
        clock_->RunPosted();
        return recorder.expired();
      },
      std::chrono::seconds(1)));
  EXPECT_TRUE(log_->finished);
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(RecorderRules, IgnoredWithoutScreenWithEmptyRegionAndWhileRecording) {
  Make();
  session_->recordToPath(path_, QRectF(0, 0, 64, 48), false);
  session_->recordToPath(path_, QRectF(0, 0, 0, 48));
  EXPECT_EQ(session_->status(), QVCaptureScreenSession::kStatusNew);
  session_->recordToPath(path_, QRectF(0, 0, 64, 48));
  session_->recordToPath(path_ + "2", QRectF(0, 0, 64, 48));
  EXPECT_EQ(session_->filePath(), path_);
}

}  // namespace
