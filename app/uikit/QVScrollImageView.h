// A strip of pages side by side, each a quarter of the strip's width: a
// picture with a title and a description under it. Its owner scrolls it a
// page at a time; it builds its pages once and neither pages nor animates by
// itself. Texts longer than their usual frames take room from the pictures.
// Main thread.
#pragma once

#include <QImage>
#include <QLabel>
#include <QList>
#include <QStringList>
#include <QWidget>

class QVScrollImageView : public QWidget {
 public:
  // A page without a picture (a null image), a title or a description shows
  // none.
  QVScrollImageView(const QRect& geometry, const QList<QImage>& imageArray, const QStringList& titleArray,
                    const QStringList& descriptionArray, QWidget* parent = nullptr);

  struct PageFrames {
    QRectF image;
    QRectF title;
    QRectF description;
  };
  static constexpr int kTitleHeight = 25;
  static constexpr int kDescriptionHeight = 60;
  static constexpr int kBottomMargin = 10;
  // The page's parts in a strip of this size: the description the given
  // height over 10 from the bottom, the title over it and the picture above
  // (with the usual heights, the picture above 95 from the bottom).
  static PageFrames pageFrames(QSizeF strip, int page, double titleHeight = kTitleHeight,
                               double descriptionHeight = kDescriptionHeight);

  const QList<QImage>& imageArray() const { return imageArray_; }
  const QStringList& titleArray() const { return titleArray_; }
  const QStringList& descriptionArray() const { return descriptionArray_; }

  static QLabel* fetchTitleTextViewWithFrame(const QRectF& frame, const QString& text, QWidget* parent);
  static QLabel* fetchDescriptionTextViewWithFrame(const QRectF& frame, const QString& text, QWidget* parent);

 private:
  void setUpImageView();

  QList<QImage> imageArray_;
  QStringList titleArray_;
  QStringList descriptionArray_;
};
