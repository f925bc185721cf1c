// A small red rounded badge with a number in white: unread counts. Numbers
// from 1000 on show as "99+". Main thread.
#pragma once

#include <QString>
#include <QWidget>

class QVBadgeImageView : public QWidget {
 public:
  static QColor badgeColor() { return QColor::fromRgbF(0.9075391f, 0.25f, 0.1769177f); }

  explicit QVBadgeImageView(QWidget* parent = nullptr) : QWidget(parent) {}

  // What a badge shows for a text: "99+" when the number it starts with is
  // 1000 or more, else the text itself.
  static QString badgeText(const QString& text);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  // 25 by 17 without a text; else the text's size and a margin.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};
