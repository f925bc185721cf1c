// A bar of two image buttons, "Clip Screen Area" and "Clip Full Screen",
// offered as a component: the buttons have no action. Main thread.
#pragma once

#include <QWidget>

class QVButton;

class GKToolbarView final : public QWidget {
 public:
  // frame: in the parent's coordinates; the buttons keep their distance to
  // the bar's right and top edges when it is resized.
  GKToolbarView(const QRect& frame, QWidget* parent = nullptr);

  QVButton* clipAreaButton() const { return clipAreaButton_; }
  QVButton* clipFullButton() const { return clipFullButton_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QVButton* clipAreaButton_ = nullptr;
  QVButton* clipFullButton_ = nullptr;
  // Each button's frame at making (y down) and the bar's size then.
  QRect areaFrame_;
  QRect fullFrame_;
  QSize madeSize_;
};
