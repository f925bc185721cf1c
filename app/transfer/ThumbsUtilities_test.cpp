// The upload thumbnails: fitting sizes into a box, the PNG of a screenshot,
// JPEG thumbnails on white, a clip's first frame turned upright as the
// ffmpeg program turns it, and decoded frames of every width converted
// without writing past the image.
#include "app/transfer/ThumbsUtilities.h"

#include <sys/wait.h>

#include <QImage>
#include <QImageReader>
#include <cstring>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "app/transfer/FfmpegHeaders.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"

namespace {

namespace fs = std::filesystem;

TEST(ThumbsFitting, SizesInABox) {
  const struct {
    QSizeF size, box, fitted;
  } cases[] = {
      {{1600, 900}, {320, 280}, {320, 180}},
      {{900, 1600}, {320, 280}, {157, 280}},   // 157.5 truncated
      {{300, 200}, {320, 280}, {300, 200}},    // never enlarged
      {{320, 280}, {320, 280}, {320, 280}},    // exactly the box
      {{0, 5000}, {320, 280}, {0, 5000}},      // a zero side comes back
      {{5000, 0}, {320, 280}, {5000, 0}},
      {{4000, 3000}, {1024, 1024}, {1024, 768}},
      {{1000, 3001}, {1024, 1024}, {341, 1024}},  // 341.2
  };
  for (const auto& c : cases)
    EXPECT_EQ(ThumbsUtilities::getScaledPageDimension(c.size, c.box), c.fitted) << c.size.width() << "x" << c.size.height();
}

class ThumbsFiles : public ::testing::Test {
 protected:
  QString path(const char* name) const { return QString::fromStdString(folder + "/" + name); }
  std::string folder = qvtest::MakeTempDir("thumbs");
};

TEST_F(ThumbsFiles, ScreenshotAsPngAndThumbnailAsJpegOnWhite) {
  QImage shot(1600, 900, QImage::Format_ARGB32);
  shot.fill(Qt::transparent);
  QSizeF size, thumbnailSize;
  ASSERT_TRUE(ThumbsUtilities::createImageFile(shot, path("a.png"), &size));
  EXPECT_EQ(size, QSizeF(1600, 900));
  ASSERT_TRUE(ThumbsUtilities::createScaledImageFile(shot, path("a.jpg"), ThumbsUtilities::kThumbnailBox,
                                                     &thumbnailSize, ThumbsUtilities::kThumbnailCompression));
  EXPECT_EQ(thumbnailSize, QSizeF(320, 180));
  QImageReader png(path("a.png"));
  EXPECT_EQ(png.format(), "png");
  EXPECT_EQ(png.read().size(), QSize(1600, 900));
  QImageReader jpeg(path("a.jpg"));
  EXPECT_EQ(jpeg.format(), "jpeg");
  const QImage thumbnail = jpeg.read();
  EXPECT_EQ(thumbnail.size(), QSize(320, 180));
  // A transparent screenshot is drawn on white.
  EXPECT_GT(qGray(thumbnail.pixel(160, 90)), 245);
  // Nothing is left beside the files (they were renamed into place).
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST_F(ThumbsFiles, AnUnwritablePlaceOrNoImageIsReported) {
  QImage shot(10, 10, QImage::Format_RGB32);
  EXPECT_FALSE(ThumbsUtilities::createImageFile(shot, path("missing/a.png"), nullptr));
  EXPECT_FALSE(ThumbsUtilities::createScaledImageFile(QImage(), path("b.jpg"), {320, 280}, nullptr, 0.5));
  EXPECT_FALSE(ThumbsUtilities::saveImage(path("c.jpg"), QImage()));
  EXPECT_FALSE(fs::exists(path("b.jpg").toStdString()));
}

// A clip recorded turned: the first frame comes out as ffmpeg itself shows it.
TEST_F(ThumbsFiles, ClipFramesComeOutUprightAsFfmpegShowsThem) {
  const std::string plain = folder + "/plain.mp4";
  const std::string turned = folder + "/turned.mp4";
  const std::string reference = folder + "/reference.png";
  ASSERT_EQ(qvtest::RunTool("ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=red:s=1600x450:d=1 -f lavfi "
                            "-i color=c=blue:s=1600x450:d=1 -filter_complex vstack -pix_fmt yuv420p " +
                            plain + " && ffmpeg -hide_banner -loglevel error -y -i " + plain +
                            " -c copy -metadata:s:v:0 rotate=90 " + turned + " && ffmpeg -hide_banner -loglevel error -y -i " +
                            turned + " -frames:v 1 " + reference)
                .status,
            0);
  const QImage upright(QString::fromStdString(reference));
  ASSERT_EQ(upright.size(), QSize(900, 1600));
  QSizeF posterSize;
  ASSERT_TRUE(ThumbsUtilities::createImageForVedio(QString::fromStdString(turned), path("turned.png"),
                                                   path("turned.jpg"), &posterSize));
  EXPECT_EQ(posterSize, QSizeF(576, 1024));
  QImageReader poster(path("turned.png"));
  EXPECT_EQ(poster.format(), "jpeg");  // JPEG data whatever the name says
  const QImage posterImage = poster.read();
  ASSERT_EQ(posterImage.size(), QSize(576, 1024));
  const QImage thumbnail(path("turned.jpg"));
  EXPECT_EQ(thumbnail.size(), QSize(157, 280));
  // Each half of the reference has its colour where the poster has it.
  for (const QPointF at : {QPointF(0.2, 0.5), QPointF(0.8, 0.5)}) {
    const QColor expected = upright.pixelColor(at.x() * upright.width(), at.y() * upright.height());
    const QColor got = posterImage.pixelColor(at.x() * posterImage.width(), at.y() * posterImage.height());
    EXPECT_NEAR(got.red(), expected.red(), 40) << at.x();
    EXPECT_NEAR(got.blue(), expected.blue(), 40) << at.x();
  }
}

// The length at Save comes from the container, as ffprobe reads it.
TEST_F(ThumbsFiles, MovieLengthAsFfprobeReadsIt) {
  const std::string movie = folder + "/clip.mov";
  ASSERT_EQ(qvtest::RunTool("ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=green:s=320x240:d=2.5 "
                            "-pix_fmt yuv420p " + movie).status,
            0);
  const auto probed = qvtest::RunTool("ffprobe -v error -show_entries format=duration -of csv=p=0 " + movie);
  ASSERT_EQ(probed.status, 0);
  const double expected = std::stod(probed.output);
  EXPECT_NEAR(ThumbsUtilities::durationOfMovie(QString::fromStdString(movie)), expected, 0.001);
  EXPECT_EQ(static_cast<uint64_t>(ThumbsUtilities::durationOfMovie(QString::fromStdString(movie))), 2u);
  EXPECT_EQ(ThumbsUtilities::durationOfMovie(path("missing.mov")), 0);
}

// A song's cover comes out as TIFF that ffmpeg reads back with its size and
// colours; a song without one writes nothing and leaves the size alone.
TEST_F(ThumbsFiles, AudioArtworkAsTiffAndThumbnail) {
  const std::string cover = folder + "/cover.png";
  const std::string song = folder + "/song.mp3";
  const std::string plain = folder + "/plain.wav";
  ASSERT_EQ(qvtest::RunTool("ffmpeg -hide_banner -loglevel error -y -f lavfi -i color=c=red:s=300x200 -f lavfi "
                            "-i color=c=blue:s=300x200 -filter_complex hstack -frames:v 1 " + cover +
                            " && ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=d=1 -i " + cover +
                            " -map 0 -map 1 -c:a libmp3lame -c:v png -disposition:v attached_pic "
                            "-metadata title=Tune " + song +
                            " && ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=d=1 " + plain)
                .status,
            0);
  QSizeF size;
  ASSERT_TRUE(ThumbsUtilities::createImageForAudio(QString::fromStdString(song), path("art.tiff"), path("art.jpg"), &size));
  EXPECT_EQ(size, QSizeF(600, 200));
  const auto probed = qvtest::RunTool("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                                      path("art.tiff").toStdString());
  EXPECT_EQ(probed.output, "tiff,600,200\n");
  ASSERT_EQ(qvtest::RunTool("ffmpeg -hide_banner -loglevel error -y -i " + path("art.tiff").toStdString() + " " +
                            path("back.png").toStdString()).status,
            0);
  const QImage back(path("back.png"));
  const QImage original(QString::fromStdString(cover));
  for (const QPoint at : {QPoint(100, 100), QPoint(500, 100)})  // TIFF is lossless
    EXPECT_EQ(back.pixelColor(at), original.pixelColor(at)) << at.x();
  EXPECT_EQ(QImage(path("art.jpg")).size(), QSize(320, 106));

  QSizeF untouched(7, 7);
  EXPECT_FALSE(ThumbsUtilities::createImageForAudio(QString::fromStdString(plain), path("none.tiff"), path("none.jpg"),
                                                    &untouched));
  EXPECT_EQ(untouched, QSizeF(7, 7));
  EXPECT_FALSE(fs::exists(path("none.tiff").toStdString()));
  EXPECT_FALSE(fs::exists(path("none.jpg").toStdString()));
}

TEST_F(ThumbsFiles, NotAMovieWritesNothing) {
  const std::string text = folder + "/notes.mov";
  qvtest::RunTool("printf 'not a movie' > " + text);
  QSizeF size(7, 7);
  EXPECT_FALSE(ThumbsUtilities::createImageForVedio(QString::fromStdString(text), path("n.png"), path("n.jpg"), &size));
  EXPECT_EQ(size, QSizeF(7, 7));
  EXPECT_FALSE(fs::exists(path("n.png").toStdString()));
}

// Frames as the decoder hands them (YUV 4:2:0, FFmpeg's own padded planes)
// in a solid colour, of the widths a recorded region may have: 300 to 427
// pixels cover every remainder of the scaler's blocks. Each comes out whole
// in that colour, to its last column and row. Run in a child whose heap is
// checked (below): glibc's checking malloc keeps a canary byte right past
// each block it hands out, the image's last row included, and stops the
// process when a free finds it overwritten.
TEST(ThumbsFrames, DISABLED_EveryWidthConvertsWhole) {
  struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  };
  // The check is on: the parent asked for it.
  ASSERT_NE(qvtest::ReadFile("/proc/self/maps").find("libc_malloc_debug"), std::string::npos);
  for (const int height : {330, 241}) {
    for (int width = 300; width <= 427; ++width) {
      std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
      frame->format = AV_PIX_FMT_YUV420P;
      frame->width = width;
      frame->height = height;
      ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
      // Red in the limited range of BT.601.
      const uint8_t values[3] = {81, 90, 240};
      for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        std::memset(frame->data[plane], values[plane], static_cast<size_t>(frame->linesize[plane]) * rows);
      }
      const QImage image = ThumbsUtilities::imageOfFrame(*frame);
      ASSERT_EQ(image.size(), QSize(width, height));
      for (const QPoint at : {QPoint(0, 0), QPoint(width - 1, 0), QPoint(width - 1, height - 1)}) {
        const QColor colour = image.pixelColor(at);
        EXPECT_GT(colour.red(), 235) << width << "x" << height << " at " << at.x() << "," << at.y();
        EXPECT_LT(colour.green() + colour.blue(), 30) << width << "x" << height;
      }
    }
  }
}

TEST(ThumbsFrames, EveryWidthConvertsWithinTheImageUnderAHeapCheck) {
  // MALLOC_CHECK_ is read by glibc's malloc debugging library, preloaded.
  const qvtest::ChildResult child = qvtest::RunChildTest(
      "ThumbsFrames.DISABLED_EveryWidthConvertsWhole",
      {{"LD_PRELOAD", "libc_malloc_debug.so.0"}, {"MALLOC_CHECK_", "3"}});
  ASSERT_TRUE(WIFEXITED(child.status)) << "the child ended by signal " << WTERMSIG(child.status)
                                       << " (a write past the image)";
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
}

}  // namespace
