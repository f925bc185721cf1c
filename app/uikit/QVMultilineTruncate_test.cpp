// test-label: gui
// Two-line captions: the split after the first line's characters and the
// second line shortened at its end or in its middle, with a measure of ten
// points a character, then on a label in a real font; index paths of the
// section table.
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "app/uikit/QVMultilineTruncate.h"
#include "app/uikit/QVSTIndexPath.h"
#include "testing/QtTestApplication.h"

namespace {

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVMultilineTruncate_test"));

QVMultilineTruncate TenPerCharacter(double width) {
  return QVMultilineTruncate([](const QString& text) { return 10.0 * text.size(); }, width);
}

const QString kAlphabet = "abcdefghijklmnopqrstuvwxy";  // 25 characters

TEST(KitCaptionRules, SplitOnlyWhatNeedsMoreThanTwoLines) {
  const QVMultilineTruncate rules = TenPerCharacter(100);
  EXPECT_EQ(rules.wrappedCaptionText(kAlphabet.left(20)), std::nullopt);  // exactly two lines
  EXPECT_EQ(rules.getMaximumLengthOfFirstLine(kAlphabet), 9);              // 90 stays below 100
  EXPECT_EQ(rules.wrappedCaptionText(kAlphabet), QString("abcdefghi\njklmnopqrstuvwxy"));
  EXPECT_EQ(TenPerCharacter(35).getMaximumLengthOfFirstLine(kAlphabet), 3);
  EXPECT_EQ(TenPerCharacter(5).getMaximumLengthOfFirstLine(kAlphabet), 0);
}

TEST(KitCaptionRules, SecondLineShortened) {
  const struct {
    double width;
    const char* caption;
    const char* tail;
    const char* middle;
  } cases[] = {
      {100, "abcdefghi\njklmnopqrstuvwxy", "abcdefghi\njklmnop...", "abcdefghi\njk...vwxy"},
      {100, "abcdefghi\njklm", "abcdefghi\njklm", "abcdefghi\njklm"},  // fits already
      {100, "no break at all", "no break at all", "no break at all"},
      {5, "a\nb", "a\nb", "a\nb"},     // one character: never shortened
      {5, "a\nbc", "a\nbc", "a\nbc"},  // nothing fits; no middle in two characters
      {35, "a\nbcdefgh", "a\nbcdefgh", "a\nbcdefgh"},  // the tail needs 40; the middle 4 + 3 too
      {45, "a\nbcdefgh", "a\nb...", "a\n...h"},
  };
  for (const auto& c : cases) {
    const QVMultilineTruncate rules = TenPerCharacter(c.width);
    EXPECT_EQ(rules.tailTruncatedCaption(c.caption), QString(c.tail)) << c.caption << " in " << c.width;
    EXPECT_EQ(rules.middleTruncatedCaption(c.caption), QString(c.middle)) << c.caption << " in " << c.width;
  }
}

TEST(KitCaptionLabels, LabelsWrapInTheirFont) {
  const QString longText = "A binder about the quarterly planning of the northern region's sales";
  for (const bool tail : {true, false}) {
    QLabel label(longText);
    label.resize(120, 40);
    tail ? QVMultilineTruncate::wrappedToTailMultiline(label) : QVMultilineTruncate::wrappedToMiddleMultiline(label);
    const QStringList lines = label.text().split('\n');
    ASSERT_EQ(lines.size(), 2) << label.text().toStdString();
    const QFontMetricsF metrics(label.font());
    EXPECT_LT(metrics.horizontalAdvance(lines[0]), 120);
    EXPECT_LE(metrics.horizontalAdvance(lines[1]), 121);
    EXPECT_TRUE(tail ? lines[1].endsWith("...") : lines[1].contains("...")) << lines[1].toStdString();
    EXPECT_TRUE(longText.startsWith(lines[0]));
  }
  QLabel shortLabel("Short");
  shortLabel.resize(120, 40);
  QVMultilineTruncate::wrappedToTailMultiline(shortLabel);
  EXPECT_EQ(shortLabel.text(), "Short");
}

TEST(KitIndexPaths, SectionThenRow) {
  const QVSTIndexPath path = QVSTIndexPath::indexPathForRow(3, 1);
  EXPECT_EQ(path.section, 1);
  EXPECT_EQ(path.row, 3);
  EXPECT_EQ(path, (QVSTIndexPath{1, 3}));
  EXPECT_NE(path, QVSTIndexPath::indexPathForRow(1, 3));
  EXPECT_TRUE(QRegularExpression("^<QVSTIndexPath: 0x[0-9a-f]+; section = 1; item = 3>$")
                  .match(QString::fromStdString(path.debugDescription()))
                  .hasMatch())
      << path.debugDescription();
}

}  // namespace
