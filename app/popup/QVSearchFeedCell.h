// A chat found inside a binder: the author's picture, "first name :  " and
// the comment, with every occurrence of the search text in the comment
// highlighted (matched literally, without regard to case). Main thread.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

#include "app/uikit/QVAvatarImageView.h"

class QVFeed;

class QVSearchFeedCell : public QWidget {
 public:
  explicit QVSearchFeedCell(QWidget* parent = nullptr);

  // Not owned; fills the cell.
  void setFeedItem(const std::shared_ptr<QVFeed>& feed);
  const std::weak_ptr<QVFeed>& feedItem() const { return feedItem_; }
  // Fills the cell again when a feed is set.
  void setSearchContentKey(const QString& key);
  const QString& searchContentKey() const { return searchContentKey_; }
  // The comment's height in the system font wrapped at the width, plus 20.
  static double heightForFeed(QVFeed& feed, double maxWidth);
  // Where the key occurs in the text, as (start, length), literally and
  // without regard to case; none for an empty key.
  static std::vector<std::pair<int, int>> highlightRanges(const QString& text, const QString& key);
  // The cell's text as rich text: the prefix, then the comment with its
  // matches highlighted.
  static QString attributedText(const QString& firstName, const QString& comment, const QString& key);

  QLabel* textField() const { return textField_; }
  QVAvatarImageView* avatorImageView() const { return avatorImageView_; }

 private:
  void fill();

  std::weak_ptr<QVFeed> feedItem_;
  QString searchContentKey_;
  QVAvatarImageView* avatorImageView_;
  QLabel* textField_;
};
