// The search results' table: a sectioned table that follows the pointer and
// tells its mouse delegate where, in window coordinates, the pointer moved
// and pressed, so that the row under the pointer can be highlighted. Main
// thread.
#pragma once

#include <QPointF>
#include <QSizeF>

#include "app/uikit/QVSectionTableView.h"

class QVGlobalSearchResultTableView;

class QVGlobalSearchResultTableViewDelegate {
 public:
  virtual ~QVGlobalSearchResultTableViewDelegate() = default;
  virtual void globalSearchResultTableViewMouseMovedIntoLocation(QVGlobalSearchResultTableView& table,
                                                                  QPointF location) = 0;
  virtual void globalSearchResultTableViewMouseMovedOutOfViewToLoc(QVGlobalSearchResultTableView& table,
                                                                    QPointF location) = 0;
  virtual void globalSearchResultTableViewMouseDownAtLocation(QVGlobalSearchResultTableView& table,
                                                               QPointF location) = 0;
};

class QVGlobalSearchResultTableView : public QVSectionTableView {
 public:
  explicit QVGlobalSearchResultTableView(QWidget* parent = nullptr);

  // Not owned; cleared by its owner before it goes.
  QVGlobalSearchResultTableViewDelegate* mouseDelegate() const { return mouseDelegate_; }
  void setMouseDelegate(QVGlobalSearchResultTableViewDelegate* delegate) { mouseDelegate_ = delegate; }
  // The room between rows (height) and beside them (width).
  static QSizeF intercellSpacing() { return QSizeF(3, 2); }
  // A window location counts as inside when it lies strictly between 0 and
  // the table's width and height (no conversion, as the table sits at the
  // window's origin in the popup).
  bool isInside(QPointF windowLocation) const;
  // What a pointer move or press at the window location tells the delegate.
  void mouseMovedTo(QPointF windowLocation);
  void mouseDownAt(QPointF windowLocation);

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QVGlobalSearchResultTableViewDelegate* mouseDelegate_ = nullptr;
};
