/*
 * Draws an avatar in layers: a white disc, the picture clipped to a smaller circle, and the online
 * dot. The setters store state and request a repaint. All frames follow from the width alone, so
 * the layout assumes a square view.
 */
#include "app/uikit/QVAvatarImageView.h"

#include <QPainter>
#include <QPainterPath>

#include "app/uikit/QVAvatarImages.h"
#include "app/uikit/QVPresenceDot.h"

namespace {

constexpr double kRing = 2;

}  // namespace

QVAvatarImageView::QVAvatarImageView(QWidget* parent) : QWidget(parent) {}

QRectF QVAvatarImageView::pictureFrame(double w) {
  return QRectF(kRing, kRing, w - 2 * kRing, w - 2 * kRing);
}

QRectF QVAvatarImageView::presenceFrame(double w) {
  const double side = QVPresenceDot::side(w);
  const double centre = w / 2;
  // Measured up from the bottom edge of the ring, then turned top-down.
  const double fromBottom = centre - w * QVPresenceDot::kRim * QVPresenceDot::kCos40;
  // At a width of 40 the dot is about 8.69 wide and 6.21 above the bottom, so its top is at 25.10.
  return QRectF(centre + w * QVPresenceDot::kRim * QVPresenceDot::kCos50, w - fromBottom - side, side, side);
}

void QVAvatarImageView::setPhotoFromUrl(const QUrl& url) {
  // A local file that cannot be read gives a null image, not the default picture.
  const QImage file = url.isLocalFile() ? QImage(url.toLocalFile()) : QImage();
  setAvatorImage(url.isLocalFile() ? file : QVAvatarImages::imageNamed("owner_default_avatar"));
}

void QVAvatarImageView::setAvatorImage(const QImage& image) {
  avatorImage_ = image;
  update();
}

void QVAvatarImageView::setOnline(bool online) {
  online_ = online;
  // Separate from online_, since before the first call the dot shows although online() is false.
  presenceVisible_ = online;
  update();
}

void QVAvatarImageView::setHideBorder(bool hide) {
  hideBorder_ = hide;
  update();
}

void QVAvatarImageView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (showUserProfile_ && profilePopover) profilePopover->close();
}

void QVAvatarImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const double w = width();
  if (!hideBorder_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // A full disc; the picture drawn over it leaves the outer two points visible as the ring.
    painter.drawEllipse(QRectF(0, 0, w, w));
  }
  const QRectF picture = pictureFrame(w);
  QPainterPath circle;
  circle.addEllipse(picture);
  // The clip is undone before the dot is drawn, because the dot reaches beyond the picture's
  // circle.
  painter.save();
  painter.setClipPath(circle);
  painter.drawImage(picture, avatorImage_);
  painter.restore();
  if (presenceVisible_) painter.drawImage(presenceFrame(w), QVAvatarImages::imageNamed("presence_indicator_online"));
}
