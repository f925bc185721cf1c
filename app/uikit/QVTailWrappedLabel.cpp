#include "app/uikit/QVTailWrappedLabel.h"

#include "app/uikit/QVMultilineTruncate.h"

QVTailWrappedLabel::QVTailWrappedLabel(QWidget* parent) : QLabel(parent) { setWordWrap(true); }

void QVTailWrappedLabel::setCaption(const QString& caption) {
  caption_ = caption;
  rewrap();
}

void QVTailWrappedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  rewrap();
}

void QVTailWrappedLabel::rewrap() {
  // Without a width yet there is nothing to wrap at: the caption stays whole
  // until the layout sizes the label.
  if (width() <= 0) {
    if (caption_ != text()) setText(caption_);
    return;
  }
  QString wrapped = QVMultilineTruncate::tailMultilineText(caption_, font(), width());
  // Where the layout gives less than the height of those lines (a row that
  // also shows buttons), one line cut at its end.
  // The label also breaks a text shorter than two widths itself.
  const QRect lines(0, 0, width(), QWIDGETSIZE_MAX);
  if (height() > 0 && fontMetrics().boundingRect(lines, Qt::TextWordWrap, wrapped).height() > height())
    wrapped = fontMetrics().elidedText(caption_, Qt::ElideRight, width());
  if (wrapped != text()) setText(wrapped);
}
