// A single-column table that tells an extra delegate of every press on a row
// and draws no grid of its own (its row views draw their separators). A
// selected row's QVTableRowView is told that it is selected. A screen reader
// reaches the widgets over the rows (QVTableViewAccessible). Main thread.
#pragma once

#include <QTableView>

class ExtendedTableViewDelegate;

class QVTableView : public QTableView {
 public:
  explicit QVTableView(QWidget* parent = nullptr);

  // Not owned: the delegate must outlive the table or be cleared first.
  ExtendedTableViewDelegate* extendedDelegate() const { return extendedDelegate_; }
  void setExtendedDelegate(ExtendedTableViewDelegate* delegate) { extendedDelegate_ = delegate; }

  // Just past the last row, in the table's content coordinates; 0 without
  // rows.
  double yPositionPastLastRow() const;

 protected:
  // The row is taken before the press is handled: the row under the press,
  // not under the release.
  void mousePressEvent(QMouseEvent* event) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

 private:
  void markRows(const QItemSelection& rows, bool selected);

  ExtendedTableViewDelegate* extendedDelegate_ = nullptr;
};
