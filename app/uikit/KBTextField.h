// A text field drawn as a one-point grey rounded border (radius 4) around its
// base colour; in password mode (QLineEdit::Password) it is the secure twin
// of the same look. A Qt widget has no separate cell: the drawing the two
// cell classes would carry is the field's own. Main thread.
#pragma once

#include <QLineEdit>

class KBTextField : public QLineEdit {
 public:
  explicit KBTextField(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The base colour the palette had: the field's own panel is made
  // transparent so that only the rounded inside is painted with it.
  QColor background_;
};
