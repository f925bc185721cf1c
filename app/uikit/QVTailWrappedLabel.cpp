#include "QVTailWrappedLabel.h"

#include "QVMultilineTruncate.h"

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
  const QString text = width() > 0 ? QVMultilineTruncate::tailMultilineText(caption_, font(), width()) : caption_;
  if (text != this->text()) setText(text);
}
