// A window without the desktop's frame that still takes the keyboard focus
// when it is activated. Main thread.
#pragma once

#include <QWidget>

class QVKeyWindow : public QWidget {
 public:
  explicit QVKeyWindow(QWidget* parent = nullptr) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {}
  bool canBecomeKeyWindow() const { return true; }
};
