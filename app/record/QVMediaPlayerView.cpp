/*
 * Plays a media file through a QMediaPlayer and paints the pictures itself: each frame reaching
 * the video sink is stored as an image that paintEvent scales into the widget. Opening a file only
 * sets the source; the player's later signals settle whether it is playable, enable the controls
 * and move the slider and time label. duration() is 0 until the movie counts as playable, and the
 * label and the slider's range depend on that. The bar is hidden by opacity, not by visibility,
 * with mouse events showing it and one single-shot timer fading it out.
 */
#include "app/record/QVMediaPlayerView.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <cmath>

#include "app/record/QVMediaPlayerToobarView.h"
#include "app/uikit/QVAlertBlocks.h"
#include "base/QvTracerClient.h"

namespace {

QString ViewTr(const char* text) { return QCoreApplication::translate("QVMediaPlayerView", text); }

}  // namespace

QVMediaPlayerView::QVMediaPlayerView(const QRect& frame, QWidget* parent)
    : QWidget(parent), player_(new QMediaPlayer(this)), sink_(new QVideoSink(this)), fadeOut_(new QTimer(this)) {
  setGeometry(frame);
  // Without tracking, moves arrive only while a button is held, and the bar would not follow a
  // plain hover.
  setMouseTracking(true);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  player_->setAudioOutput(new QAudioOutput(player_));
  player_->setVideoSink(sink_);
  toolbarView_ = new QVMediaPlayerToobarView(QRect(0, 0, 450, 40), this);
  auto* opacity = new QGraphicsOpacityEffect(toolbarView_);
  opacity->setOpacity(0);
  toolbarView_->setGraphicsEffect(opacity);
  fadeOut_->setSingleShot(true);
  fadeOut_->setInterval(kFadeOutDelayMs);
  connect(fadeOut_, &QTimer::timeout, this, [this] { fadeOutControllerView(); });
  // The frame is converted to an image of its own, so a repaint at any later time, paused or at
  // the end, can draw it again.
  connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    frame_ = frame.toImage();
    update();
  });
  connect(player_, &QMediaPlayer::mediaStatusChanged, this,
          [this](QMediaPlayer::MediaStatus status) { mediaStatusChanged(status); });
  // Only real playing ends the opening state of the label; the pause that brings up the first
  // picture must not, or the length would give way to 00:00.
  connect(player_, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
    toolbarView_->setPlaying(state == QMediaPlayer::PlayingState);
    if (state == QMediaPlayer::PlayingState) leftStart_ = true;
    updateTimeLabel();
  });
  // Some backends learn the length only after the movie is loaded.
  connect(player_, &QMediaPlayer::durationChanged, this, [this] {
    toolbarView_->setMaximum(duration());
    updateTimeLabel();
  });
  connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
    toolbarView_->setValue(ms / 1000.0);
    updateTimeLabel();
  });
  connect(player_, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
    QV_LOG_INFO("%s: %s", "stopLoadingAnimationAndHandleError:", text.toUtf8().constData());
    // These three errors mean the file itself cannot be used; other errors leave playable_ as it
    // was.
    if (error == QMediaPlayer::FormatError || error == QMediaPlayer::ResourceError ||
        error == QMediaPlayer::AccessDeniedError) {
      playable_ = false;
      QV_LOG_INFO("can't play this. playable=%d protected=%d", 0, error == QMediaPlayer::AccessDeniedError ? 1 : 0);
    }
  });
  toolbarView_->playPauseButton()->setEnabled(false);
  toolbarView_->timeSlider()->setEnabled(false);
}

QVMediaPlayerView::~QVMediaPlayerView() {
  player_->stop();
  // The pipeline is torn down here, while the video sink is still whole: a
  // player deleted with a loaded movie corrupted the heap as it unlinked
  // the sink.
  player_->setSource(QUrl());
}

QString QVMediaPlayerView::timeLabel(std::optional<double> seconds) {
  // NaN and infinity are turned away before the cast, since converting them to an integer is
  // undefined.
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0) return "--:--";
  const auto whole = static_cast<long>(*seconds);
  // Minutes are not carried into hours: 65 s gives 01:05 and 3605 s gives 60:05.
  return QString::asprintf("%02ld:%02ld", whole / 60, whole - whole / 60 * 60);
}

std::optional<QRectF> QVMediaPlayerView::pictureRect(uint32_t mode, const QSizeF& picture, const QRectF& view) {
  // An empty rectangle is still a placement, unlike nullopt, which makes paintEvent keep the
  // previous one.
  if (picture.isEmpty()) return QRectF();
  QSizeF size;
  switch (mode) {
    case kAspectFit:
      size = picture.scaled(view.size(), Qt::KeepAspectRatio);
      break;
    case kAspectFill:
      size = picture.scaled(view.size(), Qt::KeepAspectRatioByExpanding);
      break;
    case kStretch:
      size = view.size();
      break;
    default:
      return std::nullopt;
  }
  // Centres the scaled size in the view. A 200x100 picture in a 400x400 view gets (0, 100, 400,
  // 200) when fitted and (-200, 0, 800, 400) when filling, so the result may reach outside the
  // view.
  return QRectF(view.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

bool QVMediaPlayerView::copyMovie(const QString& from, const QString& to, QString& error) {
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) {
    error = source.errorString();
    return false;
  }
  // QSaveFile writes to a temporary file and replaces the target only in commit(), so every
  // earlier return leaves an existing target as it was.
  QSaveFile target(to);
  if (!target.open(QIODevice::WriteOnly)) {
    error = target.errorString();
    return false;
  }
  QByteArray chunk;
  // Copies in pieces of 1 MiB to keep memory use flat for long movies. An empty read means either
  // the end or a failure, which is why source.error() is checked after the loop.
  while (!(chunk = source.read(1 << 20)).isEmpty()) {
    if (target.write(chunk) != chunk.size()) {
      // The reason is taken before cancelWriting(), which sets an error of its own.
      error = target.errorString();
      target.cancelWriting();
      return false;
    }
  }
  if (source.error() != QFileDevice::NoError) {
    error = source.errorString();
    target.cancelWriting();
    return false;
  }
  if (!target.commit()) {
    error = target.errorString();
    return false;
  }
  return true;
}

// The old movie's state is cleared before setSource(), because the player may signal from within
// that call and the handlers read these fields. Dropping the frame leaves just the black
// background until a new picture arrives.
bool QVMediaPlayerView::openFile(const QUrl& url, uint32_t) {
  contentURL_ = url;
  playable_ = false;
  leftStart_ = false;
  frame_ = QImage();
  player_->setSource(url);
  return false;
}

void QVMediaPlayerView::mediaStatusChanged(QMediaPlayer::MediaStatus status) {
  switch (status) {
    case QMediaPlayer::LoadedMedia: {
      // A file the backend opened but cannot decode reports an error first.
      playable_ = player_->error() == QMediaPlayer::NoError;
      const bool ready = playable_;
      toolbarView_->playPauseButton()->setEnabled(ready);
      toolbarView_->timeSlider()->setEnabled(ready);
      toolbarView_->setMaximum(duration());
      fadeInControllerView();
      updateTimeLabel();
      // Paused, the movie shows its first picture before Play; stopped, the
      // backends show none.
      if (ready && player_->hasVideo() && player_->playbackState() == QMediaPlayer::StoppedState)
        player_->pause();
      break;
    }
    case QMediaPlayer::InvalidMedia:
      playable_ = false;
      QV_LOG_INFO("can't play this. playable=%d protected=%d", 0, 0);
      break;
    case QMediaPlayer::EndOfMedia:
      // The player pauses at the end; the bar comes back.
      setBarOpacity(1);
      break;
    default:
      break;
  }
}

void QVMediaPlayerView::play() { player_->play(); }
void QVMediaPlayerView::pause() { player_->pause(); }
double QVMediaPlayerView::currentTime() const { return player_->position() / 1000.0; }

// Drops the fraction of a second: 2.7 seeks to 2000 ms. timeSliderChanged() keeps milliseconds.
void QVMediaPlayerView::setCurrentTime(double seconds) {
  leftStart_ = true;
  player_->setPosition(static_cast<qint64>(std::floor(seconds)) * 1000);
}

double QVMediaPlayerView::duration() const { return playable_ ? player_->duration() / 1000.0 : 0; }

void QVMediaPlayerView::setScalingMode(uint32_t mode) {
  // Stored unchecked; with an unknown mode such as 7, painting goes on with the last placement.
  scalingMode_ = mode;
  update();
}

void QVMediaPlayerView::playPauseClicked() {
  // The rate is passed as 0 unless the player is playing, so a paused or stopped movie starts,
  // while one playing at rate 1.0 pauses.
  if (playPressedStarts(player_->playbackState() == QMediaPlayer::PlayingState ? player_->playbackRate() : 0)) {
    // The status is asked as well because the last position may fall short of the length, say 1.96
    // s of 2.0 s, and the comparison alone would then not rewind.
    if (playRestartsFromZero(currentTime(), duration()) || player_->mediaStatus() == QMediaPlayer::EndOfMedia) {
      player_->setPosition(0);
    }
    player_->play();
  } else {
    player_->pause();
  }
}

void QVMediaPlayerView::timeSliderChanged(double seconds) {
  // Set before the seek, so the label update that the new position triggers already shows the time
  // and not the length.
  leftStart_ = true;
  player_->setPosition(static_cast<qint64>(std::llround(seconds * 1000)));
}

void QVMediaPlayerView::downloadMediaButtonClicked() {
  if (contentURL_.isEmpty()) return;
  const QFileInfo file(contentURL_.toLocalFile());
  const QString target = savePanel_ ? savePanel_(file.fileName(), file.suffix())
                                    : QFileDialog::getSaveFileName(window(), ViewTr("Save File"), file.fileName(),
                                                                   "*." + file.suffix());
  // An empty path means the user cancelled, which is not reported as a failure.
  if (target.isEmpty()) return;
  QString error;
  if (copyMovie(file.filePath(), target, error)) return;
  QV_LOG_ERROR("cannot save the movie: %s", error.toUtf8().constData());
  const QString message = ViewTr("The file could not be saved.") + "\n" + error;
  if (alert_) {
    alert_(message);
  } else {
    QVAlertBlocks::showModleMessage(message, ViewTr("Error"));
  }
}

void QVMediaPlayerView::updateTimeLabel() {
  const bool valid = player_->mediaStatus() != QMediaPlayer::NoMedia && player_->mediaStatus() != QMediaPlayer::InvalidMedia;
  // Before the movie first plays or is moved on, its length says more than a
  // time of 00:00; to the nearest second, as the movie's length is meant.
  const bool unplayed = !leftStart_ && duration() > 0;
  toolbarView_->timeLabel()->setText(
      timeLabel(valid ? std::optional<double>(unplayed ? std::round(duration()) : currentTime()) : std::nullopt));
}

void QVMediaPlayerView::setBarOpacity(double opacity) {
  // The cast relies on the opacity effect installed in the constructor; the bar must keep that
  // effect.
  static_cast<QGraphicsOpacityEffect*>(toolbarView_->graphicsEffect())->setOpacity(opacity);
}

void QVMediaPlayerView::fadeInControllerView() {
  // A pending fade has to be stopped here: with the pointer on the bar the call below returns
  // without restarting the timer, and the old timeout would hide the bar.
  fadeOut_->stop();
  setBarOpacity(1);
  fadeOutContorllerViewDelayed();
}

void QVMediaPlayerView::fadeOutContorllerViewDelayed() {
  // Both the bar's geometry and the stored pointer are in this view's coordinates.
  if (toolbarView_->geometry().contains(lastMousePoint_.toPoint())) return;
  fadeOut_->start();
}

void QVMediaPlayerView::fadeOutControllerView() { setBarOpacity(0); }

void QVMediaPlayerView::enterEvent(QEnterEvent* event) {
  lastMousePoint_ = event->position();
  setBarOpacity(1);
}

void QVMediaPlayerView::leaveEvent(QEvent*) {
  // Moves the remembered pointer off the view, so leaving by way of the bar still starts the fade.
  lastMousePoint_ = QPointF(-1, -1);
  fadeOutContorllerViewDelayed();
}

void QVMediaPlayerView::mouseMoveEvent(QMouseEvent* event) {
  lastMousePoint_ = event->position();
  fadeInControllerView();
}

void QVMediaPlayerView::resizeEvent(QResizeEvent*) {
  // Centred, 10 pixels above the bottom edge: in a 480x320 view the bar sits at (15, 270).
  toolbarView_->setGeometry((width() - 450) / 2, height() - 10 - 40, 450, 40);
}

void QVMediaPlayerView::paintEvent(QPaintEvent*) {
  if (frame_.isNull()) return;
  if (const std::optional<QRectF> placed = pictureRect(scalingMode_, frame_.size(), QRectF(rect()))) {
    pictureRect_ = *placed;
  }
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipRect(rect());
  painter.drawImage(pictureRect_, frame_);
}
