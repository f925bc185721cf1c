// test-label: gui
// The tables: row clicks, pointer reports, row views' drawing, the
// sectioned table with its data source and delegate, and the rows as a
// screen reader finds them, on the offscreen Qt platform.
#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/uikit/QVMouseActionTableView.h"
#include "app/uikit/QVMouseActionTableViewDelegate.h"
#include "app/uikit/QVSectionTableView.h"
#include "app/uikit/QVSectionTableViewDataSource.h"
#include "app/uikit/QVSectionTableViewDelegate.h"
#include "app/uikit/QVTableRowView.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/WidgetLooks.h"

namespace {

// The initialiser registers the environment during static initialization, ahead of the test run,
// and GoogleTest owns it from then on. The tests make widgets, which cannot exist without a
// QApplication.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVTableViews_test"));

constexpr int kRowHeight = 20;

// Everything the delegates hear, as text.
class Recorder final : public ExtendedTableViewDelegate, public QVMouseActionTableViewDelegate {
 public:
  // The one report that comes through ExtendedTableViewDelegate; the others come through the mouse
  // delegate. Both append to the same list, so a test can check their order too.
  void tableViewDidClickedRow(QVTableView&, int64_t row) override { Add("click " + std::to_string(row)); }
  void mouseActionTableViewMouseMovedIntoLocation(QVMouseActionTableView&, QPointF at) override {
    Add("in", at);
  }
  void mouseActionTableViewMouseMovedOutOfViewToLoc(QVMouseActionTableView&, QPointF at) override {
    Add("out", at);
  }
  void mouseActionTableViewMouseDownAtLocation(QVMouseActionTableView&, QPointF at) override {
    Add("down", at);
  }
  void mouseActionTableViewRightMouseDownAtLocation(QVMouseActionTableView&, QPointF at) override {
    Add("right", at);
  }
  void mouseActionTableViewDoubleClickAtRow(QVMouseActionTableView&, int64_t row) override {
    Add("double " + std::to_string(row));
  }

  std::vector<std::string> heard;

 private:
  void Add(const std::string& what) { heard.push_back(what); }
  void Add(const std::string& what, QPointF at) {
    // Positions are rounded to whole pixels so that a report compares as plain text, such as "down
    // 50,70".
    Add(what + " " + std::to_string(qRound(at.x())) + "," + std::to_string(qRound(at.y())));
  }
};

// A mouse table of rows kRowHeight high inside a window, at (at) in it.
struct MouseTable {
  explicit MouseTable(int rows, QPoint at = QPoint(0, 0)) : model(rows, 1) {
    window.resize(300, 300);
    table = new QVMouseActionTableView(&window);
    // A frame would shift the viewport inside the table, and the locations that tests work out
    // from row heights would be off by its width.
    table->setFrameShape(QFrame::NoFrame);
    table->setModel(&model);
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->verticalHeader()->setMinimumSectionSize(0);
    table->setGeometry(QRect(at, QSize(200, 200)));
    table->setExtendedDelegate(&recorder);
    table->setMouseDelegate(&recorder);
    window.show();
    // GoogleTest's ASSERT macros return from the function and do not compile in a constructor, so
    // a window that never appears is only recorded as a failure here.
    EXPECT_TRUE(qvtest::QtWaitForExposed(&window));
  }
  // RowCentre(3) is (50, 70). This holds only while the table is not scrolled.
  QPoint RowCentre(int row) const { return QPoint(50, row * kRowHeight + kRowHeight / 2); }
  // A pointer movement at this point of the viewport, with its window
  // location.
  void Move(QPoint local) {
    QWidget* viewport = table->viewport();
    // A move with no button held, built by hand so that it carries the mapped window position: in
    // a table at (150, 150), local (10, 10) gives window (160, 160).
    QMouseEvent event(QEvent::MouseMove, local, viewport->mapTo(&window, local), viewport->mapToGlobal(local),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  }

  QWidget window;
  QStandardItemModel model;
  QVMouseActionTableView* table;
  Recorder recorder;
};

TEST(QVTableClicks, RowUnderThePressIsReported) {
  MouseTable t(8);
  // Press on row 3, release on row 5: the click names the row under the press and comes before the
  // "down" report.
  QTest::mousePress(t.table->viewport(), Qt::LeftButton, {}, t.RowCentre(3));
  QTest::mouseMove(t.table->viewport(), t.RowCentre(5));
  QTest::mouseRelease(t.table->viewport(), Qt::LeftButton, {}, t.RowCentre(5));
  // The move and the release may add reports of their own, so only the first two are checked.
  ASSERT_GE(t.recorder.heard.size(), 2u);
  EXPECT_EQ(t.recorder.heard[0], "click 3");
  EXPECT_EQ(t.recorder.heard[1], "down 50,70");
}

TEST(QVTableClicks, PressBelowTheRowsDeselectsAndReportsNoRow) {
  MouseTable t(3);
  // Selected first, so that the empty selection at the end shows that the press cleared it. Three
  // rows end at y = 60, well above the press at 150.
  t.table->selectRow(1);
  QTest::mouseClick(t.table->viewport(), Qt::LeftButton, {}, QPoint(50, 150));
  EXPECT_EQ(t.recorder.heard, std::vector<std::string>{"down 50,150"});
  EXPECT_TRUE(t.table->selectionModel()->selectedRows().isEmpty());
}

TEST(QVTableClicks, PastTheLastRow) {
  MouseTable empty(0);
  EXPECT_EQ(empty.table->yPositionPastLastRow(), 0);
  MouseTable five(5);
  EXPECT_EQ(five.table->yPositionPastLastRow(), 5 * kRowHeight);
  five.table->verticalScrollBar()->setValue(2);  // content coordinates, whatever the scrolling
  EXPECT_EQ(five.table->yPositionPastLastRow(), 5 * kRowHeight);
}

TEST(QVTableMouse, InsideIsStrictAndIgnoresTheTablesPlace) {
  struct Case {
    QPointF at;
    bool inside;
  };
  // The bounds themselves are outside: 0 and 200 fail on either axis, while 1 and 199.5 pass.
  const Case cases[] = {{{1, 1}, true},     {{0, 50}, false},       {{50, 0}, false},  {{200, 50}, false},
                        {{50, 200}, false}, {{199.5, 199.5}, true}, {{-3, 50}, false}, {{250, 250}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.x()) + "," + std::to_string(c.at.y()));
    EXPECT_EQ(QVMouseActionTableView::isLocationInside(c.at, QSizeF(200, 200)), c.inside);
  }
  // A table at (150, 150) of its window: a pointer at its own (10, 10) lies at
  // window (160, 160), inside 200 × 200; at its own (60, 60), window (210, 210),
  // outside.
  MouseTable t(3, QPoint(150, 150));
  // Both points lie within the table itself, so being over the widget does not decide the report;
  // the window location measured against the table's size does.
  t.Move(QPoint(10, 10));
  t.Move(QPoint(60, 60));
  EXPECT_EQ(t.recorder.heard, (std::vector<std::string>{"in 160,160", "out 210,210"}));
}

TEST(QVTableMouse, RightPressGoesNoFurther) {
  MouseTable t(4);
  QTest::mouseClick(t.table->viewport(), Qt::RightButton, {}, t.RowCentre(2));
  // Row 2 has its centre at 2 × 20 + 10 = 50. The right press gives this one report: no "click",
  // no "down" and no selection.
  EXPECT_EQ(t.recorder.heard, std::vector<std::string>{"right 50,50"});
  EXPECT_TRUE(t.table->selectionModel()->selectedRows().isEmpty());
}

TEST(QVTableMouse, DoubleClicksReportTheirRow) {
  MouseTable t(4);
  QTest::mouseDClick(t.table->viewport(), Qt::LeftButton, {}, t.RowCentre(1));
  // Four rows end at y = 80, so this double click lies on none of them and is reported with row
  // -1.
  QTest::mouseDClick(t.table->viewport(), Qt::LeftButton, {}, QPoint(50, 150));
  std::vector<std::string> doubles;
  // A double click is sent as a series of presses and releases, which can leave other reports too;
  // rfind at position 0 keeps just those that start with "double".
  std::copy_if(t.recorder.heard.begin(), t.recorder.heard.end(), std::back_inserter(doubles),
               [](const std::string& s) { return s.rfind("double", 0) == 0; });
  EXPECT_EQ(doubles, (std::vector<std::string>{"double 1", "double -1"}));
}

TEST(QVTableMouse, SilentDelegateHearsNothing) {
  MouseTable t(4);
  QVMouseActionTableViewDelegate silent;
  t.table->setMouseDelegate(&silent);
  // With both delegates replaced, the recorder is attached to nothing. A null extended delegate
  // has to be accepted while rows are clicked.
  t.table->setExtendedDelegate(nullptr);
  t.Move(QPoint(10, 10));
  QTest::mouseClick(t.table->viewport(), Qt::LeftButton, {}, t.RowCentre(1));
  QTest::mouseClick(t.table->viewport(), Qt::RightButton, {}, t.RowCentre(1));
  QTest::mouseDClick(t.table->viewport(), Qt::LeftButton, {}, t.RowCentre(1));
  EXPECT_TRUE(t.recorder.heard.empty());
}

// ---- row views ----

QImage Paint(QWidget& widget) { return qvtest::PaintedOver(widget, Qt::white); }

TEST(QVTableRowViews, SeparatorAndSelection) {
  QVTableRowView row;
  row.resize(100, 30);
  EXPECT_EQ(row.separatorRect(), QRect(0, 29, 100, 1));
  row.setGridColor(QColor(Qt::blue));
  QImage image = Paint(row);
  EXPECT_EQ(image.pixel(0, 29), qRgb(0, 0, 255));
  EXPECT_EQ(image.pixel(99, 29), qRgb(0, 0, 255));
  // One pixel above the line is still the white that Paint() lays below the row, so the separator
  // does not spill upwards.
  EXPECT_EQ(image.pixel(50, 28), qRgb(255, 255, 255));
  row.setHideGrid(true);
  EXPECT_EQ(Paint(row).pixel(50, 29), qRgb(255, 255, 255));
  // A selected row blends its fill with what lies below.
  row.setSecondarySelectedControlColor(QColor(255, 0, 0, 128));
  row.setSelected(true);
  image = Paint(row);
  EXPECT_EQ(qRed(image.pixel(50, 10)), 255);
  // Red at alpha 128 of 255 over white leaves green at 255 × (1 − 128/255) = 127, and red is 255
  // in both colours. The margin of 2 allows for rounding.
  EXPECT_NEAR(qGreen(image.pixel(50, 10)), 127, 2);
  // Other styles show the platform's selection, not the row's fill.
  row.setSelectionHighlightStyle(QVTableRowView::kSourceList);
  EXPECT_NE(Paint(row).pixel(50, 10), image.pixel(50, 10));
  row.setSelectionHighlightStyle(QVTableRowView::kRegular);
  row.setSelected(false);
  EXPECT_EQ(Paint(row).pixel(50, 10), qRgb(255, 255, 255));
}

TEST(QVTableRowViews, DefaultFillIsTheHalfHighlight) {
  QVTableRowView row;
  EXPECT_NEAR(row.selectionFillColor().alphaF(), 0.5, 1e-4);  // 16-bit components
  EXPECT_EQ(row.selectionFillColor().rgb(),
            row.palette().color(QPalette::Inactive, QPalette::Highlight).rgb());
}

// ---- the sectioned table ----

// Sections of the given sizes; it records what it is asked and hands out
// labels named after their rows.
class Sections final : public QVSectionTableViewDataSource, public QVSectionTableViewDelegate {
 public:
  explicit Sections(std::vector<int64_t> sizes, std::vector<bool> expanded = {})
      : sizes(std::move(sizes)), expanded(std::move(expanded)) {
    // The parameters share the members' names and have been moved from by now, so both need
    // this->. Sections without a given flag start expanded: sizes {2, 3} with no flags gives
    // {true, true}.
    this->expanded.resize(this->sizes.size(), true);
  }

  int64_t numberOfSectionsInTableView(QVSectionTableView&) override {
    return static_cast<int64_t>(sizes.size());
  }
  int64_t tableViewNumberOfRowsInSection(QVSectionTableView&, int64_t section) override {
    // Questions are logged here and in tableViewIsExpandInSection() only, in the order they come;
    // one test compares the whole list.
    asked.push_back("rows " + std::to_string(section));
    return sizes[section];
  }
  bool tableViewIsExpandInSection(QVSectionTableView&, int64_t section) override {
    asked.push_back("expanded " + std::to_string(section));
    return expanded[section];
  }
  QWidget* tableViewViewForSection(QVSectionTableView&, int64_t section) override {
    return new QLabel(QString("header %1").arg(section));
  }
  QWidget* tableViewViewForRowInSection(QVSectionTableView&, int64_t row, int64_t section) override {
    return new QLabel(QString("row %1/%2").arg(section).arg(row));
  }
  QVTableRowView* tableViewRowViewForRowInSection(QVSectionTableView&, int64_t, int64_t) override {
    // Handed out bare; the table puts the row's label in as its content view, where TextOf() finds
    // it.
    return new QVTableRowView;
  }
  double tableViewHeightOfRowInSection(QVSectionTableView&, int64_t, int64_t) override { return kRowHeight; }
  double tableViewHeightForHeaderInSection(QVSectionTableView&, int64_t) override { return 30; }
  std::optional<bool> tableViewShouldSelectAtIndexPath(QVSectionTableView&,
                                                       const QVSTIndexPath& at) override {
    // No answer until a test sets selectable; after that row 1 of a section is refused and its
    // other rows are allowed.
    if (!selectable) return std::nullopt;
    return at.row != 1;
  }
  void tableViewDidSelectedAtPath(QVSectionTableView&, const QVSTIndexPath& at) override {
    Told("click", at);
  }
  void tableViewDoubleClickAtPath(QVSectionTableView&, const QVSTIndexPath& at) override {
    Told("double", at);
  }

  std::vector<int64_t> sizes;
  std::vector<bool> expanded;
  bool selectable = false;
  std::vector<std::string> asked;
  std::vector<std::string> told;

 private:
  void Told(const char* what, const QVSTIndexPath& at) {
    told.push_back(std::string(what) + " " + std::to_string(at.section) + "/" + std::to_string(at.row));
  }
};

struct SectionTable {
  explicit SectionTable(Sections& sections) {
    table.setFrameShape(QFrame::NoFrame);
    table.resize(300, 400);
    // Source and delegate go in before the reload, which asks them about the rows. The table holds
    // on to sections, so a caller declares it before the SectionTable and it is destroyed after
    // it.
    table.setSectionDataSource(&sections);
    table.setSectionDelegate(&sections);
    table.reloadAllData();
    table.show();
    EXPECT_TRUE(qvtest::QtWaitForExposed(&table));
  }
  // Takes a flat row, headers counted. A header's widget is the label itself, while a data row's
  // label sits inside its QVTableRowView. Without a label the result is an empty string, as
  // dynamic_cast passes null through.
  QString TextOf(int row) {
    QWidget* view = table.indexWidget(table.model()->index(row, 0));
    if (auto* rowView = dynamic_cast<QVTableRowView*>(view)) view = rowView->contentView();
    auto* label = dynamic_cast<QLabel*>(view);
    return label ? label->text() : QString();
  }
  QStringList Texts() {
    QStringList texts;
    for (int row = 0; row < table.model()->rowCount(); ++row) texts << TextOf(row);
    return texts;
  }
  // The middle of the flat row, in the viewport.
  QPoint At(int row) { return QPoint(50, table.rowViewportPosition(row) + table.rowHeight(row) / 2); }

  QVSectionTableView table;
};

TEST(QVSectionTables, ViewsAndHeightsFollowTheRows) {
  Sections sections({2, 3});
  SectionTable t(sections);
  // Each section takes one flat row for its header and one for each data row: 1 + 2 + 1 + 3 = 7,
  // with the headers at 0 and 3.
  EXPECT_EQ(t.Texts(),
            (QStringList{"header 0", "row 0/0", "row 0/1", "header 1", "row 1/0", "row 1/1", "row 1/2"}));
  EXPECT_EQ(t.table.rowHeight(0), 30);
  EXPECT_EQ(t.table.rowHeight(1), kRowHeight);
  EXPECT_EQ(t.table.yPositionPastLastRow(), 2 * 30 + 5 * kRowHeight);
  // Collapsing takes the section's two data rows away and keeps its header; expanding brings them
  // back in the same place.
  t.table.expandSection(0, false);
  EXPECT_EQ(t.Texts(), (QStringList{"header 0", "header 1", "row 1/0", "row 1/1", "row 1/2"}));
  t.table.expandSection(0, true);
  EXPECT_EQ(t.Texts(),
            (QStringList{"header 0", "row 0/0", "row 0/1", "header 1", "row 1/0", "row 1/1", "row 1/2"}));
  EXPECT_EQ(t.table.rowHeight(3), 30);
  // Two inserted rows; the views of the new rows are asked for their place.
  sections.sizes[0] = 4;
  // The source's count grows first, then the table is told. Only the new rows get fresh views; the
  // older two move down to 0/2 and 0/3 with labels still saying 0/0 and 0/1.
  t.table.insertRowsAtIndexPaths({{0, 0}, {0, 1}});
  EXPECT_EQ(t.Texts().mid(0, 6),
            (QStringList{"header 0", "row 0/0", "row 0/1", "row 0/0", "row 0/1", "header 1"}));
  t.table.reloadDataForSection(1);  // every data row asks again
  EXPECT_EQ(t.Texts(), (QStringList{"header 0", "row 0/0", "row 0/1", "row 0/2", "row 0/3", "header 1",
                                    "row 1/0", "row 1/1", "row 1/2"}));
  // Removes two rows starting at 0/1, which leaves 9 − 2 = 7 flat rows: header 0, two data rows,
  // then header 1 at flat row 3.
  t.table.deleteRowsAtIndexPath({0, 1}, 2);
  EXPECT_EQ(t.table.model()->rowCount(), 7);
  EXPECT_EQ(t.TextOf(3), "header 1");
}

TEST(QVSectionTables, DataSourceIsAskedEvenWhenNothingChanges) {
  Sections sections({2, 2}, {true, false});
  SectionTable t(sections);
  // The load asks each section once, its row count before its state; showing the table adds no
  // questions.
  EXPECT_EQ(sections.asked, (std::vector<std::string>{"rows 0", "expanded 0", "rows 1", "expanded 1"}));
  EXPECT_EQ(t.table.model()->rowCount(), 4);
  sections.asked.clear();
  // The first two calls ask for a state the sections already have; each still asks the source for
  // the row count, and the total stays at 4 rows.
  t.table.expandSection(0, true);
  t.table.expandSection(1, false);
  t.table.expandSection(2, true);  // no such section: not asked
  EXPECT_EQ(sections.asked, (std::vector<std::string>{"rows 0", "rows 1"}));
  EXPECT_EQ(t.table.model()->rowCount(), 4);
  EXPECT_FALSE(t.table.isExpandForSection(2));
  EXPECT_EQ(t.table.sectionViewAtIndex(2, true), nullptr);
  EXPECT_NE(t.table.sectionViewAtIndex(1, false), nullptr);
}

TEST(QVSectionTables, ClicksAreToldBySectionAndRow) {
  Sections sections({2, 3});
  SectionTable t(sections);
  for (int row : {0, 1, 3, 5}) QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {}, t.At(row));
  QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {}, QPoint(50, 390));  // below the rows
  // Five presses give three reports: header 1, at flat row 3, is told as 1/0, flat rows 0 and 1
  // yield a single 0/0 between them, flat row 5 is 1/1, and the press below the rows yields none.
  EXPECT_EQ(sections.told, (std::vector<std::string>{"click 0/0", "click 1/0", "click 1/1"}));
  sections.told.clear();
  QTest::mouseDClick(t.table.viewport(), Qt::LeftButton, {}, t.At(6));
  QTest::mouseDClick(t.table.viewport(), Qt::LeftButton, {}, t.At(0));
  std::vector<std::string> doubles;
  std::copy_if(sections.told.begin(), sections.told.end(), std::back_inserter(doubles),
               [](const std::string& s) { return s.rfind("double", 0) == 0; });
  EXPECT_EQ(doubles, std::vector<std::string>{"double 1/2"});
}

TEST(QVSectionTables, HeadersAreNeverSelected) {
  Sections sections({2, 3});
  SectionTable t(sections);
  auto selected = [&] {
    const QModelIndexList rows = t.table.selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
  };
  QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {}, t.At(3));
  EXPECT_EQ(selected(), -1);
  QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {}, t.At(2));
  EXPECT_EQ(selected(), 2);  // the delegate does not answer: any data row
  // {0, 1} is section 0, row 1, which is flat row 2: the row view's own state follows the table's
  // selection.
  EXPECT_TRUE(t.table.rowViewAtPoth({0, 1}, false)->isSelected());
  sections.selectable = true;  // now row 1 of each section is refused
  QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {}, t.At(5));
  // Flat row 5 is 1/1; a refused click leaves the earlier selection standing.
  EXPECT_EQ(selected(), 2);
  QTest::mouseClick(t.table.viewport(), Qt::LeftButton, {}, t.At(4));
  EXPECT_EQ(selected(), 4);
  EXPECT_FALSE(t.table.rowViewAtPoth({0, 1}, false)->isSelected());
  t.table.selectRowAtIndexPath({1, 1});  // the program's selection is not asked about
  EXPECT_EQ(selected(), 5);
}

TEST(QVSectionTables, ViewsAndPointsFindTheirIndexPaths) {
  Sections sections({2, 3});
  SectionTable t(sections);
  QVTableRowView* rowView = t.table.rowViewAtPoth({1, 2}, false);
  ASSERT_NE(rowView, nullptr);
  EXPECT_EQ(t.table.indexPathForView(rowView->contentView()), (QVSTIndexPath{1, 2}));
  // A header's view gives row 0 of its section, the same path as the section's first data row, so
  // a path alone does not tell the two apart.
  EXPECT_EQ(t.table.indexPathForView(t.table.sectionViewAtIndex(1, false)), (QVSTIndexPath{1, 0}));
  QLabel stranger;
  EXPECT_EQ(t.table.indexPathForView(&stranger), std::nullopt);
  // Header 0 covers y from 0 to 29, row 0/0 from 30 to 49 and row 0/1 from 50 to 69, so y = 55
  // falls in 0/1.
  EXPECT_EQ(t.table.indexPathForAtPoint(QPointF(10, 30 + kRowHeight + 5)), (QVSTIndexPath{0, 1}));
  EXPECT_EQ(t.table.indexPathForAtPoint(QPointF(10, 399)), std::nullopt);
  EXPECT_EQ(t.table.rowViewAtPoth({2, 0}, true), nullptr);
}

}  // namespace

namespace {

// Each row's cell as a screen reader finds it: its name and description, and
// the names of the buttons it holds.
struct ReadCell {
  QString name;
  QString description;
  QStringList buttons;
  // Compares the buttons in order too, so ReadCells() has to list them in reading order.
  bool operator==(const ReadCell&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in ReadCell's namespace;
// without it a failed comparison would print raw bytes.
void PrintTo(const ReadCell& cell, std::ostream* out) {
  *out << cell.name.toStdString() << " (" << cell.description.toStdString() << ") ["
       << cell.buttons.join(", ").toStdString() << "]";
}

std::vector<ReadCell> ReadCells(QVTableView& table) {
  std::vector<ReadCell> cells;
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(&table);
  for (int i = 0; read && i < read->childCount(); ++i) {
    QAccessibleInterface* cell = read->child(i);
    if (!cell || cell->role() != QAccessible::Cell) continue;
    ReadCell seen{cell->text(QAccessible::Name), cell->text(QAccessible::Description), {}};
    // Depth first below the cell; each object's parent is the one it was
    // reached from.
    std::vector<QAccessibleInterface*> below{cell};
    while (!below.empty()) {
      QAccessibleInterface* at = below.back();
      below.pop_back();
      // Pushed last to first, so that the stack gives them back first to last: Accept is read
      // before Decline.
      for (int c = at->childCount() - 1; c >= 0; --c) {
        QAccessibleInterface* child = at->child(c);
        if (!child) continue;
        // parent() and indexOfChild() must undo child(), or a screen reader could go down the tree
        // and not find its way back.
        EXPECT_EQ(child->parent(), at) << child->text(QAccessible::Name).toStdString();
        EXPECT_EQ(at->indexOfChild(child), c);
        below.push_back(child);
      }
      if (at->role() == QAccessible::Button) seen.buttons << at->text(QAccessible::Name);
    }
    EXPECT_EQ(cell->parent(), read);
    EXPECT_EQ(read->indexOfChild(cell), i);
    cells.push_back(seen);
  }
  return cells;
}

}  // namespace

TEST(QVTableAccessibility, EachRowIsACellHoldingTheButtonsOverIt) {
  QWidget window;
  window.resize(200, 3 * kRowHeight);
  QVTableView table(&window);
  table.setGeometry(window.rect());
  table.verticalHeader()->setDefaultSectionSize(kRowHeight);
  QStandardItemModel model(3, 1);
  const char* names[] = {"Invitation", "Binder", "No widget"};
  for (int row = 0; row < 3; ++row) {
    model.setData(model.index(row, 0), names[row], Qt::AccessibleTextRole);
    model.setData(model.index(row, 0), row == 1 ? "2" : "", Qt::AccessibleDescriptionRole);
  }
  table.setModel(&model);
  // The first two rows have widgets over them, the first with two buttons:
  // one placed by the table, one laid over its row by its owner.
  auto* invitation = new QWidget(table.viewport());
  auto* layout = new QHBoxLayout(invitation);
  layout->addWidget(new QPushButton("Accept"));
  layout->addWidget(new QPushButton("Decline"));
  table.setIndexWidget(model.index(0, 0), invitation);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* meeting = new QWidget(table.viewport());
  (new QHBoxLayout(meeting))->addWidget(new QPushButton("Join"));
  // The table is not told of this widget: being a child of the viewport and lying over row 1 is
  // all that ties it to the row.
  meeting->setGeometry(table.visualRect(model.index(1, 0)));
  meeting->show();

  const std::vector<ReadCell> expected = {
      {"Invitation", "", {"Accept", "Decline"}}, {"Binder", "2", {"Join"}}, {"No widget", "", {}}};
  EXPECT_EQ(ReadCells(table), expected);

  // The button is pressed through its action, as a screen reader presses it.
  QAccessibleInterface* accept = QAccessible::queryAccessibleInterface(invitation->findChild<QPushButton*>());
  ASSERT_TRUE(accept && accept->actionInterface());
  QSignalSpy pressed(invitation->findChild<QPushButton*>(), &QPushButton::clicked);
  accept->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // A button's press action clicks it after showing it pressed for a moment.
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return pressed.size() == 1; }));

  // Rows come and go: the cells follow the model.
  model.removeRow(0);
  // Binder moves from row 1 to row 0. The cells were already read once, so this also checks that a
  // cell made for a row does not keep the removed row's text.
  EXPECT_EQ(ReadCells(table).size(), 2u);
  EXPECT_EQ(ReadCells(table).front().name, "Binder");
}
