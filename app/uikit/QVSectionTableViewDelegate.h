// What a QVSectionTableView tells of its rows and asks about their heights.
// The heights are required; the rest is optional (a default that does
// nothing, or, for tableViewShouldSelectAtIndexPath, no answer).
#pragma once

#include <cstdint>
#include <optional>

#include "app/uikit/QVSTIndexPath.h"

class QVSectionTableView;

class QVSectionTableViewDelegate {
 public:
  virtual ~QVSectionTableViewDelegate() = default;

  virtual double tableViewHeightOfRowInSection(QVSectionTableView& tableView, int64_t row,
                                               int64_t section) = 0;
  virtual double tableViewHeightForHeaderInSection(QVSectionTableView& tableView, int64_t section) = 0;
  // No answer: every data row can be selected.
  virtual std::optional<bool> tableViewShouldSelectAtIndexPath(QVSectionTableView& /*tableView*/,
                                                               const QVSTIndexPath& /*indexPath*/) {
    return std::nullopt;
  }
  // A click on a header other than the first is told as row 0 of its section.
  virtual void tableViewDidSelectedAtPath(QVSectionTableView& /*tableView*/,
                                          const QVSTIndexPath& /*indexPath*/) {}
  virtual void tableViewDoubleClickAtPath(QVSectionTableView& /*tableView*/,
                                          const QVSTIndexPath& /*indexPath*/) {}
};
