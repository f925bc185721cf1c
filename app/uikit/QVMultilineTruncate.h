// A caption wrapped onto two lines whose second line is shortened, at its
// end or in its middle, until it fits the width of its field. The rules work
// on a measure of text width so that they can be checked without a font;
// the label operations measure in the label's font. Main thread for labels.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QFont;
class QLabel;

class QVMultilineTruncate {
 public:
  // The width a text needs on one line.
  using Measure = std::function<double(const QString&)>;

  QVMultilineTruncate(Measure measure, double width) : measure_(std::move(measure)), width_(width) {}
  // The measure of one caption line (21 points high) in the font.
  static Measure captionMeasure(const QFont& font);

  // The label's text on two lines, the second shortened at its end (tail) or
  // in its middle; a text that fits on two lines is set again unchanged.
  static void wrappedToTailMultiline(QLabel& label);
  static void wrappedToMiddleMultiline(QLabel& label);
  // The text as wrappedToTailMultiline sets it in a field of the width.
  static QString tailMultilineText(const QString& text, const QFont& font, double width);

  // The text split after the first line's characters; none when the whole
  // text needs at most twice the width.
  std::optional<QString> wrappedCaptionText(const QString& text) const;
  // The number of leading characters that stay narrower than the width.
  int getMaximumLengthOfFirstLine(const QString& text) const;
  // The caption with its second line (after the first line break) shortened
  // to fit, or unchanged when it fits already or nothing fits.
  QString tailTruncatedCaption(const QString& caption) const;
  QString middleTruncatedCaption(const QString& caption) const;

 private:
  using Shorten = QString (QVMultilineTruncate::*)(const QString&) const;
  static QString wrapped(const QString& text, const QFont& font, double width, Shorten shorten);
  static void wrap(QLabel& label, Shorten shorten);
  bool fits(const QString& text) const { return measure_(text) <= width_; }

  Measure measure_;
  double width_;
};
