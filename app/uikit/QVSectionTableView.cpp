/*
 * Shows the flat rows as a one-column table whose cells are widgets supplied by the data source.
 * The view observes its rows: each change is passed to the model as a matching begin and end call,
 * and once it has ended, the new rows get their heights from the section delegate and their
 * widgets from the data source. In the other direction, clicks and selection attempts arrive as
 * flat rows, are turned into index paths and are put to the section delegate. Either of the two
 * may be unset.
 */
#include "app/uikit/QVSectionTableView.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <QTextDocumentFragment>

#include "app/uikit/QVSectionTableViewDataSource.h"
#include "app/uikit/QVSectionTableViewDelegate.h"
#include "app/uikit/QVTableRowView.h"

namespace {

// What a screen reader says of a row: the words its labels show, in order.
QString RowWords(const QWidget* row) {
  QStringList words;
  if (!row) return QString();
  for (const QLabel* label : row->findChildren<QLabel*>()) {
    // Visibility is judged relative to the row, so a label hidden inside it is left out while a
    // row that is itself not on screen still has its words.
    if (!label->isVisibleTo(row) || label->text().isEmpty()) continue;
    words << (Qt::mightBeRichText(label->text()) ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                                                 : label->text())
                 .simplified();
  }
  // Labels holding only blanks or empty markup have become empty strings by now and would leave
  // stray commas.
  words.removeAll(QString());
  return words.join(", ");
}

}  // namespace

// The flat rows as Qt sees them: one column, no data of its own (every row
// shows the views of the data source) but the words a screen reader reads of
// its row.
class QVSectionTableView::Model final : public QAbstractTableModel {
 public:
  Model(const QVSectionTableRows& rows, QVSectionTableView* view)
      : QAbstractTableModel(view), rows_(rows), view_(*view) {}

  int rowCount(const QModelIndex& parent) const override {
    // In a table model the cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.rowCount());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 1; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::AccessibleTextRole) return QVariant();
    return RowWords(view_.indexWidget(index));
  }

  // Opens a change that didChange must close with the same kind, the rows being altered in
  // between. Qt takes an inclusive last row: first 1 and count 2 announce rows 1 to 2.
  void willChange(QVSectionTableRows::Change change, int first, int count) {
    if (change == QVSectionTableRows::Change::kReload)
      beginResetModel();
    else if (change == QVSectionTableRows::Change::kInsert)
      beginInsertRows(QModelIndex(), first, first + count - 1);
    else
      beginRemoveRows(QModelIndex(), first, first + count - 1);
  }
  void didChange(QVSectionTableRows::Change change) {
    if (change == QVSectionTableRows::Change::kReload)
      endResetModel();
    else if (change == QVSectionTableRows::Change::kInsert)
      endInsertRows();
    else
      endRemoveRows();
  }

 private:
  // A reference, not a copy: the model sees each change to the rows at once, so changes must be
  // bracketed by willChange and didChange.
  const QVSectionTableRows& rows_;
  const QVSectionTableView& view_;
};

namespace {

// The rows' views draw everything, the selection included.
class SectionViewsOnlyDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}
};

}  // namespace

QVSectionTableView::QVSectionTableView(QWidget* parent)
    : QVTableView(parent), model_(new Model(rows_, this)) {
  setModel(model_);
  setItemDelegate(new SectionViewsOnlyDelegate(this));
  // Users can't drag the row heights; resizeSection in installRow still sets them.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Without this the header's own minimum would stretch rows for which the delegate asks a smaller
  // height.
  verticalHeader()->setMinimumSectionSize(0);
  rows_.setObserver(this);
  setExtendedDelegate(this);
}

QVSectionTableView::~QVSectionTableView() {
  rows_.setObserver(nullptr);
  // The model reads the rows, which go before the view's children do.
  setModel(nullptr);
}

void QVSectionTableView::reloadAllData() {
  // Without a data source the table is emptied: with 0 sections the callback below, which uses the
  // pointer unchecked, is not run.
  const int64_t sections = sectionDataSource_ ? sectionDataSource_->numberOfSectionsInTableView(*this) : 0;
  rows_.reload(sections, [this](int64_t section) {
    const int64_t rows = sectionDataSource_->tableViewNumberOfRowsInSection(*this, section);
    return std::make_pair(rows, sectionDataSource_->tableViewIsExpandInSection(*this, section));
  });
}

void QVSectionTableView::expandSection(int64_t section, bool expand) {
  if (!rows_.hasSection(section) || !sectionDataSource_) return;
  // The count matters only for expanding; a collapse removes the rows actually shown.
  rows_.expandSection(section, expand, sectionDataSource_->tableViewNumberOfRowsInSection(*this, section));
}

void QVSectionTableView::insertRowsAtIndexPaths(const std::vector<QVSTIndexPath>& indexPaths) {
  // Paths are applied one after another, each counted with the earlier ones in place: rows 0 and 1
  // of a section put two new rows at its top. A refused path is skipped and the rest still go in.
  for (const QVSTIndexPath& indexPath : indexPaths) rows_.insertRow(indexPath);
}

void QVSectionTableView::deleteRowsAtIndexPath(const QVSTIndexPath& indexPath, int64_t number) {
  rows_.deleteRows(indexPath, number);
}

void QVSectionTableView::reloadRowAtIndexPath(const QVSTIndexPath& indexPath) {
  const int64_t row = rows_.flatRow(indexPath);
  // The number of rows stays the same; only the height and the view are asked for again.
  if (row >= 0 && row < rows_.rowCount()) installRow(row);
}

void QVSectionTableView::selectRowAtIndexPath(const QVSTIndexPath& indexPath) {
  const int64_t row = rows_.flatRow(indexPath);
  if (row < 0 || row >= rows_.rowCount()) return;
  // As the program asks, not as a click: the delegate is not consulted.
  selectionModel()->select(model_->index(static_cast<int>(row), 0),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void QVSectionTableView::reloadDataForSection(int64_t section) {
  if (!rows_.hasSection(section)) return;
  for (int64_t row = 0; row < rows_.rowCount(); ++row) {
    if (!rows_.isHeaderRow(row)) installRow(row);
  }
}

std::optional<QVSTIndexPath> QVSectionTableView::indexPathForView(const QWidget* view) const {
  // The row's own view is the one whose parent is the viewport.
  while (view && view->parentWidget() != viewport()) view = view->parentWidget();
  // A view outside this table runs out of parents and has no path.
  if (!view) return std::nullopt;
  return indexPathForRow(indexAt(view->geometry().center()).row());
}

std::optional<QVSTIndexPath> QVSectionTableView::indexPathForAtPoint(QPointF point) const {
  // The point is in the coordinates of the whole content, while rowAt expects those of the
  // viewport: scrolled down by 100, a point at 130 is looked up at 30. Below the last row rowAt
  // gives -1, which ends as no path.
  return indexPathForRow(rowAt(static_cast<int>(point.y()) - verticalOffset()));
}

QVTableRowView* QVSectionTableView::rowViewAtPoth(const QVSTIndexPath& indexPath, bool makeIfNecessary) {
  const int64_t row = rows_.flatRow(indexPath);
  if (row < 0 || row >= rows_.rowCount()) return nullptr;
  const QModelIndex index = model_->index(static_cast<int>(row), 0);
  if (!indexWidget(index) && makeIfNecessary) installRow(row);
  // Null also when the data source gave the row a plain view without a row view around it.
  return dynamic_cast<QVTableRowView*>(indexWidget(index));
}

QWidget* QVSectionTableView::sectionViewAtIndex(int64_t section, bool makeIfNecessary) {
  if (!rows_.hasSection(section)) return nullptr;
  // Read from the header itself, since flatRow for row 0 would give the first data row below it.
  const int64_t row = rows_.sectionsArray()[section]->index;
  const QModelIndex index = model_->index(static_cast<int>(row), 0);
  if (!indexWidget(index) && makeIfNecessary) installRow(row);
  return indexWidget(index);
}

// Decides whether the user may select a row: headers can't be selected, and without a delegate, or
// when it gives no answer, a data row can. Qt may ask more than once during one mouse gesture, so
// the delegate can be consulted repeatedly.
bool QVSectionTableView::shouldSelectRow(int64_t row) {
  if (row < 0 || row >= rows_.rowCount() || rows_.isHeaderRow(row)) return false;
  if (!sectionDelegate_) return true;
  const std::optional<QVSTIndexPath> indexPath = indexPathForRow(row);
  if (!indexPath) return false;
  const std::optional<bool> answer = sectionDelegate_->tableViewShouldSelectAtIndexPath(*this, *indexPath);
  if (!answer) return true;
  if (*answer) {
    // The row above the one selected now draws its separator again.
    const QModelIndexList selected = selectionModel()->selectedRows();
    const int current = selected.isEmpty() ? -1 : selected.first().row();
    // Row 0 has no row above it, and -1 means nothing is selected.
    if (current > 0) {
      if (QWidget* above = indexWidget(model_->index(current - 1, 0))) above->update();
    }
  }
  return *answer;
}

QItemSelectionModel::SelectionFlags QVSectionTableView::selectionCommand(const QModelIndex& index,
                                                                         const QEvent* event) const {
  // NoUpdate leaves the present selection as it was when a row is refused. An invalid index, as
  // for a press below the last row, skips the delegate and goes to the base class. The cast is
  // needed because the delegate is handed a non-const table.
  if (index.isValid() && !const_cast<QVSectionTableView*>(this)->shouldSelectRow(index.row()))
    return QItemSelectionModel::NoUpdate;
  return QVTableView::selectionCommand(index, event);
}

void QVSectionTableView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Looked up before the base class runs, whose handling may scroll the table or change its rows.
  const int row = rowAt(event->position().toPoint().y());
  QVTableView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton) reportClick(row, true);
}

void QVSectionTableView::tableViewDidClickedRow(QVTableView&, int64_t row) {
  reportClick(row, false);
}

// The check on the row also drops the -1 that rowAt gives for a point below the last row.
void QVSectionTableView::reportClick(int64_t row, bool doubleClick) {
  // Row 0 is always the first header.
  if (row <= 0 || !sectionDelegate_) return;
  const std::optional<QVSTIndexPath> indexPath = indexPathForRow(row);
  if (!indexPath) return;
  if (doubleClick)
    sectionDelegate_->tableViewDoubleClickAtPath(*this, *indexPath);
  else
    sectionDelegate_->tableViewDidSelectedAtPath(*this, *indexPath);
}

std::optional<QVSTIndexPath> QVSectionTableView::indexPathForRow(int64_t row) const {
  const int64_t section = rows_.sectionForRow(row);
  // A row outside the list has section -1, which relativeRowForRow answers with -1 in turn. A
  // header shares its path with the first data row: for sections of 2 and 3 rows, flat rows 3 and
  // 4 both give section 1, row 0.
  const int64_t inSection = rows_.relativeRowForRow(row, section);
  if (section < 0 || inSection < 0) return std::nullopt;
  return QVSTIndexPath{section, inSection};
}

void QVSectionTableView::rowsWillChange(QVSectionTableRows::Change change, int64_t first, int64_t count) {
  model_->willChange(change, static_cast<int>(first), static_cast<int>(count));
}

void QVSectionTableView::rowsDidChange(QVSectionTableRows::Change change, int64_t first, int64_t count) {
  // The model's change has to be closed before any row is installed: until then the new rows have
  // no header section to resize and no place for a widget.
  model_->didChange(change);
  // Qt drops the widgets of removed rows itself, and the remaining rows keep theirs, so nothing
  // needs installing.
  if (change == QVSectionTableRows::Change::kRemove) return;
  for (int64_t row = first; row < first + count; ++row) installRow(row);
}

// Gives one existing row its height and its view, replacing what it had. Without a delegate the
// height stays as it is; without a data source only the height is set.
void QVSectionTableView::installRow(int64_t row) {
  const std::optional<QVSTIndexPath> indexPath = indexPathForRow(row);
  if (!indexPath) return;
  const bool header = rows_.isHeaderRow(row);
  if (sectionDelegate_) {
    const double height =
        header ? sectionDelegate_->tableViewHeightForHeaderInSection(*this, indexPath->section)
               : sectionDelegate_->tableViewHeightOfRowInSection(*this, indexPath->row, indexPath->section);
    // Heights are whole pixels here: 24.4 becomes 24 and 24.5 becomes 25.
    verticalHeader()->resizeSection(static_cast<int>(row), qRound(height));
  }
  if (!sectionDataSource_) return;
  QWidget* view = nullptr;
  if (header) {
    view = sectionDataSource_->tableViewViewForSection(*this, indexPath->section);
  } else {
    view = sectionDataSource_->tableViewViewForRowInSection(*this, indexPath->row, indexPath->section);
    if (QVTableRowView* rowView =
            sectionDataSource_->tableViewRowViewForRowInSection(*this, indexPath->row, indexPath->section)) {
      // The row view is optional; when there is one, it becomes the row's widget and the content
      // sits inside it.
      rowView->setContentView(view);
      view = rowView;
    }
  }
  // The table takes ownership of the view and deletes the one it replaces, so the data source has
  // to supply a fresh view each time. A null view leaves the row blank.
  setIndexWidget(model_->index(static_cast<int>(row), 0), view);
}
