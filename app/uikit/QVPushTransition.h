// The push transition between the pages of a stacked container: the new page
// slides in from one side while the current one slides out of the other.
#pragma once

class QStackedWidget;
class QWidget;

class QVPushTransition {
 public:
  enum Direction { kFromLeft, kFromRight };

  // Makes next the container's current page at once; when milliseconds is
  // above zero and a shown page is replaced, the two pages then slide.
  static void push(QStackedWidget& container, QWidget* next, Direction from, int milliseconds);
};
