// The bar drawn across the top of a QVCustomWindow: filled with its colour
// (white when none) with rounded top corners of radius 4, and, when asked,
// the window's title in the middle. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QVCustomHeaderView : public QWidget {
 public:
  static constexpr int kHeight = 22;
  static constexpr qreal kCornerRadius = 4;
  static constexpr qreal kTitleFontSize = 13;

  explicit QVCustomHeaderView(QWidget* parent = nullptr);

  const std::optional<QColor>& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const std::optional<QColor>& color);
  bool drawTitle() const { return drawTitle_; }
  void setDrawTitle(bool drawTitle) { drawTitle_ = drawTitle; }

  // The title's colour: darker while its window is the active one.
  static QColor titleColor(bool windowIsKey) {
    return QColor(windowIsKey ? 50 : 80, windowIsKey ? 50 : 80, windowIsKey ? 50 : 80);
  }
  static QColor titleShadowColor() { return QColor(240, 240, 240); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  std::optional<QColor> backgroundColor_;
  bool drawTitle_ = false;
};
