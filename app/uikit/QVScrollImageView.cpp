#include "QVScrollImageView.h"

#include <QPixmap>

#include "QVFontExtension.h"

namespace {

QLabel* PageTextView(const QRectF& frame, const QString& text, double fontSize, const QColor& color,
                     QWidget* parent) {
  auto* view = new QLabel(text, parent);
  view->setGeometry(frame.toRect());
  view->setFont(QVFontExtension::quorvelRegularFontWithSize(fontSize));
  view->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  view->setWordWrap(true);
  QPalette palette = view->palette();
  palette.setColor(QPalette::WindowText, color);
  view->setPalette(palette);
  return view;
}

}  // namespace

QVScrollImageView::QVScrollImageView(const QRect& geometry, const QStringList& imageArray,
                                     const QStringList& titleArray, const QStringList& descriptionArray,
                                     QWidget* parent)
    : QWidget(parent), imageArray_(imageArray), titleArray_(titleArray), descriptionArray_(descriptionArray) {
  setGeometry(geometry);
  setUpImageView();
}

QVScrollImageView::PageFrames QVScrollImageView::pageFrames(QSizeF strip, int page) {
  const double width = strip.width() * 0.25;
  const double x = page * width;
  const double height = strip.height();
  return {QRectF(x, 0, width, height - 95), QRectF(x, height - 95, width, 25),
          QRectF(x, height - 70, width, 60)};
}

QLabel* QVScrollImageView::fetchTitleTextViewWithFrame(const QRectF& frame, const QString& text,
                                                       QWidget* parent) {
  return PageTextView(frame, text, 18, Qt::black, parent);
}

QLabel* QVScrollImageView::fetchDescriptionTextViewWithFrame(const QRectF& frame, const QString& text,
                                                             QWidget* parent) {
  return PageTextView(frame, text, 15, QColor::fromRgbF(0.5f, 0.5f, 0.5f), parent);
}

void QVScrollImageView::setUpImageView() {
  for (int page = 0; page < imageArray_.size(); ++page) {
    const PageFrames frames = pageFrames(size(), page);
    auto* image = new QLabel(this);
    image->setGeometry(frames.image.toRect());
    image->setAlignment(Qt::AlignCenter);
    // Scaled down, or up, to fit, keeping its proportions.
    const QPixmap picture(imageArray_[page]);
    if (!picture.isNull())
      image->setPixmap(picture.scaled(image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    fetchTitleTextViewWithFrame(frames.title, titleArray_.value(page), this);
    fetchDescriptionTextViewWithFrame(frames.description, descriptionArray_.value(page), this);
  }
}
