// A button with a pointer shape of its own (QWidget::setCursor; without one
// it behaves as any button), and the application's two button looks: filled
// ("blue") with a white title, and a link in the branding colour. Main
// thread.
#pragma once

#include <QImage>
#include <QPushButton>
#include <functional>

class QVCursorButton : public QPushButton {
 public:
  explicit QVCursorButton(QWidget* parent = nullptr);

  // action runs on each click while context lives.
  static QVCursorButton* customButtonWithTitle(const QString& title, QObject* context, std::function<void()> action);
  static QVCursorButton* linkStyleButtonWithTitle(const QString& title, QObject* context,
                                                  std::function<void()> action);

  // Active: the blue image, a white title, enabled; inactive: the image
  // tinted light grey, a grey title, disabled.
  void setActive(bool active);

  // The filled button's artwork, drawn stretched behind the title.
  static QImage blueButtonImage();
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static QVCursorButton* make(const QString& title, QObject* context, std::function<void()> action);

  QImage image_;
};
