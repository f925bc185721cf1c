// What a QVSectionTableView asks about its sections and rows. Every method is
// required. Rows are counted within their section.
#pragma once

#include <cstdint>

class QVSectionTableView;
class QVTableRowView;
class QWidget;

class QVSectionTableViewDataSource {
 public:
  virtual ~QVSectionTableViewDataSource() = default;

  virtual int64_t numberOfSectionsInTableView(QVSectionTableView& tableView) = 0;
  virtual int64_t tableViewNumberOfRowsInSection(QVSectionTableView& tableView, int64_t section) = 0;
  virtual bool tableViewIsExpandInSection(QVSectionTableView& tableView, int64_t section) = 0;
  // The views below pass to the table, which owns them from then on; none
  // leaves the row empty (or, for a row view, the cell alone).
  virtual QWidget* tableViewViewForSection(QVSectionTableView& tableView, int64_t section) = 0;
  virtual QWidget* tableViewViewForRowInSection(QVSectionTableView& tableView, int64_t row,
                                                int64_t section) = 0;
  virtual QVTableRowView* tableViewRowViewForRowInSection(QVSectionTableView& tableView, int64_t row,
                                                          int64_t section) = 0;
};
