// test-label: gui
// The upgrade progress window on the offscreen platform: its message reads on
// its light grey back in the light and the dark palette.
#include "app/upgrade/QVManualUpgradeProgressWindowController.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include "testing/QtTestApplication.h"
#include "testing/WidgetLooks.h"

namespace {

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVManualUpgradeProgressWindowController_test"));

TEST(ManualUpgradeProgressWindow, MessageReadsInLightAndDark) {
  const QColor back = QColor::fromRgbF(0.9254902f, 0.9254902f, 0.9254902f);
  for (const auto& [name, look] :
       {std::pair{"light", QApplication::palette()}, std::pair{"dark", qvtest::DarkPalette()}}) {
    qvtest::ScopedPalette palette(look);
    QVManualUpgradeProgressWindowController window;
    const QLabel& message = *window.textField();
    EXPECT_GE(qvtest::ContrastRatio(message.palette().color(message.foregroundRole()), back), 3.0) << name;
  }
}

}  // namespace
