// test-label: gui
// The upload file window under Qt Test: the comment box's heights, Continue
// then Save without a binder, one upload per chosen binder in the picker's
// order, a clip's whole seconds, a recording to be saved never reaching the
// binder page, Cancel deleting a clip's movie, and a window sent away coming
// back centred when reused.
#include "app/transfer/QVUploadFileWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/uikit/QVChatInputView.h"
#include "app/uikit/QVCommentInputView.h"
#include "model/binder/QVBinder.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;

// The variable exists only so that the call runs while statics are initialised, before any test
// starts. GoogleTest takes ownership of the environment and deletes it.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVUploadFileWindowController_test"));

// A picker whose selection the test writes straight into selected. Its widget is a plain member
// although the window puts it in a layout: the window destroys its picker before the QWidget base
// deletes the children, so the widget has left its parent by then and is not deleted twice.
class ListedPicker final : public QVBinderPicker {
 public:
  QWidget* view() override { return &widget; }
  std::vector<std::shared_ptr<QVBinder>> selectedBinder() override { return selected; }
  void deselectAll() override {
    selected.clear();
    ++deselections;
  }
  void createNewTopic() override {}
  QWidget widget;
  std::vector<std::shared_ptr<QVBinder>> selected;
  int deselections = 0;
};

// A player that plays nothing and records what it is asked. Each opening is kept as the path, a
// space and the kind, as in "/rec.mov 1", so one string comparison checks both.
class StillPlayer final : public QVMoviePlayer {
 public:
  QWidget* view() override { return &widget; }
  void openFile(const QString& path, int kind) override {
    opened.push_back(path.toStdString() + " " + std::to_string(kind));
  }
  void pause() override { ++pauses; }
  // A fraction above one half tells cutting off from rounding: 42 is expected where rounding would
  // give 43.
  double duration() const override { return 42.7; }
  QWidget widget;
  std::vector<std::string> opened;
  int pauses = 0;
};

// Needs no window, since commentHeight is static. The font has the 13 pixels that the window gives
// its input, and the width is fixed at 300 so that the long case has to wrap: 200 characters do
// not fit on one line.
TEST(UploadFileComment, HeightsOfOneLineAndMore) {
  QFont font;
  font.setPixelSize(13);
  const std::pair<QString, int> cases[] = {
      {"", 17},
      {"A short note", 17},
      {"one\ntwo", 32},
      {"one\ntwo\nthree\nfour", 32},
      {QString("word ").repeated(40), 32},  // wraps within the width
  };
  for (const auto& [text, height] : cases)
    EXPECT_EQ(QVUploadFileWindowController::commentHeight(text, font, 300), height) << text.toStdString();
}

// Wires the window to recorders in place of the real services. The picker and player pointers are
// set when the window is made and point into objects it owns, so they may be used only while that
// window lives; player stays null for a screenshot window, which never asks for one.
class UploadFileWindow : public ::testing::Test {
 protected:
  QVUploadFileWindowController::Services services() {
    QVUploadFileWindowController::Services services;
    services.makePicker = [this] {
      auto made = std::make_unique<ListedPicker>();
      picker = made.get();
      return made;
    };
    services.makePlayer = [this](QWidget*) {
      auto made = std::make_unique<StillPlayer>();
      player = made.get();
      return made;
    };
    services.uploadImage = [this](const QImage& image, const std::string& comment,
                                  const QVUploadFileWindowController::Binders& binders) {
      // The list's size goes into the record so that a single call with three binders could not
      // pass for three calls with one.
      uploads.push_back("image " + std::to_string(image.width()) + " " + comment + " to " +
                        binders.at(0)->uuid() + " of " + std::to_string(binders.size()));
    };
    services.uploadMedia = [this](const std::string& movie, std::shared_ptr<const void>, const std::string& comment,
                                  uint64_t duration, const QVUploadFileWindowController::Binders& binders) {
      uploads.push_back("clip " + movie + " " + comment + " " + std::to_string(duration) + "s to " +
                        binders.at(0)->uuid());
    };
    // Answers before returning, so the copy and the reveal are done by the time the button's
    // click() returns.
    services.chooseSavePlace = [this](QWidget*, const QString& proposed,
                                      std::function<void(const QString&)> chosen) {
      proposedNames.push_back(proposed.toStdString());
      chosen(QString::fromStdString(folder + "/saved.mov"));
    };
    services.reveal = [this](const std::string& path) { revealed.push_back(path); };
    // Keeps the wait for an upload short, as uploads start only after the slide. The page push
    // keeps its default unless a test sets it.
    services.slideMilliseconds = 5;
    return services;
  }
  // Wider than the 520 pixels of the preview, so a recorded width of 640 shows that the full
  // picture was sent and not the scaled one.
  static QImage Picture() {
    QImage image(640, 400, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    return image;
  }
  std::shared_ptr<QVBinder> binder(const char* id) { return std::make_shared<QVBinder>(id, "user"); }

  std::string folder = qvtest::MakeTempDir("upload-file-window");
  ListedPicker* picker = nullptr;
  StillPlayer* player = nullptr;
  std::vector<std::string> uploads;
  std::vector<std::string> proposedNames;
  std::vector<std::string> revealed;
};

TEST_F(UploadFileWindow, ContinueThenSaveNeedsABinderThenSendsOnePerBinder) {
  auto window = QVUploadFileWindowController::initWithImage(Picture(), services());
  window->show();
  EXPECT_TRUE(window->showsPreview());
  EXPECT_EQ(window->actionButton()->text(), "Continue");
  EXPECT_FALSE(window->previousButton()->isEnabled());
  window->commentInputView()->setPlainText("See the chart");
  window->actionButton()->click();
  EXPECT_FALSE(window->showsPreview());
  EXPECT_EQ(window->actionButton()->text(), "Save");
  EXPECT_TRUE(window->previousButton()->isEnabled());
  // Save with nothing selected: the click has to return with the alert still open, which is why
  // the alert can be looked up as a child of the window and then dismissed.
  window->actionButton()->click();
  auto* alert = window->findChild<QMessageBox*>();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->text(), QVUploadSendSteps::selectBinderMessage());
  alert->buttons().front()->click();
  EXPECT_FALSE(window->showsPreview());
  EXPECT_TRUE(uploads.empty());
  // Deliberately out of alphabetical order, so that sorting anywhere on the way would show in the
  // list of uploads.
  picker->selected = {binder("B2"), binder("B1"), binder("B3")};
  window->actionButton()->click();
  // Waiting for the first upload is enough for all three, because one closure queues them in a
  // single run of its loop.
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !uploads.empty(); }));
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(uploads, (std::vector<std::string>{"image 640 See the chart to B2 of 1",
                                               "image 640 See the chart to B1 of 1",
                                               "image 640 See the chart to B3 of 1"}));
}

// Continue pushes the preview out to the left as the binder page comes in
// from the right; Previous pushes the other way; the page left is hidden
// once it is out.
TEST_F(UploadFileWindow, PagesPushEachOtherAside) {
  QVUploadFileWindowController::Services slow = services();
  // Slow enough that the look after 150 milliseconds falls in the middle of the push, and still
  // well within the 6000 allowed for its end.
  slow.pushMilliseconds = 3000;
  auto window = QVUploadFileWindowController::initWithImage(Picture(), std::move(slow));
  window->show();
  auto* container = window->findChild<QStackedWidget*>();
  ASSERT_NE(container, nullptr);
  QWidget* preview = container->currentWidget();
  window->actionButton()->click();
  // The stack already names the new page as current when the click returns, although the page is
  // still sliding in.
  QWidget* binders = container->currentWidget();
  ASSERT_NE(binders, preview);
  QTest::qWait(150);
  EXPECT_GT(binders->x(), 0);
  EXPECT_LT(binders->x(), container->width());
  EXPECT_TRUE(preview->isVisible());
  EXPECT_LT(preview->x(), 0);
  // The page left stays visible during the push, so its hiding marks the end; only then is the
  // other page expected at the origin.
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return !preview->isVisible(); }, 6000));
  EXPECT_EQ(binders->pos(), QPoint(0, 0));
  window->previousButton()->click();
  EXPECT_EQ(container->currentWidget(), preview);
  QTest::qWait(150);
  EXPECT_LT(preview->x(), 0);
  EXPECT_GT(binders->x(), 0);
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return !binders->isVisible(); }, 6000));
  EXPECT_EQ(preview->pos(), QPoint(0, 0));
}

// The comment is typed into the chat input inside the comment view, whose
// box is one line high until the text needs a second.
TEST_F(UploadFileWindow, CommentFieldGrowsToTwoLinesOnly) {
  auto window = QVUploadFileWindowController::initWithImage(Picture(), services());
  window->show();
  QVChatInputView* input = window->commentInputView();
  EXPECT_EQ(input->placeHolder(), "Add comment...");
  EXPECT_EQ(window->commentView()->inputScrollView(), input);
  EXPECT_EQ(input->height(), QVUploadFileWindowController::kCommentLineHeight);
  // Typed key by key, so the height is checked through the input's own change signal, as with a
  // user's typing.
  QTest::keyClicks(input, "A short note");
  EXPECT_EQ(input->height(), QVUploadFileWindowController::kCommentLineHeight);
  input->setPlainText("one\ntwo\nthree\nfour");
  EXPECT_EQ(input->height(), QVUploadFileWindowController::kCommentTallHeight);
  input->setPlainText("one");
  EXPECT_EQ(input->height(), QVUploadFileWindowController::kCommentLineHeight);
}

// A window sent away stands above the screen; reused, it comes back centred.
TEST_F(UploadFileWindow, ReusedAfterSendingItShowsCentred) {
  auto window = QVUploadFileWindowController::initWithImage(Picture(), services());
  window->show();
  window->actionButton()->click();
  picker->selected = {binder("B1")};
  window->actionButton()->click();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !uploads.empty(); }));
  // The middle of the window lies above the screen's top edge.
  EXPECT_LT(window->y() + window->height() / 2, 0);  // above the screen
  window->setUploadImage(Picture());
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->showsPreview());
  EXPECT_TRUE(window->commentInputView()->toPlainText().isEmpty());
  // The one deselection comes from setUploadImage; sending does not clear the selection itself.
  EXPECT_EQ(picker->deselections, 1);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window->geometry())) << window->geometry().y();
}

// The movie file is never created: initWithVideo passes the path to the player without looking for
// it, and the fake upload only records the path.
TEST_F(UploadFileWindow, AClipIsSentWithItsWholeSeconds) {
  auto window = QVUploadFileWindowController::initWithVideo(folder + "/rec.mov", false, services());
  EXPECT_EQ(player->opened, std::vector<std::string>{folder + "/rec.mov 1"});
  window->show();
  window->actionButton()->click();
  EXPECT_EQ(player->pauses, 1);  // the binder page pauses the movie
  picker->selected = {binder("B1")};
  window->actionButton()->click();
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !uploads.empty(); }));
  // The two spaces after the movie's name enclose the empty comment.
  EXPECT_EQ(uploads, std::vector<std::string>{"clip " + folder + "/rec.mov  42s to B1"});
}

TEST_F(UploadFileWindow, ARecordingToSaveOffersSaveToLocalOnly) {
  const std::string movie = folder + "/rec.mov";
  std::ofstream(movie) << "movie";
  // A file already stands at the chosen place, so the test also shows that saving replaces its
  // content.
  std::ofstream(folder + "/saved.mov") << "an older file";
  auto window = QVUploadFileWindowController::initWithVideo(movie, true, services());
  window->show();
  EXPECT_EQ(window->actionButton()->text(), "Save To Local");
  window->actionButton()->click();
  EXPECT_TRUE(window->showsPreview());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(proposedNames, std::vector<std::string>{"untitle.mov"});
  std::ifstream saved(folder + "/saved.mov");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "movie");
  EXPECT_EQ(revealed, std::vector<std::string>{folder + "/saved.mov"});
  // Saving copies the recording and leaves the original where it was.
  EXPECT_TRUE(fs::exists(movie));
}

TEST_F(UploadFileWindow, CancelDeletesAClipsMovie) {
  const std::string movie = folder + "/rec.mov";
  std::ofstream(movie) << "movie";
  auto window = QVUploadFileWindowController::initWithVideo(movie, false, services());
  window->show();
  window->cancleButton()->click();
  EXPECT_FALSE(fs::exists(movie));
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(window->uploadvideoFile().empty());
  // At least one, not exactly one: Cancel pauses before deleting the movie, and closing the window
  // pauses again.
  EXPECT_GE(player->pauses, 1);
}

}  // namespace
