// The result badge of the verification step: a picture over one line of
// text, "Invalid Code" (red), "Confirmed" (green) or "Code Expired" (grey),
// on a white ground at 0.8 opacity. Its owner shows and hides it. Main
// thread.
#pragma once

#include <QWidget>

class QLabel;

class QVVerifyCenterView : public QWidget {
 public:
  enum ResultType : unsigned { kInvalid = 0, kConfirmed = 1, kExpired = 2 };

  explicit QVVerifyCenterView(QWidget* parent = nullptr);

  // Any other type clears the text and the picture.
  void showWithType(unsigned type);
  QLabel* flagImageView() const { return flagImageView_; }
  QLabel* titleField() const { return titleField_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLabel* flagImageView_;
  QLabel* titleField_;
};
