// A window with a drawn header bar across its top (QVCustomHeaderView, 22
// high, as wide as the window and behind its other children), white or dark
// grey by the system's appearance, that moves when its background is dragged.
// Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/uikit/QVCustomHeaderView.h"

class QVCustomWindow : public QWidget {
 public:
  explicit QVCustomWindow(QWidget* parent = nullptr);

  QVCustomHeaderView* headerView() const { return headerView_; }
  // Takes the header in place of the current one (which is deleted).
  void setHeaderView(QVCustomHeaderView* headerView);
  // The header's colour and the window's.
  void setBackgroundColor(const QColor& color);
  void setTitle(const QString& title);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeHeader();

  QPointer<QVCustomHeaderView> headerView_;
};
