// A strip of pages side by side, each a quarter of the strip's width: a
// picture with a title and a description under it. Its owner scrolls it a
// page at a time; it builds its pages once and neither pages nor animates by
// itself. Main thread.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>

class QVScrollImageView : public QWidget {
 public:
  // The pictures are image files or resources by name; a page without a
  // title or a description shows none.
  QVScrollImageView(const QRect& geometry, const QStringList& imageArray, const QStringList& titleArray,
                    const QStringList& descriptionArray, QWidget* parent = nullptr);

  struct PageFrames {
    QRectF image;
    QRectF title;
    QRectF description;
  };
  // The page's parts in a strip of this size: the picture above 95 from the
  // bottom, the title 25 high under it, the description 60 high under that.
  static PageFrames pageFrames(QSizeF strip, int page);

  const QStringList& imageArray() const { return imageArray_; }
  const QStringList& titleArray() const { return titleArray_; }
  const QStringList& descriptionArray() const { return descriptionArray_; }

  static QLabel* fetchTitleTextViewWithFrame(const QRectF& frame, const QString& text, QWidget* parent);
  static QLabel* fetchDescriptionTextViewWithFrame(const QRectF& frame, const QString& text, QWidget* parent);

 private:
  void setUpImageView();

  QStringList imageArray_;
  QStringList titleArray_;
  QStringList descriptionArray_;
};
