// test-label: peer
// The binder picker on a private Xvfb, Qt on its xcb platform: a wheel turned
// over the rows of a list longer than the picker (an X button press, as a
// mouse sends it) scrolls the list in its shadow scroll view, and the top band
// follows. The table itself never scrolls, so the wheel has to reach the
// scroll view around it.
#include <QApplication>
#include <QScrollBar>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/transfer/QVTopicSelectionViewController.h"
#include "app/uikit/ITShadowScrollView.h"
#include "model/binder/QVBinder.h"
#include "testing/QtWaitFor.h"
#include "testing/XvfbDesktop.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/FixedTopicSelectionSource.h"

namespace {

constexpr uint8_t kWheelDown = 5;  // X's button of a wheel turned towards the user

TEST(TopicSelectionWheel, AWheelOverTheRowsScrollsTheList) {
  qvtest::XvfbApplication& application = qvtest::XvfbApplication::Get("1024x768x24");
  ASSERT_TRUE(application.ready()) << "no X server";
  qvtest::FakeModelCore model;
  model.signIn("U1");
  QVTopicSelectionSource::Binders binders;
  for (int i = 0; i < 20; ++i) {
    const std::string item = "UB" + std::to_string(i);
    model.core().SetProperty("U1", item, "board_id", "B" + std::to_string(i));
    model.core().SetProperty("U1", item, "name", "Binder " + std::to_string(i));
    model.core().SetProperty("U1", item, "last_feed_timestamp", Json::UInt64(100 - i));
    model.core().SetProperty("U1", item, "access_type", 200);
    binders.push_back(std::make_shared<QVBinder>(item, "U1"));
  }
  QVTopicSelectionViewController picker(std::make_unique<qvtest::FixedTopicSelectionSource>(binders));
  picker.setGeometry(100, 100, 400, 400);
  picker.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&picker));
  ITShadowScrollView* scroll = picker.scrollView();
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the list does not scroll";

  const QPoint over = scroll->viewport()->mapToGlobal(scroll->viewport()->rect().center());
  application.desktop().MovePointer(static_cast<int16_t>(over.x()), static_cast<int16_t>(over.y()));
  application.desktop().Press(kWheelDown);
  application.desktop().Release(kWheelDown);
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return scroll->verticalScrollBar()->value() > 0; }))
      << "a wheel over the rows does not scroll the list";
  EXPECT_EQ(scroll->shadowView()->topMargin(), scroll->verticalScrollBar()->value());
}

}  // namespace
