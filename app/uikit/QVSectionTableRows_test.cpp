// The flat rows of a sectioned table: index-path arithmetic, reloads,
// expansion and collapse, insertion and deletion, without a view.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "app/uikit/QVSectionTableRows.h"

namespace {

using Change = QVSectionTableRows::Change;

struct Recorded {
  Change change;
  int64_t first;
  int64_t count;
  bool operator==(const Recorded&) const = default;
};

class RecordingObserver final : public QVSectionTableRows::Observer {
 public:
  void rowsWillChange(Change change, int64_t first, int64_t count) override {
    will.push_back({change, first, count});
  }
  void rowsDidChange(Change change, int64_t first, int64_t count) override {
    did.push_back({change, first, count});
  }
  std::vector<Recorded> will;
  std::vector<Recorded> did;
};

// Sections of the given sizes, expanded unless listed as collapsed.
QVSectionTableRows Rows(const std::vector<int64_t>& sizes, const std::vector<int64_t>& collapsed = {}) {
  QVSectionTableRows rows;
  rows.reload(static_cast<int64_t>(sizes.size()), [&](int64_t section) {
    const bool expanded = std::find(collapsed.begin(), collapsed.end(), section) == collapsed.end();
    return std::make_pair(sizes[section], expanded);
  });
  return rows;
}

// Every header at the flat row its entity names, first at 0, and every data
// row under the header it belongs to; a collapsed section shows none.
void ExpectConsistent(const QVSectionTableRows& rows) {
  const auto& sections = rows.sectionsArray();
  const auto& contents = rows.contentsArray();
  if (!sections.empty()) {
    EXPECT_EQ(sections[0]->index, 0);
  }
  std::shared_ptr<QVSTSectionEntity> current;
  int64_t headers = 0;
  for (size_t row = 0; row < contents.size(); ++row) {
    if (contents[row].header) {
      current = contents[row].header;
      ASSERT_LT(headers, static_cast<int64_t>(sections.size()));
      EXPECT_EQ(sections[headers], current);
      EXPECT_EQ(current->index, static_cast<int64_t>(row));
      ++headers;
    } else {
      ASSERT_TRUE(contents[row].data);
      EXPECT_EQ(contents[row].data->sectionEntity, current) << "row " << row;
      EXPECT_TRUE(current && current->isExpand) << "row " << row;
    }
  }
  EXPECT_EQ(headers, static_cast<int64_t>(sections.size()));
}

// The flat list as text: "H" for a header, "d" for a data row.
std::string Shape(const QVSectionTableRows& rows) {
  std::string shape;
  for (const auto& entry : rows.contentsArray()) shape += entry.header ? 'H' : 'd';
  return shape;
}

TEST(QVSTRows, NoSections) {
  QVSectionTableRows rows = Rows({});
  EXPECT_EQ(rows.rowCount(), 0);
  for (int64_t row : {-1, 0, 1, 5}) EXPECT_EQ(rows.sectionForRow(row), -1);
  EXPECT_EQ(rows.flatRow({0, 0}), -1);
  EXPECT_FALSE(rows.isExpandForSection(0));
}

TEST(QVSTRows, TwoAndThreeRowsTranslate) {
  const QVSectionTableRows rows = Rows({2, 3});
  ASSERT_EQ(Shape(rows), "HddHddd");
  ExpectConsistent(rows);
  struct Case {
    int64_t flat, section, row;
  };
  const Case cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 1}, {3, 1, 0},
                        {4, 1, 0}, {5, 1, 1}, {6, 1, 2}, {7, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flat);
    EXPECT_EQ(rows.sectionForRow(c.flat), c.section);
    EXPECT_EQ(rows.relativeRowForRow(c.flat, c.section), c.row);
  }
  EXPECT_EQ(rows.flatRow({1, 1}), 5);
  EXPECT_EQ(rows.flatRow({0, 7}), 8);  // the row is not checked against the section
  EXPECT_EQ(rows.flatRow({2, 0}), -1);
  EXPECT_EQ(rows.relativeRowForRow(1, 1), 0);  // never below 0
}

TEST(QVSTRows, CollapseAndExpandMoveLaterHeaders) {
  QVSectionTableRows rows = Rows({2, 3});
  RecordingObserver observer;
  rows.setObserver(&observer);
  const auto secondSectionRows = std::vector(rows.contentsArray().begin() + 3, rows.contentsArray().end());
  EXPECT_TRUE(rows.expandSection(0, false, 2));
  EXPECT_EQ(Shape(rows), "HHddd");
  EXPECT_EQ(rows.sectionsArray()[1]->index, 1);
  EXPECT_FALSE(rows.isExpandForSection(0));
  ExpectConsistent(rows);
  EXPECT_TRUE(rows.expandSection(0, true, 2));
  EXPECT_EQ(Shape(rows), "HddHddd");
  ExpectConsistent(rows);
  // The other section's rows are the very same entries.
  for (size_t i = 0; i < secondSectionRows.size(); ++i)
    EXPECT_EQ(rows.contentsArray()[3 + i].data, secondSectionRows[i].data);
  EXPECT_EQ(observer.will, (std::vector<Recorded>{{Change::kRemove, 1, 2}, {Change::kInsert, 1, 2}}));
  EXPECT_EQ(observer.did, observer.will);
  // Already in that state: nothing.
  EXPECT_FALSE(rows.expandSection(0, true, 2));
  EXPECT_FALSE(rows.expandSection(2, false, 2));
  EXPECT_EQ(observer.will.size(), 2u);
}

TEST(QVSTRows, ReloadKeepsCollapsedSectionsEmpty) {
  std::vector<int64_t> asked;
  QVSectionTableRows rows;
  rows.reload(3, [&](int64_t section) {
    asked.push_back(section);
    return std::make_pair(int64_t{2}, section != 1);
  });
  EXPECT_EQ(asked, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(Shape(rows), "HddHHdd");
  EXPECT_EQ(rows.sectionsCount(), 3);
  ExpectConsistent(rows);
  // A negative count builds nothing.
  rows.reload(-2, [&](int64_t) { return std::make_pair(int64_t{1}, true); });
  EXPECT_EQ(rows.rowCount(), 0);
}

TEST(QVSTRows, CollapseRemovesTheRowsShownWhateverTheCount) {
  struct Case {
    const char* name;
    int64_t reported;  // the data source's count when the section collapses
  };
  for (const Case& c : {Case{"fewer", 1}, Case{"more", 5}, Case{"none", 0}, Case{"negative", -3}}) {
    SCOPED_TRACE(c.name);
    QVSectionTableRows rows = Rows({2, 3, 1});
    EXPECT_TRUE(rows.expandSection(0, false, c.reported));
    EXPECT_EQ(Shape(rows), "HHdddHd");
    ExpectConsistent(rows);
    EXPECT_TRUE(rows.expandSection(0, true, 2));
    EXPECT_EQ(Shape(rows), "HddHdddHd");
    ExpectConsistent(rows);
  }
}

TEST(QVSTRows, InsertedRowsCountEachOther) {
  QVSectionTableRows rows = Rows({2, 3});
  const auto old = rows.contentsArray();
  EXPECT_TRUE(rows.insertRow({0, 0}));
  EXPECT_TRUE(rows.insertRow({0, 1}));
  EXPECT_EQ(Shape(rows), "HddddHddd");
  EXPECT_EQ(rows.contentsArray()[3].data, old[1].data);  // the earlier rows follow the new ones
  EXPECT_EQ(rows.sectionsArray()[1]->index, 5);
  ExpectConsistent(rows);
  // Collapsing takes the inserted rows too.
  EXPECT_TRUE(rows.expandSection(0, false, 4));
  EXPECT_EQ(Shape(rows), "HHddd");
}

TEST(QVSTRows, InsertionOutsideTheSectionIsRefused) {
  QVSectionTableRows rows = Rows({2, 3});
  RecordingObserver observer;
  rows.setObserver(&observer);
  for (const QVSTIndexPath& at : {QVSTIndexPath{0, 3}, QVSTIndexPath{1, 4}, QVSTIndexPath{0, -1},
                                  QVSTIndexPath{1, 100}, QVSTIndexPath{2, 0}}) {
    SCOPED_TRACE(at.section * 1000 + at.row);
    EXPECT_FALSE(rows.insertRow(at));
  }
  EXPECT_EQ(Shape(rows), "HddHddd");
  EXPECT_TRUE(observer.will.empty());
  EXPECT_TRUE(rows.insertRow({0, 2}));  // just after the section's last row
  EXPECT_TRUE(rows.insertRow({1, 3}));  // at the list's end
  EXPECT_EQ(Shape(rows), "HdddHdddd");
  ExpectConsistent(rows);
}

TEST(QVSTRows, DeletionOnlyWithinTheSectionsRows) {
  struct Case {
    QVSTIndexPath at;
    int64_t count;
    bool done;
    const char* shape;
  };
  const Case cases[] = {
      {{0, 0}, 2, true, "HHddd"},     {{1, 1}, 2, true, "HddHd"},    {{0, 1}, 1, true, "HdHddd"},
      {{0, 1}, 2, false, "HddHddd"},                                  // would take section 1's header
      {{0, 0}, 5, false, "HddHddd"},  {{1, 2}, 2, false, "HddHddd"},  // past the list
      {{0, -1}, 1, false, "HddHddd"}, {{2, 0}, 1, false, "HddHddd"}, {{0, 0}, 0, false, "HddHddd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.at.section) + "/" + std::to_string(c.at.row) + "+" +
                 std::to_string(c.count));
    QVSectionTableRows rows = Rows({2, 3});
    EXPECT_EQ(rows.deleteRows(c.at, c.count), c.done);
    EXPECT_EQ(Shape(rows), c.shape);
    ExpectConsistent(rows);
  }
  QVSectionTableRows collapsed = Rows({2, 3}, {0});
  EXPECT_FALSE(collapsed.deleteRows({0, 0}, 1));  // a collapsed section shows no rows
  EXPECT_EQ(Shape(collapsed), "HHddd");
}

}  // namespace
