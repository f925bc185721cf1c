// The red banner in which the login window shows its error messages: a
// rounded view (radius 3) with the text centred in white, at most three
// lines; a message that does not fit the banner at the regular size is set
// smaller. Its owner shows and hides it. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

class QVErrorView : public QWidget {
 public:
  explicit QVErrorView(QWidget* parent = nullptr);

  QLabel* textField() const { return textField_; }
  QString text() const;
  void setText(const QString& text);
  const QColor& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  static constexpr double kSmallestFontSize = 11;
  void fitText();

  QLabel* textField_;
  QColor backgroundColor_ = QColor(0xD9, 0x47, 0x4A);
};
