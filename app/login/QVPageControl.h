// A row of page dots: one per page, the current one selected; a click on a
// dot selects it and tells the delegate. The dots are rebuilt by the
// setters that change what they show; the size and margin take effect at
// the next rebuild. Main thread; the delegate must outlive the control or
// unset itself.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>
#include <functional>
#include <vector>

class QVPageControl;

class QVPageControlDelegate {
 public:
  virtual ~QVPageControlDelegate() = default;
  virtual void pageControlDidSelectPageAtIndex(QVPageControl*, int) {}
};

// Draws one dot: its frame, the control, selected, highlighted.
using QVPageControlDrawingBlock =
    std::function<void(QPainter& painter, const QRectF& frame, QWidget* view, bool selected, bool highlighted)>;

class QVPageControlCell : public QAbstractButton {
 public:
  explicit QVPageControlCell(QWidget* parent) : QAbstractButton(parent) { setCheckable(true); }
  QVPageControlDrawingBlock drawingBlock;
  void setUseHandCursor(bool use) { setCursor(use ? Qt::PointingHandCursor : Qt::ArrowCursor); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class QVPageControl : public QWidget {
 public:
  explicit QVPageControl(QWidget* parent = nullptr);

  int numberOfPages() const { return numberOfPages_; }
  void setNumberOfPages(int pages);
  int currentPage() const { return currentPage_; }
  void setCurrentPage(int page);
  bool hidesForSinglePage() const { return hidesForSinglePage_; }
  void setHidesForSinglePage(bool hides) { hidesForSinglePage_ = hides; }
  double indicatorDiameterSize() const { return indicatorDiameterSize_; }
  void setIndicatorDiameterSize(double size) { indicatorDiameterSize_ = size; }
  double indicatorMargin() const { return indicatorMargin_; }
  void setIndicatorMargin(double margin) { indicatorMargin_ = margin; }
  void setSelectedColor(const QColor& color);
  void setUnselectedColor(const QColor& color);
  void setHighlightColor(const QColor& color);
  void setUseHandCursor(bool use);
  void setDrawingBlock(QVPageControlDrawingBlock block);
  void setDelegate(QVPageControlDelegate* delegate) { delegate_ = delegate; }

  // n dots of the diameter with the margin between them.
  QSizeF sizeForNumberOfPages(int pages) const;
  QSize sizeHint() const override;
  void updateCurrentPageDisplay();
  // The dots as last built (empty when hidden for a single page).
  const std::vector<QVPageControlCell*>& cells() const { return cells_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void clickedItem(int index);

  int numberOfPages_ = 0;
  int currentPage_ = 0;
  bool hidesForSinglePage_ = false;
  double indicatorDiameterSize_ = 10;
  double indicatorMargin_ = 5;
  QColor selectedColor_ = Qt::darkGray;
  QColor unselectedColor_ = Qt::lightGray;
  QColor highlightColor_ = Qt::gray;
  bool useHandCursor_ = false;
  QVPageControlDrawingBlock drawingBlock_;
  QVPageControlDelegate* delegate_ = nullptr;
  QWidget* matrix_ = nullptr;
  std::vector<QVPageControlCell*> cells_;
};
