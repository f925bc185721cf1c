// A translucent white cover laid over a view's content while a long
// operation runs: a spinner, an optional message under it, and every mouse
// event within it swallowed, so nothing below can be used until it goes.
// It keeps its margins to the covered view's edges as that view is resized.
// Main thread.
#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVLineSpinnerView;

class QVProgressCoverView : public QWidget {
 public:
  // geometry in the coordinates of the view it will cover.
  QVProgressCoverView(const QRect& geometry, const QString& message);
  static QVProgressCoverView* progressCoverViewWithFrame(const QRect& geometry, const QString& message) {
    return new QVProgressCoverView(geometry, message);
  }

  // Lays the cover over the view, above its other children.
  void startAnimationForView(QWidget* view);
  // Takes the cover away (it is deleted later).
  void stopAnimation();

  const QString& indicatorMessage() const { return indicatorMessage_; }
  double coverLayerWidth() const { return coverLayerWidth_; }
  QVLineSpinnerView* progressIndicator() const { return progressIndicator_; }
  QLabel* messageTextField() const { return messageTextField_; }
  // Kept for the cover's users; the cover does not draw with it.
  const QColor& coverColor() const { return coverColor_; }
  void setCoverColor(const QColor& color) { coverColor_ = color; }

  // Where the spinner and the message go in a cover of this size: the spinner
  // 12 above the middle with a message, in the middle (60 square) without;
  // once resized, 40 square in the middle.
  static QRectF spinnerFrame(QSizeF bounds, bool hasMessage);
  static QRectF resizedSpinnerFrame(QSizeF bounds) {
    return spinnerFrame(bounds, false).adjusted(10, 10, -10, -10);
  }
  static QRectF messageFrame(QSizeF bounds, double coverLayerWidth);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QString indicatorMessage_;
  double coverLayerWidth_ = 0;
  QVLineSpinnerView* progressIndicator_ = nullptr;
  QLabel* messageTextField_ = nullptr;
  QColor coverColor_;
  QPointer<QWidget> covered_;
};
