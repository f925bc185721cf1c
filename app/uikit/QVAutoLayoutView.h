// A view that fills its parent exactly, following each of the parent's
// resizes, whichever parent it is moved to. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>

class QVAutoLayoutView : public QWidget {
 public:
  explicit QVAutoLayoutView(QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void followParent();

  QPointer<QWidget> followed_;
};
