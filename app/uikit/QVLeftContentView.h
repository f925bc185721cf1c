// The left part of a window's content: a plain view that draws only what
// every view draws, named so that a window's layout can say which part it
// is. Main thread.
#pragma once

#include <QWidget>

class QVLeftContentView : public QWidget {
 public:
  explicit QVLeftContentView(QWidget* parent = nullptr) : QWidget(parent) {}
};
