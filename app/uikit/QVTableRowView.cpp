#include "app/uikit/QVTableRowView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>

#include "app/uikit/QVTableCellBackground.h"

QVTableRowView::QVTableRowView(QWidget* parent) : QWidget(parent) {
  // The row's own background is what its selection fill blends with, not the
  // table's highlight.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  auto* layout = new QVBoxLayout(this);
  // The separator's line stays clear of the content.
  layout->setContentsMargins(0, 0, 0, 1);
}

void QVTableRowView::setContentView(QWidget* contentView) {
  delete contentView_;
  contentView_ = contentView;
  if (contentView) layout()->addWidget(contentView);
  tellContentView();
}

void QVTableRowView::tellContentView() {
  auto* cell = dynamic_cast<QVTableCellBackground*>(contentView_);
  if (!cell) return;
  const bool filled = selected_ && selectionHighlightStyle_ == kRegular;
  cell->setBackgroundStyle(filled ? std::optional<QColor>(selectionFillColor()) : std::nullopt);
}

void QVTableRowView::setGridColor(const std::optional<QColor>& color) {
  gridColor_ = color;
  update();
}

void QVTableRowView::setHideGrid(bool hide) {
  hideGrid_ = hide;
  update();
}

void QVTableRowView::setSecondarySelectedControlColor(const std::optional<QColor>& color) {
  secondarySelectedControlColor_ = color;
  tellContentView();
  update();
}

void QVTableRowView::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  tellContentView();
  update();
}

void QVTableRowView::setSelectionHighlightStyle(SelectionHighlightStyle style) {
  selectionHighlightStyle_ = style;
  tellContentView();
  update();
}

QRect QVTableRowView::separatorRect() const {
  return QRect(0, height() - 1, width(), 1);
}

QColor QVTableRowView::selectionFillColor() const {
  if (secondarySelectedControlColor_) return *secondarySelectedControlColor_;
  QColor color = palette().color(QPalette::Inactive, QPalette::Highlight);
  color.setAlphaF(0.5f);
  return color;
}

void QVTableRowView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  drawSelection(painter, event->rect());
  drawSeparator(painter);
}

void QVTableRowView::drawSelection(QPainter& painter, const QRect& rect) {
  if (!selected_ || selectionHighlightStyle_ == kNone) return;
  if (selectionHighlightStyle_ != kRegular) {
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.state |= QStyle::State_Selected;
    style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &option, &painter, this);
    return;
  }
  // Source over: a translucent fill blends with what lies below.
  painter.fillRect(rect.intersected(this->rect()), selectionFillColor());
}

void QVTableRowView::drawSeparator(QPainter& painter) {
  if (hideGrid_) return;
  painter.fillRect(separatorRect(), gridColor_.value_or(palette().color(QPalette::Mid)));
}
