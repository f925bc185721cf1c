// A view behind translucent content. The desktop blurs nothing behind a
// window's views, so it always has the one look the other system calls
// inactive: only what every view draws. It keeps a background colour for
// whoever sets it, without painting it. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QVVisualEffectView : public QWidget {
 public:
  explicit QVVisualEffectView(QWidget* parent = nullptr) : QWidget(parent) {}

  const std::optional<QColor>& backgroundColor() const { return backgroundColor_; }
  // Redraws only when the colour changes.
  void setBackgroundColor(const std::optional<QColor>& color) {
    if (color == backgroundColor_) return;
    backgroundColor_ = color;
    update();
  }

 private:
  std::optional<QColor> backgroundColor_;
};
