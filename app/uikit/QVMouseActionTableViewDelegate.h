// Told of the pointer's movement, presses and double clicks over a
// QVMouseActionTableView. Every method is optional (a default that does
// nothing). Locations are in the window's coordinates, as the event gives
// them.
#pragma once

#include <QPointF>

#include <cstdint>

class QVMouseActionTableView;

class QVMouseActionTableViewDelegate {
 public:
  virtual ~QVMouseActionTableViewDelegate() = default;

  virtual void mouseActionTableViewMouseMovedIntoLocation(QVMouseActionTableView& /*tableView*/,
                                                          QPointF /*location*/) {}
  virtual void mouseActionTableViewMouseMovedOutOfViewToLoc(QVMouseActionTableView& /*tableView*/,
                                                            QPointF /*location*/) {}
  virtual void mouseActionTableViewMouseDownAtLocation(QVMouseActionTableView& /*tableView*/,
                                                       QPointF /*location*/) {}
  virtual void mouseActionTableViewRightMouseDownAtLocation(QVMouseActionTableView& /*tableView*/,
                                                            QPointF /*location*/) {}
  // -1 for a double click below the last row.
  virtual void mouseActionTableViewDoubleClickAtRow(QVMouseActionTableView& /*tableView*/, int64_t /*row*/) {}
};
