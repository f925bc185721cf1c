// test-label: e2e
// test-timeout: 240
// The recording flow's rules (countdown size, elapsed label, proposal
// clipping, the bar's looks) and the whole flow on a private X server with
// the tone microphone: region, start, countdown, recording, stop, the movie
// handed to the upload window (reused by the next one), the size limit, a
// movie that cannot be completed, a reset while recording and a microphone
// that cannot start (its cause named).
#include "app/record/QVRecordScreenManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>

#include "app/desktop/QtMainLoop.h"
#include "app/record/QVRecorderPlatform.h"
#include "platform/services/XcbWindowServer.h"
#include "testing/OutsideTool.h"
#include "testing/QtWaitFor.h"
#include "testing/ScopedEnvironment.h"
#include "testing/XvfbDesktop.h"
#include "testing/fakes/ToneMicrophone.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ToneMicrophone;

// The expected sizes fit one rule: 200 once the shorter side reaches 200, otherwise half that side
// rounded down, so 199 gives 99 and 150 gives 75.
TEST(RecordFlowRules, CounterSizeElapsedLabelAndClipping) {
  EXPECT_EQ(QVRecordScreenWindowController::counterSize(QSizeF(300, 150)), 75);
  EXPECT_EQ(QVRecordScreenWindowController::counterSize(QSizeF(800, 600)), 200);
  EXPECT_EQ(QVRecordScreenWindowController::counterSize(QSizeF(200, 999)), 200);
  EXPECT_EQ(QVRecordScreenWindowController::counterSize(QSizeF(199, 999)), 99);

  struct Label {
    int64_t seconds;
    std::optional<QString> text;
  };
  // Hours are dropped, not added to the minutes: 61 minutes reads "01:00s". A negative time has no
  // text at all.
  const Label labels[] = {{0, "00:00s"}, {65, "01:05s"}, {61 * 60, "01:00s"}, {3599, "59:59s"}, {-1, std::nullopt}};
  for (const Label& l : labels) EXPECT_EQ(QVRecordScreenWindowController::durationText(l.seconds), l.text) << l.seconds;

  struct Clip {
    QRectF proposal, clipped;
  };
  // Cutting at zero keeps the opposite edge in place: x -20 with width 100 ends at 80, so the
  // clipped width is 80. The last case lies fully inside and comes back unchanged.
  const Clip clips[] = {{QRectF(-20, 10, 100, 50), QRectF(0, 10, 80, 50)},
                        {QRectF(10, -30, 100, 50), QRectF(10, 0, 100, 20)},
                        {QRectF(-5, -5, 10, 10), QRectF(0, 0, 5, 5)},
                        {QRectF(5, 5, 10, 10), QRectF(5, 5, 10, 10)}};
  for (const Clip& c : clips) EXPECT_EQ(QVRecordScreenWindowController::clippedProposal(c.proposal), c.clipped);
}

// Each cause the recorder names reaches the message, with the failing part's
// own words; without one the message says only that nothing started.
TEST(RecordFlowRules, AFailedStartNamesItsCause) {
  using Error = QVRecordingStartError;
  const struct {
    std::optional<Error> error;
    const char* names;
  } cases[] = {{Error{Error::kNoSoundServer, "Connection refused"}, "no sound server"},
               {Error{Error::kNoMicrophone, "No such entity"}, "none was found"},
               {Error{Error::kMicrophone, "Access denied"}, "microphone could not be opened"},
               {Error{Error::kWriter, "Invalid argument"}, "movie could not be written"}};
  for (const auto& c : cases) {
    const QString message = QVRecordScreenWindowController::startFailureMessage(c.error);
    EXPECT_TRUE(message.contains(c.names)) << message.toStdString();
    EXPECT_TRUE(message.contains(QString::fromStdString(c.error->text))) << message.toStdString();
  }
  EXPECT_EQ(QVRecordScreenWindowController::startFailureMessage(std::nullopt),
            "The recording could not start.");
}

// The looks are numbered 0 to 2, and 3 has none. "blinking" has three values: unset at 0, false at
// 1 and true at 2, so an unset one must not be read as false.
TEST(RecordFlowRules, TheRecordingBarsLooks) {
  using Toolbar = QVRecordToolbarWindowController;
  ASSERT_TRUE(Toolbar::look(0));
  EXPECT_FALSE(Toolbar::look(0)->recordEnabled);
  EXPECT_FALSE(Toolbar::look(0)->stopEnabled);
  EXPECT_FALSE(Toolbar::look(0)->blinking.has_value());
  ASSERT_TRUE(Toolbar::look(1));
  EXPECT_EQ(Toolbar::look(1)->recordImage, "pause");
  EXPECT_EQ(Toolbar::look(1)->background, "record_control_bar");
  EXPECT_EQ(Toolbar::look(1)->blinking, false);
  ASSERT_TRUE(Toolbar::look(2));
  EXPECT_EQ(Toolbar::look(2)->recordImage, "restart");
  EXPECT_EQ(Toolbar::look(2)->background, "black_bar");
  EXPECT_EQ(Toolbar::look(2)->blinking, true);
  EXPECT_FALSE(Toolbar::look(2)->stopToolTip.has_value());
  EXPECT_FALSE(Toolbar::look(3));
}

// Lives in the fixture and is held by reference in the fake window, so the counts can still be
// read after the manager has destroyed the window.
struct UploadCalls {
  int made = 0;
  int shown = 0;
  std::vector<std::pair<std::string, bool>> movies;
};

// Stands in for the upload window and notes each movie it is given, whether through the
// constructor or setUploadvideoFile. The length of "movies" therefore counts handovers, while
// "made" counts windows.
class FakeVideoUpload final : public QVVideoUploadWindow {
 public:
  FakeVideoUpload(UploadCalls& calls, const std::string& path, bool saveToLocal) : calls_(calls), save_(saveToLocal) {
    ++calls_.made;
    calls_.movies.emplace_back(path, saveToLocal);
  }
  void setSaveToLocal(bool saveToLocal) override { save_ = saveToLocal; }
  // Pairs the path with the flag as it stands now, so the manager must call setSaveToLocal first
  // or the movie is noted with the previous one's flag.
  void setUploadvideoFile(const std::string& path) override { calls_.movies.emplace_back(path, save_); }
  void show() override { ++calls_.shown; }
  bool isVisible() const override { return calls_.shown > 0; }
  void bringToFront() override {}

 private:
  UploadCalls& calls_;
  bool save_;
};

constexpr uint32_t kRed = 0xff0000;

// The application's writer, except that the movie's ending is refused (as on
// a full disk).
class EndlessWriter final : public MovieWriter {
 public:
  // Takes over the real writer and passes the calls on, so frames and sound do reach the file.
  // Only error() and finishWriting() answer for themselves.
  explicit EndlessWriter(std::unique_ptr<MovieWriter> writer) : writer_(std::move(writer)) {}
  bool addVideoInput(const MovieVideoSettings& settings) override { return writer_->addVideoInput(settings); }
  bool addAudioInput(const MovieAudioSettings& settings) override { return writer_->addAudioInput(settings); }
  bool startWriting() override { return writer_->startWriting(); }
  void startSession(int64_t micros) override { writer_->startSession(micros); }
  Status status() const override { return writer_->status(); }
  std::string error() const override { return "no space left on the device"; }
  bool videoReadyForMoreMediaData() const override { return writer_->videoReadyForMoreMediaData(); }
  bool audioReadyForMoreMediaData() const override { return writer_->audioReadyForMoreMediaData(); }
  bool appendVideo(const uint8_t* pixels, int bytesPerLine, int width, int height, int64_t micros) override {
    return writer_->appendVideo(pixels, bytesPerLine, width, height, micros);
  }
  bool appendAudio(const int16_t* samples, size_t frames, int64_t micros) override {
    return writer_->appendAudio(samples, frames, micros);
  }
  void markVideoFinished() override { writer_->markVideoFinished(); }
  void markAudioFinished() override { writer_->markAudioFinished(); }
  // The wrapped writer is not asked to finish, so the file keeps its frames but gets no ending.
  bool finishWriting() override { return false; }

 private:
  std::unique_ptr<MovieWriter> writer_;
};

// Runs the real manager, controllers and recorder against a private X server; the upload window
// and the alert are replaced, and by default the microphone too. The service callbacks read the
// fixture's members when they are called, so a test sets its switches before Start().
class RecordFlowOnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(qvtest::XvfbApplication::Get("640x480x24").ready()) << "no X server";
    loop_ = std::make_shared<QtMainLoop>();
    MainLoop::Install(loop_);
    root_ = fs::temp_directory_path() / ("record-flow-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Redirects the window from its mapping on.
    redirect_ = std::make_unique<XcbWindowServer>();
    // The odd size is deliberate input: 201 by 151 must come out as a 200 by 150 movie, which the
    // first flow test checks.
    window_ = desktop().MapWindow(100, 100, 201, 151, kRed);
    // Parks the pointer outside the window, which covers 100 to 300 across and 100 to 250 down.
    desktop().MovePointer(600, 20);
    QVRecordScreenManager::Services services;
    services.uploadWindows = [this](const std::string& path, bool saveToLocal) {
      return std::make_unique<FakeVideoUpload>(uploads_, path, saveToLocal);
    };
    services.recorder = [this] {
      // Copied so that the microphone factory below holds the value and not the fixture.
      const ToneMicrophone::Mode mode = microphoneMode_;
      if (pulseMicrophone_) return std::make_shared<QVCaptureScreenSession>(QVRecorderPlatform::make());
      QVCaptureScreenSession::Platform platform =
          QVRecorderPlatform::make([mode] { return std::make_unique<ToneMicrophone>(mode); });
      if (endlessWriter_) {
        // The capture copies the present factory before the assignment replaces it. Calling
        // platform.writer inside the lambda instead would not reach the original writer.
        platform.writer = [make = platform.writer](const std::string& path) -> std::unique_ptr<MovieWriter> {
          return std::make_unique<EndlessWriter>(make(path));
        };
      }
      return std::make_shared<QVCaptureScreenSession>(std::move(platform));
    };
    // Only root_ exists at this point. The recording has to create "tmp" itself, which lets a test
    // check its mode or put a link there first.
    services.resourceTmpFolder = [this] { return (root_ / "tmp").string(); };
    services.userCap = [this] { return userCap_; };
    // Collects the messages in place of the application-modal alert, which would wait for a user.
    services.alert = [this](const QString& message, const QString&) { alerts_.push_back(message); };
    manager_ = std::make_unique<QVRecordScreenManager>(std::move(services));
    QTest::qWait(100);
  }
  void TearDown() override {
    // The manager goes first, while the main loop is still installed. The wait below lets pending
    // events run before the loop is taken away.
    manager_.reset();
    desktop().DestroyWindow(window_);
    QTest::qWait(100);
    MainLoop::Install(nullptr);
    fs::remove_all(root_);
  }
  static qvtest::XvfbDesktop& desktop() { return qvtest::XvfbApplication::Get("640x480x24").desktop(); }

  // Sets up, proposes the window's region (y up in the view) and presses
  // "Start Record".
  QVRecordScreenWindowController& Start() {
    manager_->startRecordScreen();
    EXPECT_TRUE(manager_->isWorking());
    EXPECT_EQ(manager_->recordWindowControllerArray().size(), 1u);
    QVRecordScreenWindowController& controller = *manager_->recordWindowControllerArray()[0];
    // The view counts y from the bottom: the window's lower edge is at 100 + 151 = 251 from the
    // top, so its y is 480 - 251 = 229.
    controller.recordScreenView()->setFrameForContentView(QRectF(100, 480 - 100 - 151, 201, 151));
    // The bar's label goes with its button as the recording starts.
    QVRecordToolbarViewController& toolbar = *controller.toolbarViewController();
    // A QPointer turns null if starting deletes the label, so the check after the start accepts a
    // label that is gone as well as a hidden one.
    const QPointer<QLabel> label = toolbar.startNoteTextField();
    EXPECT_FALSE(label->isHidden());
    controller.recordToolbarViewControllerStartNote(toolbar);
    EXPECT_TRUE(!label || label->isHidden()) << "the label stays over the region being recorded";
    // The manager's array owns the controller. The reference is good only until a finish, a cancel
    // or a reset clears that array, so tests copy what they need later.
    return controller;
  }
  // Until the recorder has started writing (after the 3-2-1).
  bool WaitForRecording(QVRecordScreenWindowController& controller) {
    // The toolbar may not exist yet, so it is tested first. An enabled stop button is the sign of
    // recording, as look 0 keeps it disabled; the ten seconds leave room for the countdown.
    return qvtest::QtWaitFor(
        [&] {
          return controller.toolbarWindowController() &&
                 controller.toolbarWindowController()->stopButton()->isEnabled();
        },
        10000);
  }
  // Returns bare key=value lines, without ffprobe's section headers, so a test can compare the
  // whole text.
  std::string Probe(const std::string& path, const std::string& entries) {
    return qvtest::RunTool("ffprobe -v error " + entries + " -of default=noprint_wrappers=1 " + qvtest::ShellQuote(path))
        .output;
  }

  std::shared_ptr<QtMainLoop> loop_;
  fs::path root_;
  std::unique_ptr<XcbWindowServer> redirect_;
  uint32_t window_ = 0;
  UploadCalls uploads_;
  std::vector<QString> alerts_;
  uint64_t userCap_ = 0;
  ToneMicrophone::Mode microphoneMode_ = ToneMicrophone::Mode::kPlay;
  // The application's own microphone, on PulseAudio, in place of the tone.
  bool pulseMicrophone_ = false;
  bool endlessWriter_ = false;
  // Declared last so that it is also destroyed first: its callbacks capture the fixture and use
  // the members above.
  std::unique_ptr<QVRecordScreenManager> manager_;
};

// Two rounds on one manager: the first makes the upload window, the second must find it and reuse
// it, with the working flag and the controllers cleared in between.
TEST_F(RecordFlowOnXServer, RecordsTheRegionAndHandsTheMovieOverTwice) {
  for (int round = 1; round <= 2; ++round) {
    QVRecordScreenWindowController& controller = Start();
    EXPECT_EQ(controller.selectedRegion(), QRectF(100, 229, 201, 151));
    EXPECT_FALSE(controller.hasEventMonitor()) << "Escape does nothing once started";
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return controller.counter() != nullptr; }, 5000))
        << "the countdown shows";
    // Half of the shorter side, 151, rounded down.
    EXPECT_EQ(controller.counter()->width(), 75);
    ASSERT_TRUE(WaitForRecording(controller));
    // The frameless bar is a window of its own, which a screen reader names.
    QAccessibleInterface* bar =
        QAccessible::queryAccessibleInterface(controller.toolbarWindowController()->window());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(QAccessible::Name), "Screen Recording");
    // The counter shows the seconds in the movie: it leaves "00:00s" once the
    // first whole second is recorded, and then reads a few seconds at most.
    const QLabel* counter = controller.toolbarWindowController()->durationTextField();
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return counter->text() != "00:00s"; }, 10000))
        << "the counter stays at 00:00s";
    EXPECT_TRUE(QRegularExpression("^00:0[1-9]s$").match(counter->text()).hasMatch()) << counter->text().toStdString();
    controller.toolbarWindowController()->stopButtonClick();
    // Each round adds one entry, the first through the fake's constructor and the second through
    // setUploadvideoFile. The manager clears its array and flag before the handover, so both can
    // be checked straight after this wait.
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return static_cast<int>(uploads_.movies.size()) == round; }, 10000));
    EXPECT_FALSE(manager_->isWorking());
    EXPECT_TRUE(manager_->recordWindowControllerArray().empty());
  }
  EXPECT_EQ(uploads_.made, 1) << "the second movie reuses the window";
  EXPECT_EQ(uploads_.shown, 2);
  const auto& [path, saveToLocal] = uploads_.movies.back();
  EXPECT_FALSE(saveToLocal);
  // H.264 with the usual 4:2:0 colour needs even sides, which fits 201 by 151 becoming 200 by 150.
  EXPECT_EQ(Probe(path, "-select_streams v -show_entries stream=codec_name,width,height"),
            "codec_name=h264\nwidth=200\nheight=150\n");
  struct stat folder {};
  ASSERT_EQ(::stat((root_ / "tmp").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  // Only the two movies: the placeholders are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "tmp"), fs::directory_iterator()), 2);
  // The overlay and the bars are left out of the pictures.
  const std::string rgb = qvtest::RunTool("ffmpeg -v error -ss 0.5 -i " + qvtest::ShellQuote(path) +
                                          " -frames:v 1 -vf crop=2:2:100:75 -f rawvideo -pix_fmt rgb24 -")
                              .output;
  // The crop starts at 100,75, the middle of the movie, and rgb24 gives three bytes a pixel. The
  // bounds leave room for lossy coding around pure red (255, 0, 0); an overlay or bar in the
  // picture would shift the colour.
  ASSERT_GE(rgb.size(), 3u);
  EXPECT_GT(static_cast<uint8_t>(rgb[0]), 215);
  EXPECT_LT(static_cast<uint8_t>(rgb[1]), 40);
}

TEST_F(RecordFlowOnXServer, TheSizeLimitAlertsAndSavesToLocal) {
  // A cap this small is reached while recording. Nothing here presses stop, so the movie can
  // arrive only because the limit ended it.
  userCap_ = 6000;
  QVRecordScreenWindowController& controller = Start();
  ASSERT_TRUE(WaitForRecording(controller));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !uploads_.movies.empty(); }, 20000));
  EXPECT_TRUE(uploads_.movies.back().second);
  // Comparing the whole list also proves that the alert came once.
  EXPECT_EQ(alerts_, std::vector<QString>{"reach the maximum file size"});
}

TEST_F(RecordFlowOnXServer, AMovieThatCannotBeCompletedEndsWithAMessageAndNoUpload) {
  endlessWriter_ = true;
  QVRecordScreenWindowController& controller = Start();
  ASSERT_TRUE(WaitForRecording(controller));
  // Copied now, because the controller is gone by the time the file is looked for.
  const std::string movie = controller.recordFileName();
  // Frames are in the movie before it is stopped.
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return fs::exists(movie) && fs::file_size(movie) > 0; }, 10000));
  controller.toolbarWindowController()->stopButtonClick();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !manager_->isWorking(); }, 10000));
  EXPECT_TRUE(manager_->recordWindowControllerArray().empty());
  EXPECT_EQ(alerts_, std::vector<QString>{"The recording cannot be saved."});
  EXPECT_TRUE(uploads_.movies.empty()) << "a movie without its ending is handed over";
  // The file had content before the stop, so its absence shows it was removed, not that it was
  // never written.
  EXPECT_FALSE(fs::exists(movie));
}

TEST_F(RecordFlowOnXServer, AResetWhileRecordingReachesNoControllerAndLeavesNoFile) {
  QVRecordScreenWindowController& controller = Start();
  ASSERT_TRUE(WaitForRecording(controller));
  // Weak, so the test does not keep the recorder alive itself. Expiry then means that the last
  // owner has let go.
  std::weak_ptr<QVCaptureScreenSession> recorder = controller.captureSession();
  const std::string movie = controller.recordFileName();
  QTest::qWait(500);
  // Drops the controllers at once, while the recorder may still be finishing. That is why the flag
  // is checked immediately but the file only after the recorder has expired.
  manager_->reset();
  EXPECT_FALSE(manager_->isWorking());
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return recorder.expired(); }, 10000))
      << "the recorder finishes on its own";
  EXPECT_TRUE(uploads_.movies.empty());
  EXPECT_FALSE(fs::exists(movie));
}

// The application's microphone where no sound server runs: the set-up ends
// with a message that names the cause, in the sound system's words too.
TEST_F(RecordFlowOnXServer, AMicrophoneThatCannotStartEndsTheSetUpAndSaysWhy) {
  qvtest::ScopedEnvironment environment;
  // PulseAudio clients take their server from this variable; no socket exists at this path, so
  // connecting fails whatever runs on the machine.
  environment.Set("PULSE_SERVER", "unix:/nonexistent/native");
  pulseMicrophone_ = true;
  Start();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !manager_->isWorking(); }, 5000));
  EXPECT_TRUE(manager_->recordWindowControllerArray().empty());
  // Fatal on a mismatch, since the next lines index the first message.
  ASSERT_EQ(alerts_.size(), 1u);
  EXPECT_TRUE(alerts_[0].contains("no sound server")) << alerts_[0].toStdString();
  EXPECT_TRUE(alerts_[0].contains("Connection refused")) << alerts_[0].toStdString();
  EXPECT_TRUE(uploads_.movies.empty());
  // A new recording can start at once.
  pulseMicrophone_ = false;
  // Would return without doing anything if the failed set-up had left the working flag up.
  manager_->startRecordScreen();
  EXPECT_TRUE(manager_->isWorking());
}

TEST_F(RecordFlowOnXServer, AFolderThatCannotBeTrustedEndsTheSetUp) {
  // The link is planted where the recording expects its folder. Creating the folder then reports
  // that it exists, and opening it without following links fails, so the set-up ends with one
  // alert.
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", root_ / "tmp");
  Start();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !manager_->isWorking(); }, 5000));
  EXPECT_EQ(alerts_.size(), 1u);
  EXPECT_TRUE(manager_->recordWindowControllerArray().empty());
}

}  // namespace
