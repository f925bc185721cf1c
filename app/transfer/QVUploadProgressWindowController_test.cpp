// test-label: gui
// The upload progress window: which members its picture shows, a cover in
// their place, the default cover where there is nothing to picture, the
// title and bar, the hidden offers, and Cancel reaching the
// delegate only after the window faded out and closed.
#include "app/transfer/QVUploadProgressWindowController.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/uikit/GLGroupChatPicView.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"
#include "testing/WidgetLooks.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVUploadProgressWindowController_test"));

using Member = QVUploadBinderPicture::Member;

TEST(UploadProgressPicture, WhichMembersArePictured) {
  const Member me{"", true, true};
  const Member other{"", false, false};
  const struct {
    std::vector<Member> members;
    std::vector<size_t> pictured;
  } cases[] = {
      {{}, {}},
      {{me}, {0}},                                    // the user alone: the user
      {{other}, {0}},
      {{me, other}, {1}},                             // two: the other one
      {{other, me}, {0}},
      {{other, other}, {1}},                          // two others: the last
      {{me, other, other, other, other}, {4, 3, 2, 1}},  // five: four others from the end
      {{other, other, other, other, me, other}, {5, 3, 2, 1}},
      {{me, other, other}, {2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(QVUploadBinderPicture::picturedMembers(c.members), c.pictured) << c.members.size();
}

class Recorder final : public QVUploadProgressWindowControllerDelegate {
 public:
  void uploadProgressWindowCancle(QVUploadProgressWindowController& controller) override {
    visibleAtCancel = controller.isVisible();
    ++cancels;
  }
  void uploadProgressWindowTryAgain(QVUploadProgressWindowController&) override { ++retries; }
  int cancels = 0;
  int retries = 0;
  bool visibleAtCancel = true;
};

TEST(UploadProgressWindow, ACoverOrTheMembersAndTheDefaultAvatar) {
  const std::string folder = qvtest::MakeTempDir("progress-window");
  QImage cover(64, 64, QImage::Format_RGB32);
  cover.fill(Qt::red);
  cover.save(QString::fromStdString(folder + "/cover.png"));
  QVUploadProgressWindowController window({}, "Preparing to upload...");
  // No binder: the plain image view.
  EXPECT_TRUE(window.imageView()->isVisibleTo(&window));
  EXPECT_FALSE(window.groupChatPicView()->isVisibleTo(&window));
  window.setPicture(QVUploadBinderPicture{folder + "/cover.png", {}});
  EXPECT_TRUE(window.imageView()->isVisibleTo(&window));
  EXPECT_EQ(window.coverImage().pixelColor(1, 1), QColor(Qt::red));
  window.setPicture(QVUploadBinderPicture{"", {{"", true, false}, {"", false, true}}});
  EXPECT_FALSE(window.imageView()->isVisibleTo(&window));
  EXPECT_TRUE(window.groupChatPicView()->isVisibleTo(&window));
  ASSERT_EQ(window.groupChatPicView()->images().size(), 1u);
  EXPECT_EQ(window.groupChatPicView()->presences(), std::vector<bool>{true});
}

// The card's picture is never an empty square: without a binder, with a
// cover not on disk, or with neither cover nor members, the default cover.
TEST(UploadProgressWindow, TheDefaultCoverWhereThereIsNothingToPicture) {
  const struct {
    const char* what;
    std::optional<QVUploadBinderPicture> picture;
  } cases[] = {
      {"no binder", std::nullopt},
      {"a cover not on disk", QVUploadBinderPicture{"/nonexistent/cover.png", {}}},
      {"neither cover nor members", QVUploadBinderPicture{}},
  };
  for (const auto& c : cases) {
    QVUploadProgressWindowController window({}, "Preparing to upload...");
    window.setPicture(c.picture);
    window.show();
    ASSERT_TRUE(qvtest::QtWaitForExposed(&window));
    EXPECT_TRUE(window.imageView()->isVisibleTo(&window)) << c.what;
    EXPECT_FALSE(window.groupChatPicView()->isVisibleTo(&window)) << c.what;
    // The card is near-white: the picture shows on it.
    EXPECT_GT(qvtest::InkedPixels(window, window.imageView()->geometry()), 40) << c.what;
  }
}

TEST(UploadProgressWindow, TitleBarOffersAndCancel) {
  QVUploadProgressWindowController window({}, "Preparing to upload...");
  Recorder recorder;
  window.setDelegate(&recorder);
  EXPECT_EQ(window.titleTextField()->text(), "Preparing to upload...");
  window.setTitle(QString());
  EXPECT_EQ(window.titleTextField()->text(), "");
  window.setIndeterminate(true);
  EXPECT_TRUE(window.isIndeterminate());
  window.setIndeterminate(false);
  window.setProgress(0.375);
  EXPECT_EQ(window.progressBar()->value(), 375);
  EXPECT_FALSE(window.tryAgainButton()->isVisibleTo(&window));
  EXPECT_FALSE(window.saveLocolButton()->isVisibleTo(&window));
  window.tryAgainButton()->click();
  EXPECT_EQ(recorder.retries, 1);
  window.show();
  window.cancleButton()->click();
  EXPECT_EQ(recorder.cancels, 0);  // fading first
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return recorder.cancels == 1; }));
  EXPECT_FALSE(recorder.visibleAtCancel);
}

}  // namespace
