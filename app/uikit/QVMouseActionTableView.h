// A QVTableView that also tells a mouse delegate of the pointer's movement,
// left and right presses and double clicks. A right press goes no further:
// the table neither selects nor shows a menu for it. Main thread.
#pragma once

#include <QPointF>
#include <QSizeF>

#include "app/uikit/QVTableView.h"

class QVMouseActionTableViewDelegate;

class QVMouseActionTableView : public QVTableView {
 public:
  explicit QVMouseActionTableView(QWidget* parent = nullptr);

  // Not owned: the delegate must outlive the table or be cleared first.
  QVMouseActionTableViewDelegate* mouseDelegate() const { return mouseDelegate_; }
  void setMouseDelegate(QVMouseActionTableViewDelegate* delegate) { mouseDelegate_ = delegate; }

  // Whether a pointer at this window location counts as over a table of this
  // size: strictly inside (0, 0)-(width, height). The table's place in the
  // window is not taken into account.
  static bool isLocationInside(QPointF windowLocation, QSizeF tableSize);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QVMouseActionTableViewDelegate* mouseDelegate_ = nullptr;
};
