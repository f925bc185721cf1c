// test-label: gui
// test-timeout: 180
// The movie preview: its rules (time label, picture placement, the play
// button at the end), the bar's fading, saving through a temporary file, and
// Qt Multimedia on movies that ffmpeg makes: duration, the end, play again
// from 0, seeking, an unplayable file, and sound without pictures (opened
// only here, without a sound device; QVMediaPlayerSound_test plays it into
// a sound server), the bar's pictures and the slider's look.
#include "app/record/QVMediaPlayerView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/record/QVMediaPlayerSlider.h"
#include "app/record/QVMediaPlayerToobarView.h"
#include "app/record/QVRecordImages.h"
#include "testing/OutsideTool.h"
#include "testing/QtWaitFor.h"

namespace {

namespace fs = std::filesystem;

void EnsureApplication() {
  if (QApplication::instance()) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_MEDIA_BACKEND", "ffmpeg", 1);
  static int argc = 1;
  static char name[] = "QVMediaPlayerView_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

double BarOpacity(QVMediaPlayerView& view) {
  return static_cast<QGraphicsOpacityEffect*>(view.toolbarView()->graphicsEffect())->opacity();
}

TEST(MediaPlayerRules, TimeLabelPlacementAndTheEnd) {
  EXPECT_EQ(QVMediaPlayerView::timeLabel(std::nullopt), "--:--");
  EXPECT_EQ(QVMediaPlayerView::timeLabel(65), "01:05");
  EXPECT_EQ(QVMediaPlayerView::timeLabel(0.9), "00:00");
  EXPECT_EQ(QVMediaPlayerView::timeLabel(3600 + 5), "60:05");

  struct Case {
    uint32_t mode;
    std::optional<QRectF> rect;
  };
  const Case cases[] = {{QVMediaPlayerView::kAspectFit, QRectF(0, 100, 400, 200)},
                        {QVMediaPlayerView::kAspectFill, QRectF(-200, 0, 800, 400)},
                        {QVMediaPlayerView::kStretch, QRectF(0, 0, 400, 400)},
                        {7, std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(QVMediaPlayerView::pictureRect(c.mode, QSizeF(200, 100), QRectF(0, 0, 400, 400)), c.rect) << c.mode;
  }
  EXPECT_TRUE(QVMediaPlayerView::playPressedStarts(0.0));
  EXPECT_FALSE(QVMediaPlayerView::playPressedStarts(1.0));
  EXPECT_TRUE(QVMediaPlayerView::playRestartsFromZero(3.0, 3.0));
  EXPECT_FALSE(QVMediaPlayerView::playRestartsFromZero(1.0, 3.0));
}

// Whether the pixel of the picture is opaque white, or clear.
bool White(const QImage& image, int x, int y) { return image.pixelColor(x, y) == QColor(Qt::white); }
bool Clear(const QImage& image, int x, int y) { return image.pixelColor(x, y).alpha() == 0; }

TEST(MediaPlayerPictures, PlayPauseRewindAndFastForwardShapes) {
  EnsureApplication();
  struct Point {
    int x, y;
    bool white;
  };
  struct Case {
    const char* name;
    QImage image;
    std::vector<Point> points;
  };
  const QSize size(20, 20);
  const Case cases[] = {
      // A triangle pointing right from the left edge.
      {"play", QVMediaPlayerToobarView::playImageWithSize(size), {{1, 10, true}, {15, 10, true}, {17, 2, false}}},
      // Two bars with a 4-point gap, the second one up to the right edge.
      {"pause",
       QVMediaPlayerToobarView::pauseImageWithSize(size),
       {{1, 1, true}, {7, 18, true}, {10, 10, false}, {13, 10, true}, {19, 19, true}}},
      // Two triangles pointing left, tips at the left edge and the middle.
      {"rewind",
       QVMediaPlayerToobarView::rewindImageWithSize(size),
       {{2, 10, true}, {12, 10, true}, {18, 10, true}, {2, 2, false}, {12, 3, false}}},
      // The same, pointing right.
      {"fast forward",
       QVMediaPlayerToobarView::fastForwardImageWithSize(size),
       {{2, 10, true}, {8, 10, true}, {17, 10, true}, {17, 2, false}, {8, 3, false}}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.image.size(), size) << c.name;
    for (const Point& p : c.points) {
      EXPECT_TRUE(p.white ? White(c.image, p.x, p.y) : Clear(c.image, p.x, p.y)) << c.name << " " << p.x << "," << p.y;
    }
  }
}

TEST(MediaPlayerPictures, TheNamedPicturesOfTheBars) {
  EnsureApplication();
  struct Case {
    const char* name;
    QSize size;
    QPoint probe;
    QColor colour;
  };
  const Case cases[] = {{"pause", QSize(18, 18), QPoint(2, 9), Qt::white},
                        {"restart", QSize(18, 18), QPoint(9, 9), QColor(226, 54, 38)},
                        {"stop", QSize(18, 18), QPoint(9, 9), Qt::white},
                        {"record_control_bar", QSize(170, 36), QPoint(85, 18), QColor(48, 48, 48)},
                        {"black_bar", QSize(170, 36), QPoint(85, 18), Qt::black},
                        {"media_download.png", QSize(25, 25), QPoint(12, 8), Qt::white}};
  for (const Case& c : cases) {
    const QImage image = QVRecordImages::imageNamed(c.name);
    EXPECT_EQ(QVRecordImages::nameOf(image), c.name);
    EXPECT_EQ(image.size(), c.size) << c.name;
    EXPECT_EQ(image.pixelColor(c.probe), c.colour) << c.name;
  }
  EXPECT_EQ(QVRecordImages::imageNamed("black_bar").pixelColor(85, 0), QColor(90, 90, 90)) << "its grey edge";
  EXPECT_TRUE(QVRecordImages::imageNamed("record").isNull());
}

TEST(MediaPlayerPictures, TheSlidersGrooveAndKnob) {
  EnsureApplication();
  const QSizeF size(235, 20);
  EXPECT_EQ(QVMediaPlayerSlider::barRect(size), QRectF(2, 6, 231, 11));
  struct Case {
    double fraction;
    QRectF knob;
  };
  const Case cases[] = {{0, QRectF(6, 7.5, 8, 8)}, {0.5, QRectF(113.5, 7.5, 8, 8)}, {1, QRectF(221, 7.5, 8, 8)},
                        {2, QRectF(221, 7.5, 8, 8)}};
  for (const Case& c : cases) EXPECT_EQ(QVMediaPlayerSlider::knobRect(size, c.fraction), c.knob) << c.fraction;
  // The knob sits on the groove's middle line.
  EXPECT_DOUBLE_EQ(QVMediaPlayerSlider::knobRect(size, 0).center().y(), QVMediaPlayerSlider::barRect(size).center().y());

  // Painted over black: a dark groove, a light knob at the value.
  QWidget parent;
  QVMediaPlayerSlider slider(&parent);
  slider.setGeometry(0, 0, 235, 20);
  slider.setRange(0, 1000);
  slider.setValue(500);
  QImage picture(235, 20, QImage::Format_ARGB32);
  picture.fill(Qt::black);
  slider.render(&picture);
  EXPECT_LT(qGray(picture.pixel(40, 11)), 20);
  EXPECT_GT(qGray(picture.pixel(117, 11)), 90);
  EXPECT_LT(qGray(picture.pixel(10, 11)), 20) << "no knob at the start";
}

class MediaPlayerFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("media-player-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // A movie of ffmpeg's test pattern and tone, or the tone alone.
  QString Make(const std::string& name, bool video) {
    const std::string path = (root_ / name).string();
    const std::string inputs = video ? "-f lavfi -i testsrc=size=160x120:rate=4:duration=2 " : "";
    const std::string codecs = video ? "-c:v libx264 -pix_fmt yuv420p " : "";
    qvtest::RunTool("ffmpeg -v error -y " + inputs + "-f lavfi -i sine=frequency=440:duration=2 " + codecs +
                    "-c:a aac -ar 8000 " + qvtest::ShellQuote(path));
    return QString::fromStdString(path);
  }
  // Shows the view and opens the test pattern's movie in it, without sound
  // (no sound device here: the pictures set the pace); whether it became
  // playable.
  bool OpenMovie(QVMediaPlayerView& view) {
    view.player().setAudioOutput(nullptr);
    view.show();
    view.openFile(QUrl::fromLocalFile(Make("movie.mov", true)), 1);
    return qvtest::QtWaitFor([&] { return view.isPlayable(); }, 10000);
  }
  fs::path root_;
};

TEST_F(MediaPlayerFiles, TheBarFadesOutUnlessThePointerRestsOnIt) {
  QVMediaPlayerView view(QRect(0, 0, 480, 320));
  view.show();
  view.fadeInControllerView();
  EXPECT_EQ(BarOpacity(view), 1.0);
  EXPECT_TRUE(
      qvtest::QtWaitFor([&] { return BarOpacity(view) == 0.0; }, QVMediaPlayerView::kFadeOutDelayMs + 5000));
  // Resting on the bar keeps it.
  QMouseEvent onBar(QEvent::MouseMove, QPointF(view.toolbarView()->geometry().center()),
                    QPointF(view.mapToGlobal(view.toolbarView()->geometry().center())), Qt::NoButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&view, &onBar);
  // The bar stays: a stated wait of the fade's delay and 300 ms more.
  QTest::qWait(QVMediaPlayerView::kFadeOutDelayMs + 300);
  EXPECT_EQ(BarOpacity(view), 1.0);
}

TEST_F(MediaPlayerFiles, SavingCopiesByteForByteAndTellsOfAFailure) {
  const QString movie = Make("movie.mov", true);
  QVMediaPlayerView view(QRect(0, 0, 480, 320));
  view.openFile(QUrl::fromLocalFile(movie), 1);
  QString offered;
  QString target = QString::fromStdString((root_ / "saved.mov").string());
  view.setSavePanel([&](const QString& name, const QString& suffix) {
    offered = name + "|" + suffix;
    return target;
  });
  std::vector<QString> alerts;
  view.setAlert([&](const QString& message) { alerts.push_back(message); });
  view.downloadMediaButtonClicked();
  EXPECT_EQ(offered, "movie.mov|mov");
  QFile a(movie), b(target);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  EXPECT_EQ(a.readAll(), b.readAll());
  EXPECT_TRUE(alerts.empty());

  target = QString::fromStdString((root_ / "missing" / "saved.mov").string());
  view.downloadMediaButtonClicked();
  EXPECT_EQ(alerts.size(), 1u);
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

// Opened, a movie shows its first picture (ffmpeg's test pattern, bright
// for the most part) without being played.
TEST_F(MediaPlayerFiles, AMovieShowsItsFirstPictureBeforePlay) {
  QVMediaPlayerView view(QRect(0, 0, 480, 320));
  ASSERT_TRUE(OpenMovie(view));
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return view.hasPicture(); }, 5000))
      << "the view stays black until Play";
  EXPECT_NE(view.player().playbackState(), QMediaPlayer::PlayingState);
  EXPECT_LT(view.currentTime(), 0.5);
  const QImage shown = view.grab().toImage();
  const std::optional<QRectF> picture =
      QVMediaPlayerView::pictureRect(0, QSizeF(160, 120), QRectF(view.rect()));
  ASSERT_TRUE(picture);
  int lit = 0, all = 0;
  for (int y = static_cast<int>(picture->top()) + 2; y < picture->bottom() - 2; y += 4) {
    for (int x = static_cast<int>(picture->left()) + 2; x < picture->right() - 2; x += 4, ++all) {
      if (qGray(shown.pixel(x, y)) > 40) ++lit;
    }
  }
  EXPECT_GT(lit, all / 2) << "the picture's place is black";
}

TEST_F(MediaPlayerFiles, PlaysToTheEndAndAgainFromZero) {
  QVMediaPlayerView view(QRect(0, 0, 480, 320));
  ASSERT_TRUE(OpenMovie(view));
  EXPECT_NEAR(view.duration(), 2.0, 0.3);
  EXPECT_EQ(view.toolbarView()->timeLabel()->text(), "00:02") << "before Play the movie's length shows";
  view.timeSliderChanged(1.5);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return view.currentTime() >= 1.4; }, 5000)) << "the slider seeks";
  EXPECT_EQ(view.toolbarView()->timeLabel()->text(), "00:01") << "moved on, the time shows";
  view.playPauseClicked();
  ASSERT_TRUE(
      qvtest::QtWaitFor([&] { return view.player().mediaStatus() == QMediaPlayer::EndOfMedia; }, 10000));
  EXPECT_EQ(BarOpacity(view), 1.0) << "the bar shows at the end";
  EXPECT_TRUE(view.hasPicture());
  view.playPauseClicked();
  ASSERT_TRUE(
      qvtest::QtWaitFor([&] { return view.player().playbackState() == QMediaPlayer::PlayingState; }, 5000));
  EXPECT_LT(view.currentTime(), 1.0) << "play at the end starts from 0";
  view.pause();
}

TEST_F(MediaPlayerFiles, AnUnplayableFileAndSoundWithoutPictures) {
  const std::string garbage = (root_ / "broken.mov").string();
  std::ofstream(garbage) << std::string(4096, 'x');
  QVMediaPlayerView broken(QRect(0, 0, 480, 320));
  broken.openFile(QUrl::fromLocalFile(QString::fromStdString(garbage)), 1);
  // Until the backend has given its verdict on the file: isPlayable() is
  // false before that as well.
  ASSERT_TRUE(qvtest::QtWaitFor(
      [&] {
        const QMediaPlayer::MediaStatus status = broken.player().mediaStatus();
        return status == QMediaPlayer::InvalidMedia || status == QMediaPlayer::LoadedMedia;
      },
      10000))
      << "the file is still loading";
  EXPECT_FALSE(broken.isPlayable());
  EXPECT_EQ(broken.duration(), 0.0);

  QVMediaPlayerView sound(QRect(0, 0, 480, 320));
  sound.player().setAudioOutput(nullptr);
  sound.openFile(QUrl::fromLocalFile(Make("sound.m4a", false)), 1);
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return sound.isPlayable(); }, 10000));
  EXPECT_NEAR(sound.duration(), 2.0, 0.3);
  // Without a sound device here nothing sets the pace of sound alone: the
  // movie is not played, only opened.
  EXPECT_FALSE(sound.hasPicture());
}

}  // namespace
