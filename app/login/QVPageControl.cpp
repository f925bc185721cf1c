/*
 * Shows a centred row of checkable dot buttons and reports clicks on them to a delegate. The
 * setters defined here store their value and call updateCurrentPageDisplay, which discards the old
 * row and builds a new one from the current fields. A click takes another path: the exclusive
 * button group moves the check itself, and clickedItem stores the index and calls the delegate
 * without a rebuild.
 */
#include "app/login/QVPageControl.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QPainter>
#include <cmath>

void QVPageControlCell::paintEvent(QPaintEvent*) {
  if (!drawingBlock) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  drawingBlock(painter, QRectF(rect()), parentWidget(), isChecked(), isDown());
}

QVPageControl::QVPageControl(QWidget* parent) : QWidget(parent) {}

QSizeF QVPageControl::sizeForNumberOfPages(int pages) const {
  // Three pages at the default 10 and 5 give 3 * 10 + 2 * 5 = 40 wide and 10 high.
  return QSizeF(pages * indicatorDiameterSize_ + (pages - 1) * indicatorMargin_, indicatorDiameterSize_);
}

QSize QVPageControl::sizeHint() const {
  return sizeForNumberOfPages(numberOfPages_).toSize();
}

void QVPageControl::setNumberOfPages(int pages) {
  numberOfPages_ = pages;
  // The size hint depends on the page count, so a surrounding layout must be told to ask for it
  // again.
  updateGeometry();
  updateCurrentPageDisplay();
}

void QVPageControl::setCurrentPage(int page) {
  currentPage_ = page;
  updateCurrentPageDisplay();
}

void QVPageControl::setSelectedColor(const QColor& color) {
  selectedColor_ = color;
  updateCurrentPageDisplay();
}

void QVPageControl::setUnselectedColor(const QColor& color) {
  unselectedColor_ = color;
  updateCurrentPageDisplay();
}

void QVPageControl::setHighlightColor(const QColor& color) {
  highlightColor_ = color;
  updateCurrentPageDisplay();
}

void QVPageControl::setUseHandCursor(bool use) {
  useHandCursor_ = use;
  updateCurrentPageDisplay();
}

void QVPageControl::setDrawingBlock(QVPageControlDrawingBlock block) {
  drawingBlock_ = std::move(block);
  updateCurrentPageDisplay();
}

void QVPageControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateCurrentPageDisplay();
}

void QVPageControl::updateCurrentPageDisplay() {
  // Later: a click on a dot may be what rebuilds them.
  if (matrix_) {
    // The old row lives on until the event loop deletes it; unless hidden now, it could still show
    // along with the new dots.
    matrix_->hide();
    matrix_->deleteLater();
  }
  matrix_ = nullptr;
  cells_.clear();
  if (numberOfPages_ < 2 && hidesForSinglePage_) return;
  const QSizeF size = sizeForNumberOfPages(numberOfPages_);
  // Rounds down to whole pixels: a 40-wide row in a 105-wide control starts at floor(32.5) = 32.
  const QPointF origin(std::floor(float((width() - size.width()) / 2)), std::floor(float((height() - size.height()) / 2)));
  matrix_ = new QWidget(this);
  matrix_->setGeometry(QRectF(origin, size).toRect());
  // Owned by the row, so the group and its connection go away together with the dots.
  auto* group = new QButtonGroup(matrix_);
  group->setExclusive(true);
  // The default drawing refers to the control without owning it.
  const QVPageControlDrawingBlock drawing =
      drawingBlock_ ? drawingBlock_
                    : [this](QPainter& painter, const QRectF& frame, QWidget*, bool selected, bool highlighted) {
                        painter.setPen(Qt::NoPen);
                        // Pressed wins over selected, so the current dot also shows the highlight
                        // color while held down.
                        painter.setBrush(highlighted ? highlightColor_ : selected ? selectedColor_ : unselectedColor_);
                        painter.drawEllipse(frame);
                      };
  for (int index = 0; index < numberOfPages_; ++index) {
    auto* cell = new QVPageControlCell(matrix_);
    // Dots step by diameter plus margin: with 10 and 5, index 2 starts at 30.
    cell->setGeometry(QRectF(index * (indicatorDiameterSize_ + indicatorMargin_), 0, indicatorDiameterSize_,
                             indicatorDiameterSize_)
                          .toRect());
    cell->drawingBlock = drawing;
    cell->setUseHandCursor(useHandCursor_);
    // A dot shows no words: a screen reader names the page it stands for.
    cell->setAccessibleName(QCoreApplication::translate("QVPageControl", "Page %1 of %2").arg(index + 1).arg(numberOfPages_));
    group->addButton(cell, index);
    cells_.push_back(cell);
  }
  // A current page out of range leaves the dots unchecked but stays stored, so the page may be set
  // before the page count.
  if (currentPage_ >= 0 && currentPage_ < numberOfPages_) cells_[static_cast<size_t>(currentPage_)]->setChecked(true);
  // idClicked follows clicks, not setChecked, so selecting a page from code does not reach the
  // delegate.
  connect(group, &QButtonGroup::idClicked, this, &QVPageControl::clickedItem);
  // Children added to a parent that is already visible stay hidden until shown.
  matrix_->show();
  update();
}

void QVPageControl::clickedItem(int index) {
  // Stored first, so the delegate already reads the new page from currentPage().
  currentPage_ = index;
  if (delegate_) delegate_->pageControlDidSelectPageAtIndex(this, index);
}
