// A page found inside a binder: its picture (web, note, else its thumbnail
// or the page stand-in, cropped to the picture's size) and its name, cut at
// the tail with an ellipsis when the row is narrower. Main thread.
#pragma once

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <memory>

class QVPage;

class QVSearchPageCell : public QWidget {
 public:
  explicit QVSearchPageCell(QWidget* parent = nullptr);

  // Not owned; fills the cell.
  void setPageItem(const std::shared_ptr<QVPage>& page);
  const std::weak_ptr<QVPage>& pageItem() const { return pageItem_; }

  QLabel* coverImageView() const { return coverImageView_; }
  const QImage& coverImage() const { return coverImage_; }
  QLabel* textField() const { return textField_; }

 private:
  std::weak_ptr<QVPage> pageItem_;
  QLabel* coverImageView_;
  QLabel* textField_;
  QImage coverImage_;
};
