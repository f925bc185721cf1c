// The row views of the search results, their separators inset: a result row
// by 5 pt on either side, a "More..." row by 40 pt on the left and 5 pt on
// the right. Main thread.
#pragma once

#include "app/uikit/QVTableRowView.h"

class QVSearchResultTableRow : public QVTableRowView {
 public:
  using QVTableRowView::QVTableRowView;
  QRect separatorRect() const override { return QRect(5, height() - 1, width() - 10, 1); }
};

class QVSearchMoreResultTableRow : public QVTableRowView {
 public:
  using QVTableRowView::QVTableRowView;
  QRect separatorRect() const override { return QRect(40, height() - 1, width() - 45, 1); }
};
