// A single-column table of sections: a header row per section with the
// section's data rows under it while it is expanded. The rows live in a
// QVSectionTableRows; the table asks its data source for the views of each
// row as the row appears and its delegate for the heights, and tells the
// delegate of clicks in terms of sections and rows. Main thread.
#pragma once

#include <optional>
#include <vector>

#include "app/uikit/ExtendedTableViewDelegate.h"
#include "app/uikit/QVSTIndexPath.h"
#include "app/uikit/QVSectionTableRows.h"
#include "app/uikit/QVTableView.h"

class QVSectionTableViewDataSource;
class QVSectionTableViewDelegate;
class QVTableRowView;

class QVSectionTableView : public QVTableView,
                           private ExtendedTableViewDelegate,
                           private QVSectionTableRows::Observer {
 public:
  explicit QVSectionTableView(QWidget* parent = nullptr);
  ~QVSectionTableView() override;

  // Neither is owned nor cleared by the table: clear them before their
  // objects go.
  QVSectionTableViewDataSource* sectionDataSource() const { return sectionDataSource_; }
  void setSectionDataSource(QVSectionTableViewDataSource* dataSource) { sectionDataSource_ = dataSource; }
  QVSectionTableViewDelegate* sectionDelegate() const { return sectionDelegate_; }
  void setSectionDelegate(QVSectionTableViewDelegate* delegate) { sectionDelegate_ = delegate; }

  // Rebuilds every row from the data source.
  void reloadAllData();
  // The data source is asked for the section's row count in every case.
  void expandSection(int64_t section, bool expand);
  bool isExpandForSection(int64_t section) const { return rows_.isExpandForSection(section); }
  // Each index path counted after the ones before it; index paths of missing
  // sections, or rows outside the section, are skipped.
  void insertRowsAtIndexPaths(const std::vector<QVSTIndexPath>& indexPaths);
  // Nothing unless every row of the run is a row the section shows.
  void deleteRowsAtIndexPath(const QVSTIndexPath& indexPath, int64_t number);
  // Asks the data source again for the row's views.
  void reloadRowAtIndexPath(const QVSTIndexPath& indexPath);
  void selectRowAtIndexPath(const QVSTIndexPath& indexPath);
  // Asks again for the views of the data rows of every section, so long as
  // this section exists.
  void reloadDataForSection(int64_t section);
  std::optional<QVSTIndexPath> indexPathForView(const QWidget* view) const;
  // The point in the table's content coordinates.
  std::optional<QVSTIndexPath> indexPathForAtPoint(QPointF point) const;
  // The row views are made with their rows, so makeIfNecessary asks again
  // only for a row that has none.
  QVTableRowView* rowViewAtPoth(const QVSTIndexPath& indexPath, bool makeIfNecessary);
  QWidget* sectionViewAtIndex(int64_t section, bool makeIfNecessary);

  const QVSectionTableRows& rows() const { return rows_; }
  int64_t sectionsCount() const { return rows_.sectionsCount(); }

  // Whether the flat row may be selected: never a header; a data row as the
  // delegate answers, or always when it does not.
  bool shouldSelectRow(int64_t row);

 protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  class Model;

  void tableViewDidClickedRow(QVTableView& tableView, int64_t row) override;
  void rowsWillChange(QVSectionTableRows::Change change, int64_t first, int64_t count) override;
  void rowsDidChange(QVSectionTableRows::Change change, int64_t first, int64_t count) override;
  void reportClick(int64_t row, bool doubleClick);
  // Asks the data source for the flat row's views and the delegate for its
  // height.
  void installRow(int64_t row);
  std::optional<QVSTIndexPath> indexPathForRow(int64_t row) const;

  QVSectionTableRows rows_;
  Model* model_;
  QVSectionTableViewDataSource* sectionDataSource_ = nullptr;
  QVSectionTableViewDelegate* sectionDelegate_ = nullptr;
};
