/*
 * Builds the player's control bar and links it with the player view. Clicks and slider drags call
 * the view, while setPlaying, setMaximum and setValue take the state to show. Times are passed in
 * seconds both ways, and the slider holds them as whole milliseconds. The play and pause pictures
 * are drawn from polygons when needed; the save picture is loaded by name.
 */
#include "app/record/QVMediaPlayerToobarView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <vector>

#include "app/record/QVMediaPlayerSlider.h"
#include "app/record/QVMediaPlayerView.h"
#include "app/record/QVRecordImages.h"
#include "app/uikit/QVControlName.h"

namespace {

constexpr QSize kPlayPauseImage(18, 18);

QString PlayerTr(const char* text) { return QCoreApplication::translate("QVMediaPlayerToobarView", text); }

// The polygons filled white in an image of the size (y down).
QImage FilledWhite(const QSize& size, const std::vector<QPolygonF>& shapes) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it is cleared before the shapes are drawn.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.setClipRect(QRect(QPoint(0, 0), size));
  for (const QPolygonF& shape : shapes) painter.drawPolygon(shape);
  return image;
}

QIcon PlayerIcon(const QImage& image) { return QIcon(QPixmap::fromImage(image)); }

}  // namespace

QImage QVMediaPlayerToobarView::playImageWithSize(const QSize& size) {
  const double w = size.width(), h = size.height();
  return FilledWhite(size, {QPolygonF({QPointF(0, 0), QPointF(w, h / 2), QPointF(0, h)})});
}

// Two bars with a 4-point gap; the second one's given width runs past the
// right edge and is clipped there.
QImage QVMediaPlayerToobarView::pauseImageWithSize(const QSize& size) {
  const double w = size.width(), h = size.height();
  // At 18 wide the first bar covers 0 to 7 and the second 11 to 27, cut off at 18, so both show 7
  // wide.
  return FilledWhite(size, {QPolygonF(QRectF(0, 0, w / 2 - 2, h)), QPolygonF(QRectF(w / 2 + 2, 0, w - 2, h))});
}

QImage QVMediaPlayerToobarView::rewindImageWithSize(const QSize& size) {
  const double w = size.width(), h = size.height();
  // Two triangles pointing left are traced as one outline that passes through the centre twice. At
  // 18 × 18 their tips are at (0, 9) and (9, 9).
  return FilledWhite(size, {QPolygonF({QPointF(0, h / 2), QPointF(w / 2, 0), QPointF(w / 2, h / 2), QPointF(w, 0),
                                       QPointF(w, h), QPointF(w / 2, h / 2), QPointF(w / 2, h), QPointF(0, h / 2)})});
}

QImage QVMediaPlayerToobarView::fastForwardImageWithSize(const QSize& size) {
  const double w = size.width(), h = size.height();
  return FilledWhite(size, {QPolygonF({QPointF(0, 0), QPointF(0, h), QPointF(w / 2, h / 2), QPointF(w / 2, h),
                                       QPointF(w, h / 2), QPointF(w / 2, 0), QPointF(w / 2, h / 2), QPointF(0, 0)})});
}

// The player view is both parent and receiver of the reports. It must not be null, since the click
// and drag handlers call through it.
QVMediaPlayerToobarView::QVMediaPlayerToobarView(const QRect& frame, QVMediaPlayerView* delagate)
    : QWidget(delagate), delagate_(delagate) {
  setGeometry(frame);
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet("QPushButton { color: white; border: none; font-size: 14px; } QLabel { color: white; }");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 0, 10, 0);
  layout->setSpacing(10);
  playPauseButton_ = new QPushButton(this);
  playPauseButton_->setFixedSize(25, 18);
  playPauseButton_->setIconSize(kPlayPauseImage);
  timeSlider_ = new QVMediaPlayerSlider(this);
  timeSlider_->setFixedHeight(20);
  timeLabel_ = new QLabel("--:--", this);
  timeLabel_->setFixedSize(35, 16);
  downloadMediaButton_ = new QPushButton(this);
  downloadMediaButton_->setFixedSize(25, 25);
  downloadMediaButton_->setIcon(PlayerIcon(QVRecordImages::imageNamed("media_download.png")));
  downloadMediaButton_->setIconSize(QSize(25, 25));
  QVSetControlName(*downloadMediaButton_, PlayerTr("Save"));
  timeSlider_->setAccessibleName(PlayerTr("Position"));
  layout->addWidget(playPauseButton_);
  // Only the slider stretches. In a bar 480 wide, 20 of margins, 30 of gaps and 85 of fixed
  // widgets leave it 345.
  layout->addWidget(timeSlider_, 1);
  layout->addWidget(timeLabel_);
  layout->addWidget(downloadMediaButton_);
  // Gives the button its first picture and name, so it has to follow the button's creation.
  setPlaying(false);
  connect(playPauseButton_, &QPushButton::clicked, this, [this] { delagate_->playPauseClicked(); });
  // Qt emits sliderMoved while the user holds the knob, so the positions set by setValue do not
  // come back as seeks. A value of 1500 is reported as 1.5.
  connect(timeSlider_, &QSlider::sliderMoved, this, [this](int ms) { delagate_->timeSliderChanged(ms / 1000.0); });
  connect(downloadMediaButton_, &QPushButton::clicked, this, [this] { delagate_->downloadMediaButtonClicked(); });
}

// Changes only what the bar shows; playback itself is the player view's concern.
void QVMediaPlayerToobarView::setPlaying(bool playing) {
  playing_ = playing;
  playPauseButton_->setIcon(PlayerIcon(playing ? pauseImageWithSize(kPlayPauseImage) : playImageWithSize(kPlayPauseImage)));
  QVSetControlName(*playPauseButton_, playing ? PlayerTr("Pause") : PlayerTr("Play"));
}

// The length has to be set before positions make sense: QSlider starts with a maximum of 99 and
// cuts larger values to it, so 5 s would end up as 99 ms.
void QVMediaPlayerToobarView::setMaximum(double seconds) { timeSlider_->setMaximum(static_cast<int>(seconds * 1000)); }

void QVMediaPlayerToobarView::setValue(double seconds) {
  // While the user holds the knob, new positions are dropped; otherwise playback would pull it out
  // of their hand.
  if (!timeSlider_->isSliderDown()) timeSlider_->setValue(static_cast<int>(seconds * 1000));
}

void QVMediaPlayerToobarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath bar;
  bar.addRoundedRect(QRectF(rect()), 2, 2);
  // The alpha of 229.5 is cut to 229, so a little of what lies below shows through.
  painter.fillPath(bar, QColor(40, 40, 40, static_cast<int>(0.9 * 255)));
}
