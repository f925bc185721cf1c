// A movie preview: a black view that plays a media file with a floating bar
// (play/pause, time slider, current time, save), showing a movie's first
// picture as soon as it is loaded. The bar fades in while the
// pointer moves over the view and out 1.6 s after it stops, unless the
// pointer rests on the bar. The rules (time label, picture placement, the
// play button, the fade) are static functions; the widget applies them.
// Main thread.
#pragma once

#include <QImage>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/record/QVMediaPlayerToobarView.h"

class QVideoSink;

class QVMediaPlayerView final : public QWidget {
 public:
  enum ScalingMode : uint32_t { kAspectFit = 0, kAspectFill = 1, kStretch = 2 };
  static constexpr int kFadeOutDelayMs = 1600;

  explicit QVMediaPlayerView(const QRect& frame, QWidget* parent = nullptr);
  ~QVMediaPlayerView() override;

  // ---- rules ----
  // "mm:ss" of a valid time, else "--:--".
  static QString timeLabel(std::optional<double> seconds);
  // Where a picture of that size is drawn in the view; the mode keeps the
  // last placement for values it does not know.
  static std::optional<QRectF> pictureRect(uint32_t mode, const QSizeF& picture, const QRectF& view);
  // The play button: true to play (from 0 when at the end), false to pause.
  static bool playPressedStarts(double rate) { return rate != 1.0; }
  static bool playRestartsFromZero(double current, double duration) { return current >= duration; }
  // Copies the movie through a temporary file beside the target; false with
  // the reason when it fails (the target is then untouched).
  static bool copyMovie(const QString& from, const QString& to, QString& error);

  // Returns false at once: the file is loaded asynchronously; the type is
  // not used.
  bool openFile(const QUrl& url, uint32_t type);
  void play();
  void pause();
  double currentTime() const;
  void setCurrentTime(double seconds);
  // 0 until the item is ready to play.
  double duration() const;
  bool isPlayable() const { return playable_; }
  uint32_t scalingMode() const { return scalingMode_; }
  void setScalingMode(uint32_t mode);
  const QUrl& contentURL() const { return contentURL_; }
  QMediaPlayer& player() { return *player_; }
  QVMediaPlayerToobarView* toolbarView() const { return toolbarView_; }
  bool hasPicture() const { return !frame_.isNull(); }
  // The save panel (by default a file dialog): the chosen path, or empty.
  void setSavePanel(std::function<QString(const QString& name, const QString& suffix)> panel) {
    savePanel_ = std::move(panel);
  }
  // Failures the user is told of (by default an alert).
  void setAlert(std::function<void(const QString&)> alert) { alert_ = std::move(alert); }

  void playPauseClicked();
  void timeSliderChanged(double seconds);
  void downloadMediaButtonClicked();
  void fadeInControllerView();
  void fadeOutContorllerViewDelayed();
  void fadeOutControllerView();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void mediaStatusChanged(QMediaPlayer::MediaStatus status);
  void setBarOpacity(double opacity);
  void updateTimeLabel();

  QMediaPlayer* player_;
  QVideoSink* sink_;
  QPointer<QVMediaPlayerToobarView> toolbarView_;
  QUrl contentURL_;
  bool playable_ = false;
  // The movie played or was moved on since it was opened; until then the
  // time label shows its length (showing the first picture paused may put
  // the position a frame past zero).
  bool leftStart_ = false;
  uint32_t scalingMode_ = kAspectFit;
  QImage frame_;
  QRectF pictureRect_;
  QPointF lastMousePoint_;
  QTimer* fadeOut_;
  std::function<QString(const QString&, const QString&)> savePanel_;
  std::function<void(const QString&)> alert_;
};
