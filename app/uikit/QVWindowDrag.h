// Moves a window when its background is dragged. The move is handed to the
// window manager only once the pointer has gone past the platform's drag
// distance with the left button held: a window manager told to move a window
// after the button is already up follows the pointer until the next click, so
// a plain click must never start one. Installed on a widget, it watches the
// presses and moves that reach it, its children's unhandled ones included
// (a child that takes a press, such as a button or a field, keeps its drag).
// Main thread.
#pragma once

#include <QObject>
#include <QPointF>
#include <optional>

class QWidget;

class QVWindowDrag final : public QObject {
 public:
  // The helper is the widget's child and goes with it.
  static void install(QWidget* widget);

 private:
  explicit QVWindowDrag(QWidget* widget);
  bool eventFilter(QObject* watched, QEvent* event) override;

  QWidget* widget_;
  // Where the left button went down (global), while it is held.
  std::optional<QPointF> pressedAt_;
};
