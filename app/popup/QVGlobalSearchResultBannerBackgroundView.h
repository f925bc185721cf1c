// A banner's background for search layouts: its bounds filled, as a rounded
// rectangle of radius 5, with white at 0.95 alpha from top to bottom. Main
// thread.
#pragma once

#include <QWidget>

class QVGlobalSearchResultBannerBackgroundView : public QWidget {
 public:
  using QWidget::QWidget;
  static constexpr double kCornerRadius = 5;

 protected:
  void paintEvent(QPaintEvent* event) override;
};
