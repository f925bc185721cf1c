/*
 * Paints a rounded blue panel and lays over it a carousel of feature pages with two arrows and a
 * row of dots. The pages form one long strip inside a container the size of a single page, which
 * clips the rest. Arrows and dots all lead to setCurrentImageWithIndex, the one place that changes
 * the page after construction: it stores the index, updates dots and arrows, and slides the strip
 * from where it stands to the position stripTarget works out.
 */
#include "app/login/QVLeftPageView.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>

#include "app/login/QVLoginImages.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVScrollImageView.h"
#include "base/QvTracerClient.h"

namespace {

QPushButton* ArrowButton(const char* image, const QString& name, QWidget* parent) {
  auto* button = new QPushButton(parent);
  // The button shows only an icon, so this name is what a screen reader has to announce.
  button->setAccessibleName(name);
  button->setFlat(true);
  button->setIcon(QIcon(QPixmap::fromImage(QVLoginImages::imageNamed(image))));
  button->setIconSize(QSize(32, 49));
  button->setStyleSheet("QPushButton { border: none; background: transparent; }");
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

QVLeftPageView::QVLeftPageView(const QRect& frame, QWidget* parent)
    : QWidget(parent),
      rightBorderView_(new QWidget(this)),
      pageControl_(new QVPageControl(this)),
      freButton_(ArrowButton("btn-fre", QCoreApplication::translate("QVLeftPageView", "Previous"), this)),
      nextButton_(ArrowButton("btn-next", QCoreApplication::translate("QVLeftPageView", "Next"), this)),
      imageContainerView_(new QWidget(this)) {
  setGeometry(frame);
  const int w = frame.width();
  const int h = frame.height();
  // The strip is as wide as the panel's corner radius, 5, and as high as the panel, so it covers
  // both rounded corners on the right and the blue ends there in a straight edge.
  rightBorderView_->setGeometry(w - 5, 0, 5, h);
  rightBorderView_->setAutoFillBackground(true);
  QPalette strip = rightBorderView_->palette();
  strip.setColor(QPalette::Window, QVColorExtension::isDarkMode() ? QVColorExtension::darkColor()
                                                                  : QVColorExtension::quorvelWhiteColor());
  rightBorderView_->setPalette(strip);

  pageControl_->setIndicatorDiameterSize(15);
  pageControl_->setIndicatorMargin(5);
  pageControl_->setDrawingBlock([](QPainter& painter, const QRectF& cell, QWidget*, bool selected, bool) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(selected ? QColor(Qt::white) : QColor(0x95, 0xCC, 0xF9));
    // Shrinks the dot by 2 on each side, so a cell 15 wide holds a dot 11 wide.
    painter.drawEllipse(cell.adjusted(2, 2, -2, -2));
  });
  pageControl_->setNumberOfPages(kPageCount);
  pageControl_->setDelegate(this);
  // Asked only after diameter, margin and page count are set, since the row's size depends on
  // them.
  const QSizeF dots = pageControl_->sizeForNumberOfPages(kPageCount);
  pageControl_->setGeometry(static_cast<int>((w - dots.width()) / 2), static_cast<int>(h - 30 - dots.height()),
                            static_cast<int>(dots.width()), static_cast<int>(dots.height()));
  // Goes straight to the control: setCurrentImageWithIndex also needs the strip and slide_, which
  // are created further down. With the previous arrow hidden below, this makes up the first page's
  // state.
  pageControl_->setCurrentPage(0);

  freButton_->setGeometry(0, static_cast<int>((h - 48.8) / 2), 32, 49);
  freButton_->hide();
  // Leaves out the 5 of the border strip, so the arrow ends where the strip begins. For a height
  // of 500, (500 - 48.8) / 2 = 225.6 is cut to 225.
  nextButton_->setGeometry(w - 5 - 32, static_cast<int>((h - 48.8) / 2), 32, 49);
  connect(freButton_, &QPushButton::clicked, this, &QVLeftPageView::freButtonClicked);
  connect(nextButton_, &QPushButton::clicked, this, &QVLeftPageView::nextButtonClicked);

  imageContainerView_->setGeometry(w / 2 - 5 - kPageWidth / 2, h / 2 - 5 - kPageHeight / 2, kPageWidth, kPageHeight);
  imageContainerView_->setObjectName("card");
  imageContainerView_->setStyleSheet("QWidget#card { background: white; border-radius: 5px; }");
  imageContainerView_->setAttribute(Qt::WA_StyledBackground, true);
  QList<QImage> images;
  // Pictures, titles and texts are matched by position, so a page added or moved has to change in
  // all three lists, and their length has to agree with kPageCount.
  for (const char* name : {"scrollFirstPage.png", "scrollSecondPage.png", "scrollThirdPage.png",
                           "scrollFourthPage.png"}) {
    images << QVLoginImages::imageNamed(name);
  }
  scrollImageView_ = new QVScrollImageView(
      QRect(0, 0, kPageWidth * kPageCount, kPageHeight), images,
      {"Mobile Business Collaboration", "Multilayered Document Interaction", "Feedback, Review and Approvals",
       "Secure, Embeddable, Branded"},
      {"Engage with clients, customers, prospects, and teams around content.",
       "Accelerate business flow with annotations, video-clips, to-dos, meetings, and signatures.",
       "Contextual, bite-sized, and on-demand content interactions.",
       "Enterprise class solution with bank grade security available as a white-label,private cloud or "
       "on-premise."},
      imageContainerView_);
  slide_ = new QPropertyAnimation(scrollImageView_, "geometry", this);
}

QRect QVLeftPageView::stripTarget() const {
  // Page 0 puts the strip at x = 0; page 2 puts it two page widths to the left, which brings the
  // third page into the container.
  return QRect(static_cast<int>(-float(kPageWidth) * float(currentIndex_)), 0, kPageWidth * kPageCount, kPageHeight);
}

void QVLeftPageView::setCurrentImageWithIndex(int index) {
  // Has to come first, because stripTarget reads currentIndex_. The index is not checked here:
  // callers must keep it between 0 and kPageCount - 1.
  currentIndex_ = index;
  pageControl_->setCurrentPage(index);
  freButton_->setVisible(index != 0);
  nextButton_->setVisible(index != kPageCount - 1);
  // Stopping first and starting from the strip's present geometry lets a click in mid-slide carry
  // on from there, without a jump back to a page's edge.
  slide_->stop();
  slide_->setStartValue(scrollImageView_->geometry());
  slide_->setEndValue(stripTarget());
  slide_->start();
}

void QVLeftPageView::freButtonClicked() {
  QV_LOG_INFO("");
  // The arrow is hidden on the first page, which keeps the index from falling to -1; the next
  // arrow is hidden on the last page for the same reason.
  setCurrentImageWithIndex(currentIndex_ - 1);
}

void QVLeftPageView::nextButtonClicked() {
  QV_LOG_INFO("");
  setCurrentImageWithIndex(currentIndex_ + 1);
}

void QVLeftPageView::pageControlDidSelectPageAtIndex(QVPageControl*, int index) {
  QV_LOG_INFO("");
  setCurrentImageWithIndex(index);
}

void QVLeftPageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath panel;
  // The area outside the rounded corners is left unpainted; the child widgets are drawn over the
  // panel afterwards.
  panel.addRoundedRect(QRectF(rect()), 5, 5);
  painter.fillPath(panel, QColor(0x2D, 0x9C, 0xF5));
}
