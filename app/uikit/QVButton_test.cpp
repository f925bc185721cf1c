// test-label: gui
// Buttons on the offscreen platform: titles and images placed by their
// insets and drawn in the title colour, the filled and link looks with their
// active and inactive states, title colours, shadows and underlines, and the
// pointer shapes.
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include <gtest/gtest.h>

#include "app/uikit/NSPointingHandButton.h"
#include "app/uikit/QVButton.h"
#include "app/uikit/QVButtonTextColor.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVFontExtension.h"
#include "testing/QtTestApplication.h"

namespace {

// Registered while globals are initialised, hence before the tests run. The framework takes
// ownership of the environment, so nothing here deletes it.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVButton_test"));

// Renders with DrawChildren alone, which leaves out the window background: pixels the widget does
// not paint stay transparent, and MeanX passes over them.
QImage Paint(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// The mean x of the pixels close to the colour; -1 when there is none.
double MeanX(const QImage& image, const QColor& color) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      // Nearly opaque pixels within 40 of the colour on each channel count. For pure red, (220,
      // 30, 30) is taken, while the fainter edges of smoothed glyphs are left out.
      if (p.alpha() > 200 && std::abs(p.red() - color.red()) < 40 && std::abs(p.green() - color.green()) < 40 &&
          std::abs(p.blue() - color.blue()) < 40) {
        sum += x;
        ++count;
      }
    }
  }
  // The -1 also avoids a division by zero, and lets a caller tell a missing title from one at the
  // left edge.
  return count ? sum / count : -1;
}

TEST(KitButtonInsets, FrameMovesAndWidthChangesByRightMinusLeft) {
  // The insets are in the order top, left, bottom, right. For {2, 3, 4, 5} the frame moves to x 10
  // + 3 and y 20 + 2, its width becomes 100 + 3 - 5 = 98 and its height 30 + 2 - 4 = 28.
  const struct {
    QVEdgeInsets insets;
    QRectF expected;
  } cases[] = {
      {{1, 5, 0, 0}, {15, 21, 105, 31}},  // x + 5, y + 1, w + 5, h + 1
      {{0, 0, 0, 0}, {10, 20, 100, 30}},
      {{2, 3, 4, 5}, {13, 22, 98, 28}},
      {{0, 4, 0, 4}, {14, 20, 100, 30}},  // equal sides: only moved
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QVButton::insetFrame(QRectF(10, 20, 100, 30), c.insets), c.expected);
  }
}

// Finds the title by its colour in the painted pixels, so the test covers the drawing and not just
// the stored insets. Only the shift between two paintings is checked closely, since that does not
// depend on the glyph shapes.
TEST(KitButtonInsets, TitleDrawnInItsColourWhereItsInsetsPutIt) {
  QVButton button;
  button.resize(160, 30);
  button.setText("OK");
  button.setTextColor(Qt::red);
  EXPECT_EQ(button.textColor(), QColor(Qt::red));
  const double centred = MeanX(Paint(button), Qt::red);
  ASSERT_GT(centred, 0);
  // The middle of a 160-wide button is 80; the slack of 6 allows for letters whose ink is not
  // evenly spread.
  EXPECT_NEAR(centred, 80, 6);
  button.setTexteEdgeInsets({0, 40, 0, 0});
  EXPECT_EQ(button.texteEdgeInsets(), (QVEdgeInsets{0, 40, 0, 0}));
  // Moved by 40 and widened by 40: the centre moves by 60.
  EXPECT_NEAR(MeanX(Paint(button), Qt::red) - centred, 60, 3);
}

TEST(KitCursorButtons, FilledLookAndItsInactiveState) {
  int clicks = 0;
  QObject context;
  // The factory gives the button no parent, so the test has to own it.
  std::unique_ptr<QVCursorButton> button(QVCursorButton::customButtonWithTitle("Accept", &context, [&] { ++clicks; }));
  button->resize(120, 32);
  EXPECT_EQ(button->text(), "Accept");
  EXPECT_EQ(button->font().pointSizeF(), QVFontExtension::operationTextLabelFont().pointSizeF());
  EXPECT_EQ(QVButtonTextColor::textColor(*button), QVColorExtension::quorvelWhiteColor());
  EXPECT_EQ(button->image(), QVCursorButton::blueButtonImage());
  button->click();
  EXPECT_EQ(clicks, 1);
  // The point (5, 16) is at mid-height near the left edge, clear of the rounded corners and of the
  // centred title, so it shows the stretched fill alone.
  EXPECT_NEAR(Paint(*button).pixelColor(5, 16).blue(), QVColorExtension::quorvelBlueColor().blue(), 3);

  button->setActive(false);
  EXPECT_FALSE(button->isEnabled());
  // The point (20, 8) is the middle of the 40 by 16 artwork, where the tint is at full strength.
  EXPECT_EQ(button->image().pixelColor(20, 8), QColor(0xF0, 0xF2, 0xF5));
  // Tinting must keep the artwork's transparency, or the rounded corners would fill in.
  EXPECT_EQ(button->image().pixelColor(0, 0).alpha(), QVCursorButton::blueButtonImage().pixelColor(0, 0).alpha());
  EXPECT_EQ(QVButtonTextColor::textColor(*button), QVColorExtension::quorvelGray60Color());
  // A click on a disabled button emits nothing, so the count stays at 1.
  button->click();
  EXPECT_EQ(clicks, 1);

  button->setActive(true);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_EQ(button->image(), QVCursorButton::blueButtonImage());
  EXPECT_EQ(QVButtonTextColor::textColor(*button), QVColorExtension::quorvelWhiteColor());
  // The title colour reaches the disabled group too, although the button is enabled here.
  EXPECT_EQ(button->palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(Qt::white));
}

// The link is never clicked, so the shared counter can move only through the orphaned button at
// the end.
TEST(KitCursorButtons, LinkLookAndCursors) {
  QObject context;
  int clicks = 0;
  std::unique_ptr<QVCursorButton> link(QVCursorButton::linkStyleButtonWithTitle("Learn more", &context, [&] { ++clicks; }));
  EXPECT_TRUE(link->image().isNull());
  EXPECT_EQ(QVButtonTextColor::textColor(*link), QVColorExtension::quorvelBrandingColor());
  // The factory has already sized the button to its title; no layout or resize has run here.
  EXPECT_GE(link->width(), QFontMetrics(link->font()).horizontalAdvance("Learn more"));
  // No pointer shape of its own unless one is set.
  EXPECT_FALSE(link->testAttribute(Qt::WA_SetCursor));
  link->setCursor(Qt::IBeamCursor);
  EXPECT_EQ(link->cursor().shape(), Qt::IBeamCursor);
  NSPointingHandButton hand;
  EXPECT_EQ(hand.cursor().shape(), Qt::PointingHandCursor);
  // The action goes with its context.
  auto owner = std::make_unique<QObject>();
  std::unique_ptr<QVCursorButton> orphan(QVCursorButton::customButtonWithTitle("X", owner.get(), [&] { ++clicks; }));
  // The context has to go before the click: its destruction breaks the connection, so the click
  // then finds no action to run.
  owner.reset();
  orphan->click();
  EXPECT_EQ(clicks, 0);
}

// Runs the setters one after another on the same button, so each call must also undo what the one
// before it left behind.
TEST(KitButtonTitles, ColourShadowAndUnderline) {
  QPushButton button;
  QVButtonTextColor::setTextWithColorIsUnderLine(button, "Open", Qt::blue, true);
  EXPECT_EQ(button.text(), "Open");
  EXPECT_EQ(QVButtonTextColor::textColor(button), QColor(Qt::blue));
  EXPECT_TRUE(button.font().underline());
  // A false flag has to clear the underline set by the call above, not just leave the font alone.
  QVButtonTextColor::setTextWithColorIsUnderLine(button, "Close", Qt::red, false);
  EXPECT_EQ(button.text(), "Close");
  EXPECT_FALSE(button.font().underline());
  EXPECT_EQ(QVButtonTextColor::textColor(button), QColor(Qt::red));

  QVButtonTextColor::setTextWithColorIsShadow(button, "Shade", Qt::white, true);
  auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(button.graphicsEffect());
  ASSERT_NE(shadow, nullptr);
  EXPECT_EQ(shadow->offset(), QPointF(0, 1));
  EXPECT_EQ(shadow->blurRadius(), 1);
  // The earlier shadow is deleted by this call, so the shadow pointer must not be used after it.
  QVButtonTextColor::setTextWithColorIsShadow(button, "Plain", Qt::white, false);
  EXPECT_EQ(button.graphicsEffect(), nullptr);
  EXPECT_EQ(button.text(), "Plain");

  // A button whose title was empty takes the colour too.
  QPushButton empty;
  // With no effect on the button, the branch that removes a shadow is passed over and only colour
  // and text change.
  QVButtonTextColor::setTextWithColorIsShadow(empty, "New", Qt::green, false);
  EXPECT_EQ(QVButtonTextColor::textColor(empty), QColor(Qt::green));
}

}  // namespace
