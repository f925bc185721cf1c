// The login window's own close button (the window has no title bar): the
// drawn close mark, 16 points square, 6 points in from the parent's left and
// top edges, taking no focus. The owner raises it over its siblings and
// connects its click. Main thread.
#pragma once

#include <QPushButton>

class QVLoginCloseButton : public QPushButton {
 public:
  explicit QVLoginCloseButton(QWidget* parent);
};
