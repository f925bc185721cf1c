// The player's bar: play/pause, the time slider (seconds), the current time
// and the save button, on a rounded dark grey. Reports go to the player view.
// Main thread.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

class QVMediaPlayerView;

class QVMediaPlayerToobarView final : public QWidget {
 public:
  QVMediaPlayerToobarView(const QRect& frame, QVMediaPlayerView* delagate);

  // White pictures of the size (the rewind and fast-forward ones are offered
  // but not placed on the bar).
  static QImage playImageWithSize(const QSize& size);
  static QImage pauseImageWithSize(const QSize& size);
  static QImage rewindImageWithSize(const QSize& size);
  static QImage fastForwardImageWithSize(const QSize& size);

  // Playing shows the pause picture and "Pause".
  void setPlaying(bool playing);
  bool isPlaying() const { return playing_; }
  QPushButton* playPauseButton() const { return playPauseButton_; }
  QSlider* timeSlider() const { return timeSlider_; }
  QLabel* timeLabel() const { return timeLabel_; }
  QPushButton* downloadMediaButton() const { return downloadMediaButton_; }
  // The slider in seconds (held in milliseconds).
  void setMaximum(double seconds);
  void setValue(double seconds);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVMediaPlayerView* delagate_;
  QPushButton* playPauseButton_;
  QSlider* timeSlider_;
  QLabel* timeLabel_;
  QPushButton* downloadMediaButton_;
  bool playing_ = false;
};
