// test-label: gui
// The binder picker under Qt Test (offscreen) on a fake binder list: a binder
// made through the new-binder window listed first and chosen, Done without a
// name making nothing, a click choosing and unchoosing, the search running
// 0.25 s after the last keystroke, a list update keeping the search and the
// choice, the picker window's buttons, and the drop target taking files only.
#include "app/transfer/QVTopicSelectionViewController.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

#include "app/transfer/QVDragDropImageView.h"
#include "app/transfer/QVNewBinderWindowController.h"
#include "app/transfer/QVSelectionTopicCellView.h"
#include "app/transfer/QVTopicSelectionWindowController.h"
#include "app/uikit/ITShadowScrollView.h"
#include "app/uikit/QVMouseActionTableView.h"
#include "app/uikit/QVSearchField.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModelImp.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

const auto* const kApplication = ::testing::AddGlobalTestEnvironment(
    new qvtest::QtTestApplication<QApplication>("QVTopicSelectionViewController_test"));

struct FakeList {
  QVTopicSelectionSource::Binders binders;
  QVTopicSelectionSource::Hooks hooks;
  std::vector<std::string> created;
};

class ListSource final : public QVTopicSelectionSource {
 public:
  explicit ListSource(std::shared_ptr<FakeList> list) : list_(std::move(list)) {}
  void renew(Hooks hooks) override { list_->hooks = std::move(hooks); }
  Binders binders() override { return list_->binders; }
  void createBinderWithName(const std::string& name) override { list_->created.push_back(name); }

 private:
  std::shared_ptr<FakeList> list_;
};

class TopicPicker : public ::testing::Test {
 protected:
  TopicPicker() {
    core_.signIn("U1");
    list_->binders = {Binder("b1", "Quarterly planning", 300), Binder("b2", "Design reviews", 200),
                      Binder("b3", "Planning poker", 100)};
  }
  ~TopicPicker() override { QVBinderListModelImp::releaseSharedInstance(); }

  std::shared_ptr<QVBinder> Binder(const std::string& id, const std::string& name, uint64_t lastFeed) {
    auto& core = core_.core();
    const std::string item = "UB" + id;
    core.SetProperty("U1", item, "board_id", id);
    core.SetProperty("U1", item, "inner_board_id", "I" + id);
    core.SetProperty("U1", item, "name", name);
    core.SetProperty("U1", item, "last_feed_timestamp", Json::UInt64(lastFeed));
    core.SetProperty("U1", item, "access_type", 200);
    return std::make_shared<QVBinder>(item, "U1");
  }
  std::unique_ptr<QVTopicSelectionSource> source() { return std::make_unique<ListSource>(list_); }
  static std::vector<std::string> Rows(const QVTopicSelectionViewController& picker) {
    std::vector<std::string> rows;
    for (int row = 0; picker.cellView(row); ++row) rows.push_back(picker.cellView(row)->textField()->text().toStdString());
    return rows;
  }
  static std::vector<std::string> Ids(const QVTopicSelection::Binders& binders) {
    std::vector<std::string> ids;
    for (const auto& binder : binders) ids.push_back(binder->binderId());
    return ids;
  }
  static void ClickRow(QVTopicSelectionViewController& picker, int row) {
    QVMouseActionTableView* table = picker.tableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
  }

  qvtest::FakeModelCore core_;
  std::shared_ptr<FakeList> list_ = std::make_shared<FakeList>();
};

TEST_F(TopicPicker, ANewBinderIsListedFirstAndChosen) {
  QVTopicSelectionViewController picker(source());
  picker.resize(400, 400);
  picker.show();
  picker.createNewTopic();
  QVNewBinderWindowController* window = picker.binderNewWindowController();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  // A window of the picker's window, above it and modal to it alone.
  EXPECT_EQ(window->windowModality(), Qt::WindowModal);
  ASSERT_NE(window->windowHandle(), nullptr);
  EXPECT_EQ(window->windowHandle()->transientParent(), picker.windowHandle());
  window->doneButton()->click();  // no name: nothing is made
  EXPECT_FALSE(window->isVisible());
  picker.createNewTopic();
  window = picker.binderNewWindowController();
  QTest::keyClicks(window->titleTextField(), " Launch ");
  window->doneButton()->click();
  EXPECT_FALSE(window->isVisible());
  ASSERT_EQ(list_->created, std::vector<std::string>{" Launch "});  // as typed
  auto made = Binder("b9", "Launch", 0);
  list_->binders.push_back(made);
  list_->hooks.didCreateBinders({made});
  EXPECT_EQ(Rows(picker), (std::vector<std::string>{"Launch", "Quarterly planning", "Design reviews", "Planning poker"}));
  EXPECT_EQ(picker.cellView(0)->checkImageName(), "member_check_on");
  EXPECT_EQ(picker.cellView(1)->checkImageName(), "member_check_off");
  EXPECT_EQ(Ids(picker.selectedBinder()), std::vector<std::string>{"b9"});
}

// A new user has no binder to send to: in the table's place the picker says
// how to make one; once one comes, the table shows it. The new-binder window's
// field says what it asks for, on the screen and to a screen reader.
TEST_F(TopicPicker, ANewUserIsToldHowToGetABinderAndWhatTheNewOnesFieldIsFor) {
  list_->binders.clear();
  QVTopicSelectionViewController picker(source());
  picker.resize(400, 300);
  picker.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&picker));
  const auto hint = [&picker]() -> QString {
    for (const QLabel* label : picker.findChildren<QLabel*>()) {
      if (label->isVisible() && label->text().contains("Create a new")) return label->text();
    }
    return QString();
  };
  EXPECT_FALSE(hint().isEmpty()) << "an empty picker gives no hint";
  EXPECT_FALSE(picker.tableView()->isVisible());
  auto made = Binder("b9", "Launch", 0);
  list_->binders.push_back(made);
  list_->hooks.didCreateBinders({made});
  EXPECT_EQ(hint(), QString());
  EXPECT_TRUE(picker.tableView()->isVisible());
  EXPECT_EQ(Rows(picker), std::vector<std::string>{"Launch"});

  picker.createNewTopic();
  QVNewBinderWindowController& window = *picker.binderNewWindowController();
  QLineEdit& field = *window.titleTextField();
  EXPECT_FALSE(field.placeholderText().isEmpty()) << "the new binder's field has no placeholder";
  const QLabel* label = nullptr;
  for (const QLabel* candidate : window.findChildren<QLabel*>()) {
    if (candidate->buddy() == &field && candidate->isVisible()) label = candidate;
  }
  ASSERT_NE(label, nullptr) << "the new binder's field has no label";
  EXPECT_TRUE(label->text().contains("Name")) << label->text().toStdString();
  window.cancleButton()->click();
}

TEST_F(TopicPicker, AClickChoosesAndASecondUnchooses) {
  QVTopicSelectionViewController picker(source());
  picker.resize(400, 400);
  picker.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&picker));
  ClickRow(picker, 1);
  ClickRow(picker, 2);
  EXPECT_EQ(Ids(picker.selectedBinder()), (std::vector<std::string>{"b2", "b3"}));
  EXPECT_EQ(picker.cellView(1)->checkImageName(), "member_check_on");
  ClickRow(picker, 1);
  EXPECT_EQ(picker.cellView(1)->checkImageName(), "member_check_off");
  EXPECT_EQ(Ids(picker.selectedBinder()), std::vector<std::string>{"b3"});
  picker.deselectAll();
  EXPECT_TRUE(picker.selectedBinder().empty());
}

// A list longer than the picker scrolls in the shadow scroll view: the whole
// table is its content, the top band shows
// as far as the list is scrolled and never a bottom one, a click chooses the
// row drawn under the pointer, and the list is back at its top when the
// picker is cleared.
TEST_F(TopicPicker, ALongListScrollsUnderItsTopBand) {
  list_->binders.clear();
  for (int i = 0; i < 20; ++i) {
    list_->binders.push_back(Binder("b" + std::to_string(i), "Binder " + std::to_string(i), 100 - i));
  }
  QVTopicSelectionViewController picker(source());
  picker.resize(400, 400);
  picker.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&picker));
  ITShadowScrollView* scroll = picker.scrollView();
  ITShadowView* shadow = scroll->shadowView();
  QVMouseActionTableView* table = picker.tableView();
  ASSERT_EQ(scroll->widget(), table);
  EXPECT_EQ(table->height(), 20 * QVSelectionTopicCellView::kRowHeight);
  EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
  EXPECT_EQ(shadow->geometry(), scroll->viewport()->geometry());
  EXPECT_TRUE(shadow->hidenBottomShadow());
  EXPECT_FALSE(shadow->hidenTopShadow());
  EXPECT_EQ(shadow->topMargin(), 0);
  EXPECT_EQ(shadow->bottomMargin(), table->height() - scroll->viewport()->height());

  scroll->verticalScrollBar()->setValue(130);  // as a wheel or the scroll bar would
  const int scrolled = scroll->verticalScrollBar()->value();
  ASSERT_EQ(scrolled, 130);
  EXPECT_EQ(shadow->topMargin(), scrolled);
  EXPECT_EQ(shadow->bottomMargin(), table->height() - scroll->viewport()->height() - scrolled);

  // The row drawn in the middle of the visible list is the one chosen.
  const QPoint middle = scroll->viewport()->rect().center();
  const int row = (scrolled + middle.y()) / QVSelectionTopicCellView::kRowHeight;
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->viewport()->mapFrom(scroll->viewport(), middle));
  EXPECT_EQ(Ids(picker.selectedBinder()), std::vector<std::string>{"b" + std::to_string(row)});

  picker.deselectAll();
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
  EXPECT_EQ(shadow->topMargin(), 0);
}

// A screen reader reads the table's cells, not the rows' widgets over them:
// each cell names its row's binder, a search's rows too.
TEST_F(TopicPicker, ScreenReadersReadEachRowsBinderName) {
  QVTopicSelectionViewController picker(source());
  // What the table's cells tell the bridge.
  const auto read = [&picker] {
    std::vector<std::string> names;
    const QAbstractItemModel& rows = *picker.tableView()->model();
    for (int row = 0; row < rows.rowCount(); ++row)
      names.push_back(rows.index(row, 0).data(Qt::AccessibleTextRole).toString().toStdString());
    return names;
  };
  EXPECT_EQ(read(), (std::vector<std::string>{"Quarterly planning", "Design reviews", "Planning poker"}));
  picker.searchField()->setText("plan");
  picker.startNewSearchQuery();
  EXPECT_EQ(read(), (std::vector<std::string>{"Quarterly planning", "Planning poker"}));
  EXPECT_EQ(read(), Rows(picker));
}

// Hovering highlights the row under the pointer alone; the choice stays.
TEST_F(TopicPicker, HoverHighlightsOneRowAndLeavesTheChoice) {
  QVTopicSelectionViewController picker(source());
  picker.resize(400, 400);
  picker.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&picker));
  ClickRow(picker, 0);
  QVMouseActionTableView* table = picker.tableView();
  const auto selectedRows = [&] {
    std::vector<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows()) rows.push_back(index.row());
    return rows;
  };
  EXPECT_EQ(selectedRows(), std::vector<int>{0});
  const auto moveTo = [&](QPoint inViewport) {
    QMouseEvent move(QEvent::MouseMove, inViewport, table->viewport()->mapTo(&picker, inViewport),
                     table->viewport()->mapToGlobal(inViewport), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &move);
  };
  moveTo(table->visualRect(table->model()->index(2, 0)).center());
  EXPECT_EQ(selectedRows(), std::vector<int>{2});
  moveTo(QPoint(table->viewport()->width() / 2, table->viewport()->height() - 5));
  EXPECT_EQ(selectedRows(), std::vector<int>{2});  // below the rows: nothing changes
  EXPECT_EQ(Ids(picker.selectedBinder()), std::vector<std::string>{"b1"});
}

TEST_F(TopicPicker, TypingSearchesOnceAQuarterSecondAfterTheLastKey) {
  QVTopicSelectionViewController picker(source());
  picker.show();
  constexpr int kDelayMs = QVTopicSelectionViewController::kSearchDelayMs;
  QTest::keyClicks(picker.searchField(), "plan");
  EXPECT_TRUE(picker.isSearchPending());
  EXPECT_EQ(Rows(picker).size(), 3u);  // not yet
  // The test's pace: the next key comes halfway through the delay. (On a
  // machine that stalls past the delay the first search has run by then, and
  // the case shows only that a key starts the wait.)
  QTest::qWait(kDelayMs / 2);
  QElapsedTimer sinceLastKey;
  sinceLastKey.start();
  QTest::keyClicks(picker.searchField(), "n");
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return !picker.isSearchPending(); }));
  // The timer began again at the last key; a coarse timer may fire up to 5 %
  // early.
  EXPECT_GE(sinceLastKey.elapsed(), kDelayMs * 95 / 100);
  EXPECT_EQ(Rows(picker), (std::vector<std::string>{"Quarterly planning", "Planning poker"}));
}

// Any binder's new feed updates the list: what the user typed and chose stays.
TEST_F(TopicPicker, AListUpdateKeepsTheSearchAndTheChoice) {
  QVTopicSelectionViewController picker(source());
  picker.resize(400, 400);
  picker.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&picker));
  picker.searchField()->setText("plan");
  picker.startNewSearchQuery();
  ClickRow(picker, 1);
  ASSERT_EQ(Ids(picker.selectedBinder()), std::vector<std::string>{"b3"});
  core_.core().SetProperty("U1", "UBb2", "last_feed_timestamp", Json::UInt64(900));
  list_->hooks.didUpdateBinders({list_->binders[1]});
  EXPECT_EQ(picker.searchField()->text(), "plan");
  EXPECT_EQ(Rows(picker), (std::vector<std::string>{"Quarterly planning", "Planning poker"}));
  EXPECT_EQ(picker.cellView(1)->checkImageName(), "member_check_on");
  EXPECT_EQ(Ids(picker.selectedBinder()), std::vector<std::string>{"b3"});
}

class PickerWindowDelegate final : public QVTopicSelectionWindowControllerDelegate {
 public:
  void topicSelectionViewControllerDidSelectedBoards(QVTopicSelectionWindowController&,
                                                     const QVTopicSelection::Binders& binders) override {
    for (const auto& binder : binders) said.push_back("save " + binder->binderId());
  }
  void topicSelectionWindowControllerCancle(QVTopicSelectionWindowController&) override { said.push_back("cancel"); }
  void topicSelectionWindowControllerCreateNewBoard(QVTopicSelectionWindowController&) override {
    said.push_back("new");
  }
  std::vector<std::string> said;
};

TEST_F(TopicPicker, PickerWindowReportsItsButtons) {
  QVTopicSelectionWindowController window(source());
  PickerWindowDelegate delegate;
  window.setDelegate(&delegate);
  window.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&window));
  ClickRow(*window.topicSelectionViewController(), 0);
  window.saveButton()->click();
  window.cancleButton()->click();
  window.topicNewButton()->click();
  EXPECT_EQ(delegate.said, (std::vector<std::string>{"save b1", "cancel", "new"}));
  EXPECT_EQ(window.topicNewButton()->text(), "Create a new binder");
}

TEST(TopicDropTarget, TakesFilesAndRefusesText) {
  QVDragDropImageView well;
  well.resize(120, 120);
  QMimeData text;
  text.setText("just words");
  QDragEnterEvent textDrag(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&well, &textDrag);
  EXPECT_FALSE(textDrag.isAccepted());
  EXPECT_FALSE(well.isHighlighted());

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/a.pdf"), QUrl::fromLocalFile("/tmp/b.txt")});
  QDragEnterEvent fileDrag(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&well, &fileDrag);
  EXPECT_TRUE(fileDrag.isAccepted());
  EXPECT_EQ(fileDrag.dropAction(), Qt::CopyAction);
  EXPECT_TRUE(well.isHighlighted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&well, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_FALSE(well.isHighlighted());
  EXPECT_EQ(well.files(), (QStringList{"/tmp/a.pdf", "/tmp/b.txt"}));
}

}  // namespace
