// A cell view inside a QVTableRowView that draws its texts for the ground
// under them: the row's selection fill while the row is selected, else the
// table's own ground, so that they stay readable on either.
#pragma once

#include <QColor>

#include <optional>

class QVTableCellBackground {
 public:
  virtual ~QVTableCellBackground() = default;
  // The selected row's fill; none for the table's ground.
  virtual void setBackgroundStyle(const std::optional<QColor>& selectionFill) = 0;
};
