// The binder picker: a search field over a table of the binders the user may
// send to, newest activity first, each row with a check mark. A click on a
// row chooses or unchooses its binder; the search runs 0.25 s after the last
// keystroke; a binder made through the new-binder window comes in first and
// chosen. With no binder to offer, a hint says what to do instead. The rules are QVTopicSelection's; this view applies them to its
// table and follows the binder list for its whole life. Main thread.
#pragma once

#include <QWidget>

#include <memory>

#include "app/transfer/QVBinderPicker.h"
#include "app/transfer/QVTopicSelection.h"
#include "app/transfer/QVTopicSelectionSource.h"
#include "app/uikit/ExtendedTableViewDelegate.h"
#include "app/uikit/QVMouseActionTableViewDelegate.h"

class ITShadowScrollView;
class QLabel;
class QStandardItemModel;
class QTimer;
class QVMouseActionTableView;
class QVNewBinderWindowController;
class QVSearchField;
class QVSelectionTopicCellView;

class QVTopicSelectionViewController final : public QWidget,
                                             public QVBinderPicker,
                                             private ExtendedTableViewDelegate,
                                             private QVMouseActionTableViewDelegate {
 public:
  using Binders = QVTopicSelection::Binders;
  static constexpr int kSearchDelayMs = 250;

  // The source defaults to the model layer's.
  explicit QVTopicSelectionViewController(std::unique_ptr<QVTopicSelectionSource> source = nullptr,
                                          QWidget* parent = nullptr);
  ~QVTopicSelectionViewController() override;

  // QVBinderPicker.
  QWidget* view() override { return this; }
  Binders selectedBinder() override;
  // Empties the search, shows every offered binder from the top and clears
  // every choice.
  void deselectAll() override;
  // Opens the new-binder window; a name given there asks the source for the
  // binder.
  void createNewTopic() override;

  // The offer step over the list: every choice and the search are cleared.
  void reloadDataWithArray(const Binders& binders);
  void binderListModelDidCreateBinders(const Binders& binders);
  void binderListModelDidUpdateBinders(const Binders& binders);
  void binderListModelDidDeleteBinders(const Binders& binders);
  // Starts the search timer again.
  void searchTextDidChange();
  void startNewSearchQuery();

  const QVTopicSelection& selection() const { return selection_; }
  QVSearchField* searchField() const { return searchField_; }
  // The table lies in the scroll view, which scrolls it.
  ITShadowScrollView* scrollView() const { return scrollView_; }
  QVMouseActionTableView* tableView() const { return tableView_; }
  // Shown in the table's place while no binder is offered.
  QLabel* emptyHint() const { return emptyHint_; }
  bool isSearchPending() const;
  // The row's view; none past the rows.
  QVSelectionTopicCellView* cellView(int row) const;
  QVNewBinderWindowController* binderNewWindowController() const { return binderNewWindowController_.get(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void tableViewDidClickedRow(QVTableView& tableView, int64_t row) override;
  void mouseActionTableViewMouseMovedIntoLocation(QVMouseActionTableView& tableView, QPointF location) override;
  void mouseActionTableViewMouseMovedOutOfViewToLoc(QVMouseActionTableView& tableView, QPointF location) override;
  void mouseActionTableViewMouseDownAtLocation(QVMouseActionTableView& tableView, QPointF location) override;

  // What the picker is drawn on: white, or dark in the dark look.
  static QColor groundColor();
  void reloadTable();
  void markRow(int row, bool chosen);

  std::unique_ptr<QVTopicSelectionSource> source_;
  QVTopicSelection selection_;
  QVSearchField* searchField_;
  ITShadowScrollView* scrollView_;
  QVMouseActionTableView* tableView_;
  QLabel* emptyHint_;
  QStandardItemModel* rows_;
  QTimer* queryStartTimer_;
  std::unique_ptr<QVNewBinderWindowController> binderNewWindowController_;
};
