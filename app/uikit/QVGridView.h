// A view filled with the palette's grid colour. Main thread.
#pragma once

#include <QWidget>

class QVGridView : public QWidget {
 public:
  explicit QVGridView(QWidget* parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent* event) override;
};
