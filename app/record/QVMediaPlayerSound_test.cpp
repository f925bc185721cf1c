// test-label: peer
// test-timeout: 120
// Sound without pictures through a real sound server: the test starts
// PulseAudio with a null sink as the default sink before the application,
// the player plays a 2-second tone that ffmpeg made to its end with no
// picture, and what reached the sink (its monitor recorded by parec) is
// loud, as ffmpeg's volume detection measures it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "app/record/QVMediaPlayerView.h"
#include "testing/OutsideTool.h"
#include "testing/PulseAudioServer.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"

namespace {

using qvtest::RunTool;
using qvtest::ShellQuote;

// The server and the application for the whole program: Qt looks for its
// sound devices once, when it first needs them.
class SoundServer {
 public:
  static SoundServer& Get() {
    static SoundServer* const shared = new SoundServer;
    started_ = true;
    return *shared;
  }
  static bool started() { return started_; }
  bool ready() const { return ready_; }
  const std::string& folder() const { return server_.folder(); }

 private:
  SoundServer() {
    if (!server_.Start("player", qvtest::PulseAudioServer::Default::kSink)) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_MEDIA_BACKEND", "ffmpeg", 1);
    static int argc = 1;
    static char name[] = "QVMediaPlayerSound_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ready_ = true;
  }

  static inline bool started_ = false;
  qvtest::PulseAudioServer server_;
  bool ready_ = false;
};

// Once this file's test ran, the program ends before its static objects are
// destroyed: tearing down Qt's sound layer at exit races with its sound thread
// (the sound library then asserts and aborts, with the test passed). The
// server ends with the program.
class EndBeforeSoundTeardown : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!SoundServer::started()) return;
    qvtest::RemoveTempDirsOfPassedTests();
    std::fflush(nullptr);
    std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
  }
};
const auto* const kEnd = ::testing::AddGlobalTestEnvironment(new EndBeforeSoundTeardown);

TEST(MediaPlayerSoundServer, SoundAlonePlaysToTheEndIntoTheSink) {
  SoundServer& sound = SoundServer::Get();
  ASSERT_TRUE(sound.ready()) << "no sound server";
  const std::string tone = sound.folder() + "/tone.m4a";
  RunTool("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=2 -c:a aac -ar 8000 " + ShellQuote(tone));
  const std::string heard = sound.folder() + "/heard.raw";
  qvtest::QvPeerProcess monitor;
  ASSERT_TRUE(monitor.Start({"parec", "-d", "player.monitor", "--raw", "--rate=8000", "--channels=1",
                             "--format=s16le", heard}));

  QVMediaPlayerView view(QRect(0, 0, 480, 320));
  view.show();
  view.openFile(QUrl::fromLocalFile(QString::fromStdString(tone)), 1);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return view.isPlayable(); }, 10000));
  EXPECT_NEAR(view.duration(), 2.0, 0.3);
  QElapsedTimer played;
  played.start();
  view.playPauseClicked();
  ASSERT_TRUE(
      qvtest::QtWaitFor([&] { return view.player().mediaStatus() == QMediaPlayer::EndOfMedia; }, 10000));
  EXPECT_GT(played.elapsed(), 1500) << "the sound sets the pace";
  EXPECT_FALSE(view.hasPicture());
  EXPECT_EQ(static_cast<QGraphicsOpacityEffect*>(view.toolbarView()->graphicsEffect())->opacity(), 1.0)
      << "the bar shows at the end";
  QTest::qWait(300);
  monitor.Stop();

  const std::string volume =
      RunTool("ffmpeg -hide_banner -f s16le -ar 8000 -ac 1 -i " + ShellQuote(heard) + " -af volumedetect -f null - 2>&1")
          .output;
  std::smatch found;
  ASSERT_TRUE(std::regex_search(volume, found, std::regex("mean_volume: (-?[0-9.]+) dB"))) << volume;
  EXPECT_GT(std::stod(found[1]), -30.0) << "the tone reached the sink";
}

}  // namespace
