/*
 * Shows a feed as its actor's picture and one block of rich text. Setting the feed and setting the
 * key both lead to fill, which reads the feed afresh and hands name, comment and key to
 * attributedText; that takes the stretches to mark from highlightRanges. The feed is held weakly,
 * so once its owners have dropped it, fill returns early and the row keeps its last content.
 */
#include "app/popup/QVSearchFeedCell.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QRegularExpression>

#include "app/text/QVStringExtension.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVPopupImages.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFeed.h"
#include "model/member/QVBaseMember.h"

QVSearchFeedCell::QVSearchFeedCell(QWidget* parent)
    : QWidget(parent), avatorImageView_(new QVAvatarImageView(this)), textField_(new QLabel(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(56, 4, 10, 4);
  avatorImageView_->setFixedSize(24, 24);
  layout->addWidget(avatorImageView_, 0, Qt::AlignTop);
  textField_->setWordWrap(true);
  textField_->setTextFormat(Qt::RichText);
  layout->addWidget(textField_, 1);
}

std::vector<std::pair<int, int>> QVSearchFeedCell::highlightRanges(const QString& text, const QString& key) {
  std::vector<std::pair<int, int>> ranges;
  // An empty pattern would match with length zero at every position, so it is answered here with
  // no ranges.
  if (key.isEmpty()) return ranges;
  const QRegularExpression expression(QRegularExpression::escape(key), QRegularExpression::CaseInsensitiveOption);
  // Matches come in ascending order and do not overlap, which attributedText relies on: "ab" in
  // "Abcab" gives (0, 2) and (3, 2), while "aa" in "aaa" gives (0, 2) alone.
  for (auto it = expression.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    ranges.emplace_back(static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()));
  }
  return ranges;
}

QString QVSearchFeedCell::attributedText(const QString& firstName, const QString& comment, const QString& key) {
  const QColor highlight = QColor::fromRgbF(0.99f, 0.86f, 0.28f, 0.8f);
  const QString style = QString("color:%1;font-weight:bold;background-color:rgba(%2,%3,%4,%5)")
                            .arg(QVColorExtension::quorvelBrandingColor().name(), QString::number(highlight.red()),
                                 QString::number(highlight.green()), QString::number(highlight.blue()),
                                 QString::number(highlight.alphaF()));
  // Without an author the comment stands alone, not behind a bare ":".
  QString html = firstName.isEmpty() ? QString() : QString("%1 :&nbsp; ").arg(firstName.toHtmlEscaped());
  // The end of what has been written so far. The comment is cut first and each piece escaped
  // afterwards, because the ranges count characters of the raw text: escaping "a&b" as a whole
  // would move the "b" from 2 to 6. With the key "b" the loop writes the escaped "a&", then the
  // marked "b", and done becomes 3.
  int done = 0;
  for (const auto& [start, length] : highlightRanges(comment, key)) {
    html += comment.mid(done, start - done).toHtmlEscaped();
    html += QString("<span style=\"%1\">%2</span>").arg(style, comment.mid(start, length).toHtmlEscaped());
    done = start + length;
  }
  html += comment.mid(done).toHtmlEscaped();
  return html;
}

void QVSearchFeedCell::setFeedItem(const std::shared_ptr<QVFeed>& feed) {
  feedItem_ = feed;
  fill();
}

void QVSearchFeedCell::setSearchContentKey(const QString& key) {
  searchContentKey_ = key;
  // Without a live feed the key is just stored, and the next setFeedItem uses it; the two setters
  // may therefore be called in either order.
  if (!feedItem_.expired()) fill();
}

void QVSearchFeedCell::fill() {
  const std::shared_ptr<QVFeed> feed = feedItem_.lock();
  if (!feed) return;
  const std::shared_ptr<QVBaseMember> actor = feed->actor();
  QImage picture;
  if (actor && !actor->profilePicture2xPath().empty()) picture = QVPopupImages::imageFromPath(actor->profilePicture2xPath());
  // A missing actor, an empty path and a picture that came back null all end here with the default
  // avatar.
  if (picture.isNull()) picture = QVPopupImages::imageNamed("user_default_avatar");
  avatorImageView_->setPhotoFromImage(picture);
  avatorImageView_->setOnline(actor && actor->isOnline());
  const std::shared_ptr<QVComment> comment = feed->binderComment();
  textField_->setText(attributedText(actor ? QString::fromStdString(actor->firstName()) : QString(),
                                     comment ? QString::fromStdString(comment->text()) : QString(),
                                     searchContentKey_));
}

// Needs no cell, so a height can be had before a row exists. A feed without a comment is measured
// as empty text.
double QVSearchFeedCell::heightForFeed(QVFeed& feed, double maxWidth) {
  const std::shared_ptr<QVComment> comment = feed.binderComment();
  const std::string text = comment ? comment->text() : std::string();
  return QVStringExtension::caculateHeightWithFontType(text, QApplication::font(), maxWidth) + 20;
}
