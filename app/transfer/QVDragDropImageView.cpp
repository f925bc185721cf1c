/*
 * Collects the local files dropped on a label and shows an icon for them. A drag is accepted only
 * if localFiles finds a path in it. Entering sets the highlight, leaving or dropping clears it,
 * and paintEvent draws the frame on top of the label's own picture.
 */
#include "app/transfer/QVDragDropImageView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

QVDragDropImageView::QVDragDropImageView(QWidget* parent) : QLabel(parent) {
  setAcceptDrops(true);
  setAlignment(Qt::AlignCenter);
}

QStringList QVDragDropImageView::localFiles(const QMimeData& data) {
  QStringList files;
  for (const QUrl& url : data.urls())
    if (url.isLocalFile()) files.append(url.toLocalFile());
  return files;
}

void QVDragDropImageView::setHighlight(bool highlight) {
  // Repaints only on a real change.
  if (highlight_ == highlight) return;
  highlight_ = highlight;
  update();
}

void QVDragDropImageView::dragEnterEvent(QDragEnterEvent* event) {
  if (localFiles(*event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  setHighlight(true);
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void QVDragDropImageView::dragLeaveEvent(QDragLeaveEvent* event) {
  setHighlight(false);
  QLabel::dragLeaveEvent(event);
}

void QVDragDropImageView::dropEvent(QDropEvent* event) {
  setHighlight(false);
  const QStringList files = localFiles(*event->mimeData());
  // A drop without local files keeps the earlier list and icon.
  if (!files.isEmpty()) {
    files_ = files;
    const QIcon icon = QFileIconProvider().icon(QFileInfo(files.front()));
    // Width and height are limited separately: a view of 200 by 90 asks for an icon of 128 by 90.
    setPixmap(icon.pixmap(size().boundedTo(QSize(128, 128))));
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void QVDragDropImageView::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!highlight_) return;
  QPainter painter(this);
  painter.setPen(QPen(Qt::gray, kFrameWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(event->rect());
}
