// The onboarding carousel at the left of the login window: on a blue panel a
// white card with four pages (picture, title, description), arrows to the
// page before and after, and page dots. Pages change only on a click. Main
// thread.
#pragma once

#include <QWidget>

#include "app/login/QVPageControl.h"

class QPropertyAnimation;
class QPushButton;
class QVScrollImageView;

class QVLeftPageView : public QWidget, QVPageControlDelegate {
 public:
  static constexpr int kPageCount = 4;
  static constexpr int kPageWidth = 330;
  static constexpr int kPageHeight = 430;

  explicit QVLeftPageView(const QRect& frame, QWidget* parent = nullptr);

  int currentIndex() const { return currentIndex_; }
  // Callers keep the page within 0 to 3.
  void setCurrentImageWithIndex(int index);
  void freButtonClicked();
  void nextButtonClicked();

  QWidget* imageContainerView() const { return imageContainerView_; }
  QVScrollImageView* scrollImageView() const { return scrollImageView_; }
  QVPageControl* pageControl() const { return pageControl_; }
  QPushButton* freButton() const { return freButton_; }
  QPushButton* nextButton() const { return nextButton_; }
  QWidget* rightBorderView() const { return rightBorderView_; }
  // Where the strip is going: page n is in view at x = -330 n.
  QRect stripTarget() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void pageControlDidSelectPageAtIndex(QVPageControl* control, int index) override;

  int currentIndex_ = 0;
  QWidget* rightBorderView_;
  QVPageControl* pageControl_;
  QPushButton* freButton_;
  QPushButton* nextButton_;
  QWidget* imageContainerView_;
  QVScrollImageView* scrollImageView_;
  QPropertyAnimation* slide_;
};
