/*
 * Lays out a strip of pages side by side, each a quarter of the widget's width, with a picture
 * above a title and a description. The constructor does it in one go: it makes the labels,
 * measures their texts, then places everything with shared text heights. The number of pictures
 * sets the number of pages.
 */
#include "app/uikit/QVScrollImageView.h"

#include <QPixmap>

#include <algorithm>
#include <vector>

#include "app/uikit/QVFontExtension.h"

namespace {

QLabel* PageTextView(const QRectF& frame, const QString& text, double fontSize, const QColor& color,
                     QWidget* parent) {
  auto* view = new QLabel(text, parent);
  view->setGeometry(frame.toRect());
  view->setFont(QVFontExtension::quorvelRegularFontWithSize(fontSize));
  view->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // With wrapping on, heightForWidth counts all the lines a text needs at the page's width.
  view->setWordWrap(true);
  QPalette palette = view->palette();
  palette.setColor(QPalette::WindowText, color);
  view->setPalette(palette);
  return view;
}

}  // namespace

QVScrollImageView::QVScrollImageView(const QRect& geometry, const QList<QImage>& imageArray,
                                     const QStringList& titleArray, const QStringList& descriptionArray,
                                     QWidget* parent)
    : QWidget(parent), imageArray_(imageArray), titleArray_(titleArray), descriptionArray_(descriptionArray) {
  // Must come before setUpImageView, which reads the widget's size.
  setGeometry(geometry);
  setUpImageView();
}

// Works upwards from the bottom margin: the description, then the title, and the picture takes the
// height left over. Page 2 of a strip 800 wide starts at x = 2 * 200 = 400.
QVScrollImageView::PageFrames QVScrollImageView::pageFrames(QSizeF strip, int page, double titleHeight,
                                                            double descriptionHeight) {
  const double width = strip.width() * 0.25;
  const double x = page * width;
  const double description = strip.height() - kBottomMargin - descriptionHeight;
  const double title = description - titleHeight;
  return {QRectF(x, 0, width, title), QRectF(x, title, width, titleHeight),
          QRectF(x, description, width, descriptionHeight)};
}

QLabel* QVScrollImageView::fetchTitleTextViewWithFrame(const QRectF& frame, const QString& text,
                                                       QWidget* parent) {
  return PageTextView(frame, text, 18, Qt::black, parent);
}

QLabel* QVScrollImageView::fetchDescriptionTextViewWithFrame(const QRectF& frame, const QString& text,
                                                             QWidget* parent) {
  return PageTextView(frame, text, 15, QColor::fromRgbF(0.5f, 0.5f, 0.5f), parent);
}

// Two passes, because the shared heights are known only after every page's texts have been
// measured.
void QVScrollImageView::setUpImageView() {
  struct PageViews {
    QLabel* image;
    QLabel* title;
    QLabel* description;
  };
  std::vector<PageViews> pages;
  // Every page's texts get the height the longest needs at the page's width
  // (at least the usual 25 and 60), taken from the pictures above them, so
  // that no line is cut and the pictures stay level from page to page.
  const int pageWidth = static_cast<int>(width() * 0.25);
  int titleHeight = kTitleHeight;
  int descriptionHeight = kDescriptionHeight;
  for (int page = 0; page < imageArray_.size(); ++page) {
    // Provisional places; the second pass sets the final ones.
    const PageFrames frames = pageFrames(size(), page);
    auto* image = new QLabel(this);
    // value() gives an empty string when there are fewer titles than pictures, where indexing
    // would be out of range.
    auto* title = fetchTitleTextViewWithFrame(frames.title, titleArray_.value(page), this);
    auto* description = fetchDescriptionTextViewWithFrame(frames.description, descriptionArray_.value(page), this);
    // If one title needs 50 and the others 25, every page gets 50.
    titleHeight = std::max(titleHeight, title->heightForWidth(pageWidth));
    descriptionHeight = std::max(descriptionHeight, description->heightForWidth(pageWidth));
    pages.push_back({image, title, description});
  }
  for (int page = 0; page < static_cast<int>(pages.size()); ++page) {
    const PageFrames frames = pageFrames(size(), page, titleHeight, descriptionHeight);
    QLabel* image = pages[page].image;
    // Set before the picture is scaled, since the scaling reads the label's size.
    image->setGeometry(frames.image.toRect());
    image->setAlignment(Qt::AlignCenter);
    // Scaled down, or up, to fit, keeping its proportions.
    const QPixmap picture = QPixmap::fromImage(imageArray_[page]);
    // A null picture leaves its label empty, and the page keeps its place and texts.
    if (!picture.isNull())
      image->setPixmap(picture.scaled(image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pages[page].title->setGeometry(frames.title.toRect());
    pages[page].description->setGeometry(frames.description.toRect());
  }
}
