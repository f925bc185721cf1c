// test-label: gui
// The upload file window's player on a real movie (made by ffmpeg): its
// length before the player has loaded the movie (read from the file) and
// after (the player's own), both as ffprobe reads it, and windows with a
// loaded movie closed and deleted one after another.
#include "app/record/QVMediaPreviewPlayer.h"

#include <QApplication>
#include <QAudioOutput>
#include <QTest>

#include <gtest/gtest.h>

#include "app/transfer/QVUploadFileWindowController.h"
#include "app/transfer/ThumbsUtilities.h"
#include "model/binder/QVBinder.h"
#include "testing/OutsideTool.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"

namespace {

class NoPicker final : public QVBinderPicker {
 public:
  QWidget* view() override { return &widget; }
  std::vector<std::shared_ptr<QVBinder>> selectedBinder() override { return {}; }
  void deselectAll() override {}
  void createNewTopic() override {}
  QWidget widget;
};

class PreviewPlayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { qvtest::EnsureOffscreenApplication("QVMediaPreviewPlayer_test"); }

  PreviewPlayer() {
    const auto made = qvtest::RunTool("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=s=320x240:d=3.5 "
                                      "-pix_fmt yuv420p " + movie);
    EXPECT_EQ(made.status, 0);
    const auto probed = qvtest::RunTool("ffprobe -v error -show_entries format=duration -of csv=p=0 " + movie);
    seconds = std::stod(probed.output);
  }
  std::string folder = qvtest::MakeTempDir("preview-player");
  std::string movie = folder + "/clip.mov";
  double seconds = 0;
};

TEST_F(PreviewPlayer, LengthFromTheFileUntilThePlayerKnowsIt) {
  QWidget parent;
  QVMediaPreviewPlayer player(&parent, ThumbsUtilities::durationOfMovie);
  player.playerView().player().setAudioOutput(nullptr);
  EXPECT_EQ(player.duration(), 0);  // nothing open
  EXPECT_EQ(player.view()->parentWidget(), &parent);
  player.openFile(QString::fromStdString(movie), QVMoviePlayer::kMovieKind);
  EXPECT_NEAR(player.duration(), seconds, 0.001);  // not loaded yet: the file's
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return player.playerView().isPlayable(); }, 10000));
  EXPECT_NEAR(player.duration(), seconds, 0.05);
}

// Deleting a paused player with its movie loaded used to corrupt the heap
// about every other time.
TEST_F(PreviewPlayer, ClipWindowsWithALoadedMovieCloseAndGo) {
  for (int round = 0; round < 4; ++round) {
    QVUploadFileWindowController::Services services;
    services.makePicker = [] { return std::make_unique<NoPicker>(); };
    QVMediaPreviewPlayer* made = nullptr;
    services.makePlayer = [&made](QWidget* parent) {
      auto player = std::make_unique<QVMediaPreviewPlayer>(parent, ThumbsUtilities::durationOfMovie);
      player->playerView().player().setAudioOutput(nullptr);
      made = player.get();
      return player;
    };
    auto window = QVUploadFileWindowController::initWithVideo(movie, false, services);
    window->show();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return made->playerView().isPlayable(); }, 10000)) << round;
    window->close();
    QTest::qWait(800);
    window.reset();
  }
}

}  // namespace
