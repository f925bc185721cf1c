#include "QVMediaPlayerToobarView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "QVMediaPlayerView.h"

namespace {

QString PlayerTr(const char* text) { return QCoreApplication::translate("QVMediaPlayerToobarView", text); }

}  // namespace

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
  timeSlider_ = new QSlider(Qt::Horizontal, this);
  timeSlider_->setFixedHeight(20);
  timeLabel_ = new QLabel("--:--", this);
  timeLabel_->setFixedSize(35, 16);
  downloadMediaButton_ = new QPushButton(QString::fromUtf8("\u2B07"), this);
  downloadMediaButton_->setFixedSize(25, 25);
  layout->addWidget(playPauseButton_);
  layout->addWidget(timeSlider_, 1);
  layout->addWidget(timeLabel_);
  layout->addWidget(downloadMediaButton_);
  setPlaying(false);
  connect(playPauseButton_, &QPushButton::clicked, this, [this] { delagate_->playPauseClicked(); });
  connect(timeSlider_, &QSlider::sliderMoved, this, [this](int ms) { delagate_->timeSliderChanged(ms / 1000.0); });
  connect(downloadMediaButton_, &QPushButton::clicked, this, [this] { delagate_->downloadMediaButtonClicked(); });
}

void QVMediaPlayerToobarView::setPlaying(bool playing) {
  playing_ = playing;
  playPauseButton_->setText(playing ? QString::fromUtf8("\u275A\u275A") : QString::fromUtf8("\u25B6"));
  playPauseButton_->setToolTip(playing ? PlayerTr("Pause") : PlayerTr("Play"));
}

void QVMediaPlayerToobarView::setMaximum(double seconds) { timeSlider_->setMaximum(static_cast<int>(seconds * 1000)); }

void QVMediaPlayerToobarView::setValue(double seconds) {
  if (!timeSlider_->isSliderDown()) timeSlider_->setValue(static_cast<int>(seconds * 1000));
}

void QVMediaPlayerToobarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath bar;
  bar.addRoundedRect(QRectF(rect()), 2, 2);
  painter.fillPath(bar, QColor(40, 40, 40, static_cast<int>(0.9 * 255)));
}
