// Told of every press on a row of a QVTableView.
#pragma once

#include <cstdint>

class QVTableView;

class ExtendedTableViewDelegate {
 public:
  virtual ~ExtendedTableViewDelegate() = default;

  // The row under the press (never -1), told once the table has handled the
  // press and its release.
  virtual void tableViewDidClickedRow(QVTableView& tableView, int64_t row) = 0;
};
