// test-label: gui
// The About window on the offscreen platform: the version line, the title,
// and the links, which go to the product site over https.
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/config/QVAppPaths.h"
#include "app/settings/QVAboutWindowController.h"
#include "app/uikit/QVCursorButton.h"
#include "testing/QtTestApplication.h"
#include "testing/WidgetLooks.h"

namespace {

const auto* const kAboutApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVAboutWindow_test"));

TEST(QVAboutWindowTexts, VersionLine) {
  EXPECT_EQ(QVAboutWindowController::versionText("7.2", "1234"), "Version: 7.2(1234)");
}

TEST(QVAboutWindowTexts, WindowShowsNameVersionAndLinksOpenOverHttps) {
  std::vector<QUrl> opened;
  auto* window = new QVAboutWindowController([&opened](const QUrl& url) { opened.push_back(url); });
  window->show();
  const QString name = QString::fromStdString(QVAppPaths::appDisplayName());
  EXPECT_EQ(window->windowTitle(), "About " + name);
  EXPECT_EQ(window->titleLabel()->text(), name);
  EXPECT_EQ(window->versionLabel()->text().toStdString(),
            "Version: " + QVAppPaths::appShortVersion() + "(" + QVAppPaths::appBuildVersion() + ")");
  EXPECT_FALSE(window->cLabel()->text().isEmpty());
  QTest::mouseClick(window->termsButton(), Qt::LeftButton);
  QTest::mouseClick(window->privacyButton(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].toString(), "https://www.quorvel.com/terms-of-service/");
  EXPECT_EQ(opened[1].toString(), "https://www.quorvel.com/privacy/");
  EXPECT_EQ(window->termsButton()->cursor().shape(), Qt::PointingHandCursor);
  // Closing deletes it.
  QSignalSpy destroyed(window, &QObject::destroyed);
  window->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(destroyed.count(), 1);
}

// The logo shows though the application set no icon of its own, and the
// links read on the window's ground in the light and the dark palette.
TEST(QVAboutWindowLook, LogoAndReadableLinksInLightAndDark) {
  for (const auto& [name, look] :
       {std::pair{"light", QApplication::palette()}, std::pair{"dark", qvtest::DarkPalette()}}) {
    qvtest::ScopedPalette palette(look);
    QVAboutWindowController window([](const QUrl&) {});
    EXPECT_FALSE(window.logoLabel()->pixmap().isNull()) << name;
    const QColor ground = window.palette().color(QPalette::Window);
    for (const QVCursorButton* link : {window.termsButton(), window.privacyButton()}) {
      EXPECT_GE(qvtest::ContrastRatio(link->palette().color(QPalette::ButtonText), ground), 3.0)
          << name << " " << link->text().toStdString();
    }
  }
}

}  // namespace
