// A view that fills itself with its colour; without one it draws nothing of
// its own. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QVBackgroundColorView : public QWidget {
 public:
  explicit QVBackgroundColorView(QWidget* parent = nullptr) : QWidget(parent) {}

  const std::optional<QColor>& backgroundColor() const { return backgroundColor_; }
  // Redraws only when the colour changes.
  void setBackgroundColor(const std::optional<QColor>& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> backgroundColor_;
};
