/*
 * Shows the binders to choose from and turns clicks, searches and model changes into calls on
 * selection_, which holds the rules and the lists. Changes arrive from source_ through hooks; each
 * one updates selection_ first and then rebuilds the table from its shown list, so table rows and
 * shown binders share their numbers. A click skips the rebuild and marks only its own row. Typing
 * takes effect after a short delay. The table's own selection is just a highlight; the choice is
 * read from selection_.
 */
#include "app/transfer/QVTopicSelectionViewController.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/transfer/QVNewBinderWindowController.h"
#include "app/transfer/QVSelectionTopicCellView.h"
#include "app/transfer/QVTopicSelectionModels.h"
#include "app/transfer/QVUploadSendSteps.h"
#include "app/uikit/ITShadowScrollView.h"
#include "app/uikit/QVBinderDisplay.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVControlName.h"
#include "app/uikit/QVMouseActionTableView.h"
#include "app/uikit/QVSearchField.h"
#include "base/QvTracerClient.h"
#include "model/binder/QVBinder.h"

// Without a source the picker makes its own over the model layer. The table gets no parent here
// because the scroll view takes ownership of it further down.
QVTopicSelectionViewController::QVTopicSelectionViewController(std::unique_ptr<QVTopicSelectionSource> source,
                                                               QWidget* parent)
    : QWidget(parent),
      source_(source ? std::move(source) : std::make_unique<QVTopicSelectionModels>()),
      searchField_(new QVSearchField(this)),
      scrollView_(new ITShadowScrollView(this)),
      tableView_(new QVMouseActionTableView),
      emptyHint_(new QLabel(this)),
      rows_(new QStandardItemModel(0, 1, this)),
      queryStartTimer_(new QTimer(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(8);
  QVSetFieldPlaceholder(*searchField_, tr("Search"));
  searchField_->setClearButtonEnabled(true);
  auto* search = new QVBoxLayout;
  search->setContentsMargins(12, 0, 12, 0);
  search->addWidget(searchField_);
  layout->addLayout(search);
  tableView_->setModel(rows_);
  tableView_->verticalHeader()->setDefaultSectionSize(QVSelectionTopicCellView::kRowHeight);
  tableView_->setFrameShape(QFrame::NoFrame);
  tableView_->setSelectionMode(QAbstractItemView::MultiSelection);
  tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The table, its viewport and the scroll view's viewport are all kept unfilled, so that the
  // ground drawn in paintEvent shows through.
  tableView_->setStyleSheet(QStringLiteral("QTableView { background: transparent; }"));
  tableView_->viewport()->setAutoFillBackground(false);
  // The table is handed this picker as its delegate, so the destructor has to take it back.
  tableView_->setExtendedDelegate(this);
  tableView_->setMouseDelegate(this);
  // The table is the scroll view's content, as tall as its rows: the scroll
  // view scrolls it, and its fade band shows at the top once the list is
  // scrolled down. No band at the bottom; the band fades into the ground.
  tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tableView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->setWidgetResizable(true);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->setWidget(tableView_);
  scrollView_->viewport()->setAutoFillBackground(false);
  scrollView_->shadowView()->setHidenBottomShadow(true);
  scrollView_->shadowView()->setShadowBorderColor(groundColor());
  layout->addWidget(scrollView_, 1);
  // A new user has no binder yet: the picker says how to get one.
  emptyHint_->setText(tr("You have no %1 to send to yet. Create a new %1, and it is chosen for you.")
                          .arg(QVUploadSendSteps::binderWord()));
  emptyHint_->setWordWrap(true);
  emptyHint_->setAlignment(Qt::AlignCenter);
  emptyHint_->setContentsMargins(24, 0, 24, 0);
  emptyHint_->hide();
  layout->addWidget(emptyHint_, 1);

  // Starting a running timer begins its interval anew, so a burst of typing leads to one query,
  // kSearchDelayMs after the last change.
  queryStartTimer_->setSingleShot(true);
  queryStartTimer_->setInterval(kSearchDelayMs);
  connect(queryStartTimer_, &QTimer::timeout, this, &QVTopicSelectionViewController::startNewSearchQuery);
  connect(searchField_, &QLineEdit::textChanged, this, &QVTopicSelectionViewController::searchTextDidChange);

  QPointer<QVTopicSelectionViewController> picker(this);
  // Turns a member function into a hook. The guarded pointer makes a change that is reported after
  // the picker is gone do nothing.
  auto hook = [picker](void (QVTopicSelectionViewController::*change)(const Binders&)) {
    return [picker, change](const Binders& binders) {
      if (picker) (picker->*change)(binders);
    };
  };
  using Picker = QVTopicSelectionViewController;
  QVTopicSelectionSource::Hooks hooks;
  hooks.didCreateBinders = hook(&Picker::binderListModelDidCreateBinders);
  hooks.didUpdateBinders = hook(&Picker::binderListModelDidUpdateBinders);
  hooks.didDeleteBinders = hook(&Picker::binderListModelDidDeleteBinders);
  // The source must get its hooks before it is asked for binders, as renew() is what sets up the
  // list. Whatever is there already is shown at once, and later changes come through the hooks.
  source_->renew(std::move(hooks));
  reloadDataWithArray(source_->binders());
}

// Child widgets are destroyed by QWidget's destructor, after this one has run. Clearing the
// delegates keeps the table from calling a picker that is already half gone.
QVTopicSelectionViewController::~QVTopicSelectionViewController() {
  tableView_->setExtendedDelegate(nullptr);
  tableView_->setMouseDelegate(nullptr);
}

QColor QVTopicSelectionViewController::groundColor() {
  return QVColorExtension::isDarkMode() ? QVColorExtension::darkColor() : QColor(Qt::white);
}

void QVTopicSelectionViewController::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), groundColor());
}

void QVTopicSelectionViewController::reloadTable() {
  // This looks at the offered binders and not at the shown ones: a search without a match leaves
  // an empty table, while the hint appears only when there is nothing to offer.
  const bool none = selection_.allArray().empty();
  scrollView_->setVisible(!none);
  emptyHint_->setVisible(none);
  // Going through zero removes the old rows together with their widgets and highlights. The check
  // marks are not lost, as each new cell reads the binder's flag.
  rows_->setRowCount(0);
  rows_->setRowCount(static_cast<int>(selection_.selectedArray().size()));
  for (int row = 0; row < rows_->rowCount(); ++row) {
    const std::shared_ptr<QVBinder>& binder = selection_.selectedArray().at(static_cast<size_t>(row));
    auto* cell = new QVSelectionTopicCellView;
    cell->setBinder(binder);
    cell->updateContents();
    // Screen readers read the table's cells, not the rows' widgets over them.
    rows_->setData(rows_->index(row, 0), QString::fromStdString(QVBinderDisplay::displayName(*binder)),
                   Qt::AccessibleTextRole);
    // The table takes ownership of the cell and deletes it when its row goes, so a cell pointer
    // must not be kept across a reload.
    tableView_->setIndexWidget(rows_->index(row, 0), cell);
  }
  // The scroll view stretches a shorter table to its own height: the
  // pointer's moves count as inside the table by the table's height.
  const QHeaderView* header = tableView_->horizontalHeader();
  // With three rows of the default height of 50 and a hidden header, the minimum is 150.
  tableView_->setMinimumHeight(tableView_->verticalHeader()->length() + (header->isHidden() ? 0 : header->height()));
}

QVSelectionTopicCellView* QVTopicSelectionViewController::cellView(int row) const {
  if (row < 0 || row >= rows_->rowCount()) return nullptr;
  // The cast holds because reloadTable() puts no other kind of widget into the rows.
  return static_cast<QVSelectionTopicCellView*>(tableView_->indexWidget(rows_->index(row, 0)));
}

// True from a change of the text until the query runs. Until then the rows and selectedBinder()
// still follow the previous search text.
bool QVTopicSelectionViewController::isSearchPending() const { return queryStartTimer_->isActive(); }

QVTopicSelectionViewController::Binders QVTopicSelectionViewController::selectedBinder() {
  const Binders chosen = selection_.selectedBinder();
  QV_LOG_INFO("chosen binders: %zu", chosen.size());
  return chosen;
}

void QVTopicSelectionViewController::deselectAll() {
  QV_LOG_INFO("clear the binder choice");
  // A query still waiting from earlier typing is dropped, as the search is cleared here at once.
  queryStartTimer_->stop();
  {
    // Clearing the field would signal a text change and start the delay again; the blocker ends
    // with this block.
    const QSignalBlocker quiet(searchField_);
    searchField_->clear();
  }
  selection_.deselectAll();
  reloadTable();
  scrollView_->verticalScrollBar()->setValue(0);
}

void QVTopicSelectionViewController::reloadDataWithArray(const Binders& binders) {
  QV_LOG_INFO("offer binders from a list of %zu", binders.size());
  selection_.reloadDataWithArray(binders);
  // selection_ has already dropped its search text, so the field is cleared without starting a
  // query.
  const QSignalBlocker quiet(searchField_);
  searchField_->clear();
  reloadTable();
}

void QVTopicSelectionViewController::binderListModelDidCreateBinders(const Binders& binders) {
  QV_LOG_INFO("binders created: %zu", binders.size());
  selection_.didCreateBinders(binders);
  reloadTable();
}

// The binders passed in are only counted for the log. An update can bring a binder into the offer,
// take it out or move it, so the full list is needed.
void QVTopicSelectionViewController::binderListModelDidUpdateBinders(const Binders& binders) {
  QV_LOG_INFO("binders updated: %zu", binders.size());
  // Offered again from the whole list; the choices and the search stay.
  selection_.didUpdateBinders(source_->binders());
  reloadTable();
}

void QVTopicSelectionViewController::binderListModelDidDeleteBinders(const Binders& binders) {
  QV_LOG_INFO("binders deleted: %zu", binders.size());
  selection_.didDeleteBinders(binders);
  reloadTable();
}

void QVTopicSelectionViewController::searchTextDidChange() { queryStartTimer_->start(); }

void QVTopicSelectionViewController::startNewSearchQuery() {
  // The single-shot timer has already stopped when it makes this call; stopping it matters when
  // the query is started in another way.
  queryStartTimer_->stop();
  selection_.queryForIdentitiesByName(searchField_->text());
  reloadTable();
}

void QVTopicSelectionViewController::createNewTopic() {
  QV_LOG_INFO("create a new binder");
  // The window's callback may come after the picker is gone, so it holds a guarded pointer.
  QPointer<QVTopicSelectionViewController> picker(this);
  // A window of the picker's window (the upload window, which stays on top):
  // the desktop stacks it above that window, and only that window waits for
  // it.
  binderNewWindowController_ = std::make_unique<QVNewBinderWindowController>(
      [picker](const QString& name) {
        // Only the request is sent here. The row appears when the source reports the binder to
        // binderListModelDidCreateBinders, which also chooses it.
        if (picker) picker->source_->createBinderWithName(name.toStdString());
      },
      this);
  binderNewWindowController_->showModleWindow();
}

// Brings one row in line with a choice already stored in selection_. The selection command has no
// clear flag, so the highlights of other rows stay.
void QVTopicSelectionViewController::markRow(int row, bool chosen) {
  if (QVSelectionTopicCellView* cell = cellView(row)) cell->setChecked(chosen);
  tableView_->selectionModel()->select(rows_->index(row, 0), (chosen ? QItemSelectionModel::Select
                                                                      : QItemSelectionModel::Deselect) |
                                                                 QItemSelectionModel::Rows);
}

void QVTopicSelectionViewController::tableViewDidClickedRow(QVTableView&, int64_t row) {
  QV_LOG_INFO("row clicked: %lld", static_cast<long long>(row));
  // A row of -1 turns into the largest size_t, which toggleRow() rejects like any row past the
  // end, so nothing is marked.
  if (const auto chosen = selection_.toggleRow(static_cast<size_t>(row))) markRow(static_cast<int>(row), *chosen);
}

void QVTopicSelectionViewController::mouseActionTableViewMouseMovedIntoLocation(QVMouseActionTableView&,
                                                                               QPointF location) {
  // The location is mapped from the window to the table's viewport. The scroll view moves the
  // table as a whole, so the mapping also accounts for scrolling.
  const QPoint inside = tableView_->viewport()->mapFrom(window(), location.toPoint());
  const int row = tableView_->rowAt(inside.y());
  // Below the last row rowAt() gives -1, and the highlight stays where it was.
  if (row < 0) return;
  // A highlight only: the chosen binders stay as they are.
  tableView_->selectionModel()->select(rows_->index(row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Leaving the table changes no highlight; the last row under the pointer keeps it.
void QVTopicSelectionViewController::mouseActionTableViewMouseMovedOutOfViewToLoc(QVMouseActionTableView&,
                                                                                 QPointF location) {
  QV_LOG_INFO("pointer left the binder table at %.0f, %.0f", location.x(), location.y());
}

// Pressing the button chooses nothing; the choice changes in tableViewDidClickedRow.
void QVTopicSelectionViewController::mouseActionTableViewMouseDownAtLocation(QVMouseActionTableView&,
                                                                            QPointF location) {
  QV_LOG_INFO("mouse down in the binder table at %.0f, %.0f", location.x(), location.y());
}
