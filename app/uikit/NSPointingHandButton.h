// A button that shows the pointing hand while the pointer is over it. Main
// thread.
#pragma once

#include <QPushButton>

class NSPointingHandButton : public QPushButton {
 public:
  explicit NSPointingHandButton(QWidget* parent = nullptr) : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
  }
};
