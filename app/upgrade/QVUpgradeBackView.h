// The rounded grey background of the upgrade progress window: radius 10, grey
// 236/255 filled top to bottom. Main thread.
#pragma once

#include <QWidget>

class QVUpgradeBackView : public QWidget {
 public:
  explicit QVUpgradeBackView(QWidget* parent = nullptr) : QWidget(parent) {}

  static constexpr qreal kCornerRadius = 10;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
