/*
 * Breaks a caption in two and shortens the second line until it fits. The common path is wrapped:
 * wrappedCaptionText splits the text, or gives nothing when it is short enough, and the chosen
 * Shorten member then works on the split caption. The label functions use the label's present
 * width, so it needs its final size first.
 */
#include "app/uikit/QVMultilineTruncate.h"

#include <QFontMetricsF>
#include <QLabel>

QVMultilineTruncate::Measure QVMultilineTruncate::captionMeasure(const QFont& font) {
  // The metrics are copied into the function, so it does not depend on the font object passed in.
  return [metrics = QFontMetricsF(font)](const QString& text) {
    return metrics.boundingRect(QRectF(0, 0, 1e6, 21), Qt::TextSingleLine, text).width();
  };
}

void QVMultilineTruncate::wrappedToTailMultiline(QLabel& label) {
  wrap(label, &QVMultilineTruncate::tailTruncatedCaption);
}

void QVMultilineTruncate::wrappedToMiddleMultiline(QLabel& label) {
  wrap(label, &QVMultilineTruncate::middleTruncatedCaption);
}

QString QVMultilineTruncate::tailMultilineText(const QString& text, const QFont& font, double width) {
  return wrapped(text, font, width, &QVMultilineTruncate::tailTruncatedCaption);
}

QString QVMultilineTruncate::wrapped(const QString& text, const QFont& font, double width, Shorten shorten) {
  const QVMultilineTruncate rules(captionMeasure(font), width);
  const std::optional<QString> lines = rules.wrappedCaptionText(text);
  return lines ? (rules.*shorten)(*lines) : text;
}

void QVMultilineTruncate::wrap(QLabel& label, Shorten shorten) {
  label.setText(wrapped(label.text(), label.font(), label.width(), shorten));
}

std::optional<QString> QVMultilineTruncate::wrappedCaptionText(const QString& text) const {
  if (measure_(text) <= 2 * width_) return std::nullopt;
  const int first = getMaximumLengthOfFirstLine(text);
  return text.left(first) + "\n" + text.mid(first);
}

int QVMultilineTruncate::getMaximumLengthOfFirstLine(const QString& text) const {
  // Strictly narrower: at 10 points a character and width 100, 25 characters start at 12 and drop
  // to 9, as 10 would measure exactly 100. A width too small for one character gives 0.
  const auto narrower = [&](int length) { return measure_(text.left(length)) < width_; };
  // From half the text: shorter while too wide, then longer while it fits.
  int length = static_cast<int>(text.size()) / 2;
  while (length > 0 && !narrower(length)) --length;
  while (length < text.size() && narrower(length + 1)) ++length;
  return length;
}

QString QVMultilineTruncate::tailTruncatedCaption(const QString& caption) const {
  const qsizetype breakAt = caption.indexOf('\n');
  const QString second = breakAt < 0 ? QString() : caption.mid(breakAt + 1);
  if (fits(second) || second.size() == 1) return caption;
  // Keeps at least one character: 16 characters at 10 points in width 100 come down to 7 plus the
  // dots.
  for (qsizetype keep = second.size() - 1; keep >= 1; --keep) {
    const QString candidate = second.left(keep) + "...";
    if (fits(candidate)) return caption.left(breakAt + 1) + candidate;
  }
  return caption;
}

QString QVMultilineTruncate::middleTruncatedCaption(const QString& caption) const {
  const qsizetype breakAt = caption.indexOf('\n');
  const QString second = breakAt < 0 ? QString() : caption.mid(breakAt + 1);
  if (fits(second)) return caption;
  const qsizetype middle = (second.size() - 1) / 2;
  for (qsizetype i = 0; i < middle; ++i) {
    // Each round takes one more character from both sides: for 16 characters middle is 7, so the
    // parts go from 6 and 8 down to 2 and 4, which with the dots measure 90 in width 100.
    const QString candidate = second.left(middle - 1 - i) + "..." + second.mid(middle + 1 + i);
    if (fits(candidate)) return caption.left(breakAt + 1) + candidate;
  }
  return caption;
}
