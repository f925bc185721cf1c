// A movie player that shows only the movie's first frame, fitted into its
// view, and knows the movie's length (FFmpeg). It stands in for the media
// preview player. Main thread.
#pragma once

#include <QLabel>

#include "QVMoviePlayer.h"

class QVMovieStill final : public QLabel, public QVMoviePlayer {
 public:
  explicit QVMovieStill(QWidget* parent = nullptr);

  QWidget* view() override { return this; }
  void openFile(const QString& path, int kind) override;
  void pause() override {}
  double duration() const override { return duration_; }

  // The length in seconds of a media file; 0 when unknown.
  static double durationOfMovie(const QString& path);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showStill();

  QImage still_;
  double duration_ = 0;
};
