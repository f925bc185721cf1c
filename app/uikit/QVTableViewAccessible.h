// What a screen reader finds in a QVTableView: one table cell a row, named
// and described by the model's accessible text and description of the row,
// holding the widget over the row (its buttons and labels: the table's index
// widget, or a widget on the viewport that its owner lays over the row) while
// the row has one, read as a group. Qt's own table accessibility lists the cells only, so the
// buttons over the rows could not be reached. Main thread.
#pragma once

#include <QAccessibleWidget>
#include <QHash>

class QVTableView;

class QVTableViewAccessible final : public QAccessibleWidget {
 public:
  explicit QVTableViewAccessible(QVTableView* view);
  ~QVTableViewAccessible() override;

  // Makes the interfaces above for QVTableViews and the widgets over their
  // rows; installed once, by the first table made.
  static void install();

  int childCount() const override;
  QAccessibleInterface* child(int index) const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QAccessibleInterface* childAt(int x, int y) const override;

  QVTableView* view() const;
  // The row's cell; null outside the rows.
  QAccessibleInterface* cell(int row) const;

 private:
  // Registered cells by row, made as they are asked for.
  mutable QHash<int, QAccessible::Id> cells_;
};
