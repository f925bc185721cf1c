/*
 * Builds a cover with its spinner and optional message, then lays it over a view by becoming that
 * view's child and watching its events. The covered view's resizes arrive through the event
 * filter, which resizes the cover; the cover's own resize handler then places the spinner and
 * message again. Stopping ends the watch, hides the cover and schedules its deletion, so a cover
 * that is to be stopped must be made with new.
 */
#include "app/uikit/QVProgressCoverView.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include "app/text/QVStringExtension.h"
#include "app/uikit/QVFontExtension.h"
#include "app/uikit/QVLineSpinnerView.h"

namespace {

constexpr double kCoverMessageFontSize = 13;

}  // namespace

QVProgressCoverView::QVProgressCoverView(const QRect& geometry, const QString& message)
    : indicatorMessage_(message) {
  setGeometry(geometry);
  // The 40 added to the measured text leaves room at both ends of the centred message.
  coverLayerWidth_ =
      QVStringExtension::caculateSizeWithFontType(
          message.toStdString(), QVFontExtension::quorvelRegularFontWithSize(kCoverMessageFontSize))
          .width() +
      40;
  const bool hasMessage = !message.isEmpty();
  progressIndicator_ = new QVLineSpinnerView(this);
  progressIndicator_->setColor(Qt::black);
  progressIndicator_->setLineLength(7);
  progressIndicator_->setLineWidth(2);
  progressIndicator_->setNumberOfLines(12);
  progressIndicator_->setInnerMargin(6);
  progressIndicator_->setGeometry(spinnerFrame(geometry.size(), hasMessage).toRect());
  if (hasMessage) {
    messageTextField_ = new QLabel(message, this);
    messageTextField_->setAlignment(Qt::AlignCenter);
    messageTextField_->setFont(QVFontExtension::quorvelBoldFontWithSize(kCoverMessageFontSize));
    // Dark like the spinner: the cover itself is nearly white.
    messageTextField_->setStyleSheet("color: black; background: transparent;");
    messageTextField_->setGeometry(messageFrame(geometry.size(), coverLayerWidth_).toRect());
    messageTextField_->raise();
  }
  progressIndicator_->raise();
}

QRectF QVProgressCoverView::spinnerFrame(QSizeF bounds, bool hasMessage) {
  // In a 400 by 300 cover this is (180, 118): 130 would centre it, and 12 less makes room for the
  // message.
  if (hasMessage) return QRectF((bounds.width() - 40) / 2, (bounds.height() - 40) / 2 - 12, 40, 40);
  return QRectF((bounds.width() - 60) / 2, (bounds.height() - 60) / 2, 60, 60);
}

QRectF QVProgressCoverView::messageFrame(QSizeF bounds, double coverLayerWidth) {
  // In a cover 300 high the top is 140 + 20 = 160, just under the spinner, which ends at 158.
  return QRectF((bounds.width() - coverLayerWidth) / 2, (bounds.height() - 20) / 2 + 20, coverLayerWidth, 20);
}

void QVProgressCoverView::startAnimationForView(QWidget* view) {
  // A cover moved to another view must stop following the first, or both would resize it.
  if (covered_) covered_->removeEventFilter(this);
  covered_ = view;
  setParent(view);
  view->installEventFilter(this);
  // Needed after setParent, which hides a widget even if it was visible.
  show();
  raise();
}

void QVProgressCoverView::stopAnimation() {
  if (covered_) covered_->removeEventFilter(this);
  covered_ = nullptr;
  hide();
  // Deletion waits for the event loop, so the caller's pointer lasts until then and no longer.
  deleteLater();
}

void QVProgressCoverView::paintEvent(QPaintEvent* event) {
  // Over the content below, which shows through.
  QPainter(this).fillRect(event->rect(), QColor::fromRgbF(1, 1, 1, 0.8f));
}

void QVProgressCoverView::resizeEvent(QResizeEvent* event) {
  // Only a change of an earlier size moves the spinner: not the first
  // showing.
  if (!event->oldSize().isValid() || event->oldSize() == event->size()) return;
  if (!messageTextField_) {
    progressIndicator_->setGeometry(resizedSpinnerFrame(event->size()).toRect());
    return;
  }
  progressIndicator_->setGeometry(spinnerFrame(event->size(), true).toRect());
  messageTextField_->setGeometry(messageFrame(event->size(), coverLayerWidth_).toRect());
}

bool QVProgressCoverView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == covered_ && event->type() == QEvent::Resize) {
    const auto* change = static_cast<QResizeEvent*>(event);
    // Adding the change, rather than taking the view's size, keeps the margins of a cover smaller
    // than its view.
    if (change->oldSize().isValid()) resize(size() + (change->size() - change->oldSize()));
  }
  // The covered view must still handle its own resize.
  return false;
}

// Every pointer event over the cover stops here.
void QVProgressCoverView::mousePressEvent(QMouseEvent* event) {
  // An ignored mouse event would pass on to the parent, which is the covered view; accepting it
  // ends its journey here.
  event->accept();
}
void QVProgressCoverView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
}
void QVProgressCoverView::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
}
void QVProgressCoverView::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
}
void QVProgressCoverView::wheelEvent(QWheelEvent* event) {
  event->accept();
}
void QVProgressCoverView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
}
