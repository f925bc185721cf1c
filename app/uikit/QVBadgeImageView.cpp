/*
 * Draws a short text in white, centred on a filled rounded badge. The text is shortened once, in
 * setText, and the size hint and the painting both read that stored result. Both also take their
 * font from BadgeFont, so the measured size fits what is drawn.
 */
#include "app/uikit/QVBadgeImageView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/uikit/QVFontExtension.h"

namespace {

QFont BadgeFont() {
  return QVFontExtension::quorvelBoldFontWithSize(11);
}

// The leading integer of a text as a number reader takes it: blanks, a sign,
// digits; 0 without one, clamped to the int range.
long long LeadingInteger(const QString& text) {
  const QString trimmed = text.trimmed();
  qsizetype i = 0;
  const bool negative = i < trimmed.size() && trimmed[i] == '-';
  if (i < trimmed.size() && (trimmed[i] == '-' || trimmed[i] == '+')) ++i;
  long long value = 0;
  for (; i < trimmed.size() && trimmed[i].isDigit() && trimmed[i].unicode() < 128; ++i) {
    // Capping after each digit keeps value at 2^31 or less, so value * 10 + 9 cannot overflow
    // however many digits follow.
    value = std::min<long long>(value * 10 + trimmed[i].digitValue(), 1LL << 31);
  }
  return negative ? -value : value;
}

}  // namespace

QString QVBadgeImageView::badgeText(const QString& text) {
  // "999" stays and "1000" becomes "99+". A text without a leading number counts as 0 and is kept.
  return LeadingInteger(text) < 1000 ? text : QStringLiteral("99+");
}

void QVBadgeImageView::setText(const QString& text) {
  text_ = badgeText(text);
  updateGeometry();
  update();
}

QSize QVBadgeImageView::sizeHint() const {
  if (text_.isEmpty()) return QSize(25, 17);
  const QSizeF measured = QFontMetricsF(BadgeFont()).size(Qt::TextSingleLine, text_);
  return QSize(int(std::ceil(measured.width())) + 10, int(std::ceil(measured.height())) + 2);
}

void QVBadgeImageView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // A height of 17 gives a radius of 7.5; the max stops a height below 2 from giving a negative
  // one.
  const double radius = std::max(0.0, height() / 2.0 - 1);
  QPainterPath badge;
  badge.addRoundedRect(QRectF(rect()), radius, radius);
  painter.fillPath(badge, badgeColor());
  painter.setFont(BadgeFont());
  painter.setPen(Qt::white);
  painter.drawText(rect(), Qt::AlignCenter, text_);
}
