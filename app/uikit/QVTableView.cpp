#include "app/uikit/QVTableView.h"

#include <QHeaderView>
#include <QMouseEvent>

#include "app/uikit/ExtendedTableViewDelegate.h"
#include "app/uikit/QVTableRowView.h"
#include "app/uikit/QVTableViewAccessible.h"

QVTableView::QVTableView(QWidget* parent) : QTableView(parent) {
  setShowGrid(false);
  horizontalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  verticalHeader()->hide();
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  QVTableViewAccessible::install();
}

double QVTableView::yPositionPastLastRow() const {
  const int rows = model() ? model()->rowCount(rootIndex()) : 0;
  if (rows == 0) return 0;
  const QHeaderView* header = verticalHeader();
  return header->sectionPosition(rows - 1) + header->sectionSize(rows - 1);
}

void QVTableView::mousePressEvent(QMouseEvent* event) {
  const int row = rowAt(event->position().toPoint().y());
  QTableView::mousePressEvent(event);
  if (row != -1 && extendedDelegate_) extendedDelegate_->tableViewDidClickedRow(*this, row);
}

void QVTableView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QTableView::selectionChanged(selected, deselected);
  markRows(deselected, false);
  markRows(selected, true);
}

void QVTableView::markRows(const QItemSelection& rows, bool selected) {
  for (const QModelIndex& index : rows.indexes()) {
    if (auto* rowView = dynamic_cast<QVTableRowView*>(indexWidget(index))) rowView->setSelected(selected);
  }
}
