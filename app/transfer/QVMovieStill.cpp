/*
 * Reads a movie's first frame and length when it is opened, and keeps the frame as read, so that
 * each resize scales from it and not from an already scaled copy.
 */
#include "QVMovieStill.h"

#include <QPixmap>

#include "ThumbsUtilities.h"

extern "C" {
#include <libavformat/avformat.h>
}

QVMovieStill::QVMovieStill(QWidget* parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
  setStyleSheet(QStringLiteral("background: black;"));
  // A label otherwise takes its pixmap's size as its minimum, and the view could not shrink again.
  setMinimumSize(1, 1);
}

double QVMovieStill::durationOfMovie(const QString& path) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.toUtf8().constData(), nullptr, nullptr) < 0) return 0;
  double seconds = 0;
  // FFmpeg counts the duration in units of 1/AV_TIME_BASE second: 2500000 gives 2.5. An unknown
  // duration is negative and leaves 0.
  if (avformat_find_stream_info(input, nullptr) >= 0 && input->duration > 0)
    seconds = static_cast<double>(input->duration) / AV_TIME_BASE;
  avformat_close_input(&input);
  return seconds;
}

void QVMovieStill::openFile(const QString& path, int) {
  still_ = ThumbsUtilities::firstFrameOfMovie(path);
  duration_ = durationOfMovie(path);
  showStill();
}

void QVMovieStill::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  showStill();
}

void QVMovieStill::showStill() {
  if (still_.isNull()) return setPixmap(QPixmap());
  setPixmap(QPixmap::fromImage(still_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}
