// test-label: gui
// The palette, colour texts, branding colour and fonts; the custom window with
// its header bar and the background, grid and fill-the-parent views, painted
// on the offscreen Qt platform.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "app/config/QVConfigureManager.h"
#include "app/uikit/QVAutoLayoutView.h"
#include "app/uikit/QVBackgroundColorView.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVCustomWindow.h"
#include "app/uikit/QVFontExtension.h"
#include "app/uikit/QVGridView.h"
#include "app/uikit/QVLeftContentView.h"
#include "app/uikit/QVTailTruncatedLabel.h"
#include "app/uikit/QVVisualEffectView.h"
#include "testing/QtWaitFor.h"
#include "testing/WidgetLooks.h"

namespace {

class KitViewsApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "QVKitViews_test";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }

 private:
  QApplication* application_ = nullptr;
};
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new KitViewsApplication);

// The widget painted on a transparent image of its size.
QImage Paint(QWidget& widget) { return qvtest::PaintedOver(widget, Qt::transparent); }

// ---- colours ----

TEST(QVKitColorText, HexStrings) {
  struct Case {
    const char* text;
    std::optional<QRgb> rgb;  // none: no colour
  };
  const Case cases[] = {
      {"#00C853", qRgb(0x00, 0xC8, 0x53)},
      {"FF0000", qRgb(0x0F, 0x00, 0x00)},  // "F0000": the first character is skipped, whatever it is
      {"00C853", qRgb(0x00, 0xC8, 0x53)},  // "0C853" is the same number
      {"#", qRgb(0, 0, 0)},
      {"#zz", qRgb(0, 0, 0)},
      {"#FF00C853", qRgb(0x00, 0xC8, 0x53)},   // eight digits: the last six
      {"#0x112233", qRgb(0x11, 0x22, 0x33)},   // a scanner's prefix
      {"#123456789", qRgb(0xFF, 0xFF, 0xFF)},  // beyond 32 bits: all ones
      {"#ff0000", qRgb(0xFF, 0x00, 0x00)},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<QColor> color = QVColorExtension::quorvelColorWithHexString(std::string(c.text));
    ASSERT_EQ(color.has_value(), c.rgb.has_value());
    if (!color) continue;
    EXPECT_EQ(color->rgb(), *c.rgb);
    EXPECT_EQ(color->alphaF(), 1.f);
  }
  EXPECT_EQ(QVColorExtension::quorvelColorWithHexString(std::nullopt), std::nullopt);
}

TEST(QVKitColorText, GreenIsItsHexText) {
  EXPECT_EQ(QVColorExtension::quorvelColorWithHexString(std::string("#00C853"))->rgba(),
            QVColorExtension::quorvelGreenColor().rgba());
  EXPECT_EQ(QVColorExtension::quorvelColorWithHex(0xAB00C853, 0.5).rgba(),
            QVColorExtension::quorvelColorWithHex(0x00C853, 0.5).rgba());
  EXPECT_NEAR(QVColorExtension::quorvelColorWithHex(0x00C853, 0.5).alphaF(), 0.5, 1e-4);  // 16-bit components
  EXPECT_NEAR(QVColorExtension::brandingColor().alphaF(), 0.81, 1e-4);
  EXPECT_NEAR(QVColorExtension::quorvelMeetBaseColor().redF(), 0.99, 1e-4);
}

class BrandingProfile final : public QVConfigureProfile {
 public:
  explicit BrandingProfile(std::string color) : color_(std::move(color)) {}
  std::map<std::string, std::string> orgTagsInfo() const override { return {{"B_Branding_Color", color_}}; }
  std::string brandingBinderCoverPath() const override { return std::string(); }
  bool haveBrandingRecordClipWaterMark() const override { return false; }
  std::string brandingRecordClipWaterMarkPath() const override { return std::string(); }
  std::string userToken() const override { return std::string(); }

 private:
  std::string color_;
};

TEST(QVKitColorText, BrandingColourFollowsTheOrganisation) {
  QVConfigureManager& manager = QVConfigureManager::sharedInstance();
  manager.resetConfiguration();
  EXPECT_EQ(QVColorExtension::quorvelBrandingColor(), QVColorExtension::quorvelBlueColor());
  manager.setProfileFactory(
      [](std::function<void()>) { return std::make_unique<BrandingProfile>("#FF0000"); });
  manager.initConfiguration();
  EXPECT_EQ(QVColorExtension::quorvelBrandingColor().rgba(), qRgb(0xFF, 0, 0));
  manager.resetConfiguration();
  manager.setProfileFactory(nullptr);
  EXPECT_EQ(QVColorExtension::quorvelBrandingColor(), QVColorExtension::quorvelBlueColor());
}

// ---- fonts ----

TEST(QVKitFonts, WeightsAndSizes) {
  EXPECT_EQ(QVFontExtension::operationTextLabelFont().pointSizeF(), 15);
  EXPECT_EQ(QVFontExtension::operationTextLabelFont().weight(), QFont::Normal);
  EXPECT_EQ(QVFontExtension::quorvelBoldFontWithSize(12).weight(), QFont::Bold);
  EXPECT_EQ(QVFontExtension::quorvelSemiBoldFontWithSize(12).weight(), QFont::Bold);
  EXPECT_EQ(QVFontExtension::quorvelLightFontWithSize(12).weight(), QFont::Normal);
  EXPECT_EQ(QVFontExtension::quorvelMediumFontWithSize(12).weight(), QFont::Medium);
  EXPECT_EQ(QVFontExtension::mediumFontForVersion(12, 1403.9).weight(), QFont::Medium);  // rounds to 1404
  EXPECT_EQ(QVFontExtension::mediumFontForVersion(12, 1403.4).weight(), QFont::Normal);
  EXPECT_EQ(QVFontExtension::quorvelTitleBarFontWithSize(11).pointSizeF(), 11);
}

// ---- windows and views ----

TEST(QVKitWindows, HeaderSpansTheTopAndFollowsTheWidth) {
  QVCustomWindow window;
  window.resize(400, 300);
  window.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&window));
  ASSERT_NE(window.headerView(), nullptr);
  EXPECT_EQ(window.headerView()->geometry(), QRect(0, 0, 400, 22));
  EXPECT_FALSE(window.headerView()->drawTitle());
  window.resize(520, 300);
  QTest::qWait(20);
  EXPECT_EQ(window.headerView()->geometry(), QRect(0, 0, 520, 22));
  // Behind every other child.
  auto* child = new QWidget(&window);
  child->show();
  window.resize(530, 300);
  EXPECT_EQ(window.children().indexOf(window.headerView()), 0);
}

TEST(QVKitWindows, HeaderHasRoundedTopCorners) {
  QVCustomWindow window;
  window.resize(200, 100);
  window.setBackgroundColor(Qt::blue);
  EXPECT_EQ(window.headerView()->backgroundColor(), QColor(Qt::blue));
  const QImage header = Paint(*window.headerView());
  EXPECT_EQ(qAlpha(header.pixel(0, 0)), 0);         // outside the top-left arc
  EXPECT_EQ(qAlpha(header.pixel(199, 0)), 0);       // outside the top-right arc
  EXPECT_EQ(header.pixel(0, 21), qRgb(0, 0, 255));  // square bottom corners
  EXPECT_EQ(header.pixel(199, 21), qRgb(0, 0, 255));
  EXPECT_EQ(header.pixel(100, 10), qRgb(0, 0, 255));
  window.headerView()->setBackgroundColor(std::nullopt);
  EXPECT_EQ(Paint(*window.headerView()).pixel(100, 10), qRgb(255, 255, 255));  // white without a colour
}

TEST(QVKitWindows, TitleColourFollowsTheKeyWindow) {
  EXPECT_EQ(QVCustomHeaderView::titleColor(true), QColor(50, 50, 50));
  EXPECT_EQ(QVCustomHeaderView::titleColor(false), QColor(80, 80, 80));
}

TEST(QVKitWindows, BackgroundViewDrawsOnlyWithAColour) {
  QVBackgroundColorView view;
  view.resize(30, 20);
  EXPECT_EQ(qAlpha(Paint(view).pixel(15, 10)), 0);
  view.setBackgroundColor(QColor(Qt::green));
  EXPECT_EQ(Paint(view).pixel(15, 10), QColor(Qt::green).rgb());
  QVGridView grid;
  grid.resize(10, 10);
  EXPECT_EQ(Paint(grid).pixel(5, 5), QVColorExtension::quorvelGridColor().rgb());
}

// Views no window of the application builds: each draws nothing of its own,
// and the effect view keeps the colour it is given without painting it.
TEST(QVKitWindows, ViewsNamedForLayoutsDrawNothingOfTheirOwn) {
  QVLeftContentView left;
  QVVisualEffectView effect;
  const struct {
    const char* view;
    QWidget* widget;
  } rows[] = {{"QVLeftContentView", &left}, {"QVVisualEffectView", &effect}};
  effect.setBackgroundColor(QColor(Qt::red));
  EXPECT_EQ(effect.backgroundColor(), QColor(Qt::red));
  for (const auto& row : rows) {
    row.widget->resize(20, 10);
    EXPECT_EQ(qAlpha(Paint(*row.widget).pixel(10, 5)), 0) << row.view;
  }
}

TEST(QVKitWindows, PageTextureTilesItsImage) {
  const QBrush texture = QVColorExtension::quorvelPageTextureColor();
  ASSERT_EQ(texture.style(), Qt::TexturePattern);
  const QImage tile = texture.textureImage();
  EXPECT_EQ(tile.text("name"), "texture_page");
  ASSERT_FALSE(tile.isNull());
  // Filled over an area three tiles wide and high, each tile repeats the
  // image from the area's origin.
  QImage area(tile.width() * 3, tile.height() * 3, QImage::Format_RGB32);
  area.fill(Qt::black);
  QPainter(&area).fillRect(area.rect(), texture);
  bool grained = false;
  for (int y = 0; y < area.height(); ++y) {
    for (int x = 0; x < area.width(); ++x) {
      const QRgb expected = tile.pixel(x % tile.width(), y % tile.height());
      ASSERT_EQ(area.pixel(x, y), expected) << x << "," << y;
      grained = grained || expected != tile.pixel(0, 0);
    }
  }
  EXPECT_TRUE(grained) << "a flat colour, no pattern";
}

TEST(QVKitWindows, AutoLayoutViewFillsEachParent) {
  QWidget first;
  first.resize(120, 80);
  first.show();
  auto* view = new QVAutoLayoutView(&first);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 120, 80));
  first.resize(150, 90);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 150, 90));
  QWidget second;
  second.resize(60, 40);
  second.show();
  view->setParent(&second);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 60, 40));
  first.resize(300, 300);  // the old parent no longer moves it
  second.resize(70, 50);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 70, 50));
}

// A one-line label narrower than its text shows the text's head and an
// ellipsis, and draws exactly that; its text stays whole.
TEST(QVKitLabels, TailTruncatedLabelShowsAnEllipsisWhenNarrow) {
  QVTailTruncatedLabel label("12/1/26 9:00 AM  \u2022  30 mins 0 sec");
  label.resize(1000, 20);
  EXPECT_EQ(label.displayedText(), label.text());
  label.resize(80, 20);
  const QString shown = label.displayedText();
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith("12/")) << shown.toStdString();
  EXPECT_EQ(label.text(), "12/1/26 9:00 AM  \u2022  30 mins 0 sec");
  // Drawn: the same label as a plain one showing the shortened text.
  QLabel plain(shown);
  plain.resize(label.size());
  EXPECT_EQ(label.grab().toImage(), plain.grab().toImage());
}

}  // namespace
