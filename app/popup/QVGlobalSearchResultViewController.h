// The popup's search page: the contacts and teams, then the binders matching
// the text, in up to two sections of an expandable table; a binder that
// matched by its content expands in place into its matching chats, pages
// and to-dos. A click becomes one action of the action delegate; the UI
// delegate hears the content height and when each search starts and ends.
//
// Searches are numbered: only the latest search's binder answer is shown
// (and stops the spinner), so an earlier text's late answer never replaces
// a newer one's. A content answer for a binder whose row has left the table
// only fills the item. Main thread.
#pragma once

#include <QLabel>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "app/popup/QVGlobalSearchResultSectionItem.h"
#include "app/popup/QVGlobalSearchResultTableView.h"
#include "app/popup/QVGlobalSearchResultViewControllerDelegates.h"
#include "app/popup/QVGlobalSearchSource.h"
#include "app/uikit/QVSectionTableViewDataSource.h"
#include "app/uikit/QVSectionTableViewDelegate.h"

class QVBinder;
class QVGlobalSearchResultItem;

class QVGlobalSearchResultViewController : public QWidget,
                                           private QVSectionTableViewDataSource,
                                           private QVSectionTableViewDelegate,
                                           private QVGlobalSearchResultTableViewDelegate {
 public:
  using Sections = std::vector<std::shared_ptr<QVGlobalSearchResultSectionItem>>;
  static constexpr double kTopLevelRowHeight = 50;
  static constexpr double kContentRowHeight = 35;
  static constexpr double kHeaderHeight = 28;
  static constexpr double kEmptyHeight = 100;
  // What a chat row's text leaves free of the table's width.
  static constexpr double kChatInset = 92;

  // Neither delegate is owned; both must outlive the page. The source
  // defaults to the model layer's.
  QVGlobalSearchResultViewController(QVGlobalSearchResultViewControllerActionDelegate* actionDelegate,
                                     QVGlobalSearchResultViewControllerUIDelegate* uiDelegate,
                                     std::unique_ptr<QVGlobalSearchSource> source = nullptr,
                                     QWidget* parent = nullptr);
  ~QVGlobalSearchResultViewController() override;

  // Starts a search for the text; an empty text shows nothing.
  void searchContentForKey(const std::string& text);
  // Recomputes and reports the content height.
  void resizeContentWindow();
  // Forgets the text and the results (a late answer is dropped); the list
  // models stay for the next search.
  void forgetSearch();
  // Forgets the search and releases the list models.
  void cleanup();

  const std::string& searchContentKey() const { return searchContentKey_; }
  const Sections& sectionArray() const { return sectionArray_; }
  QVGlobalSearchResultTableView* resultTableView() const { return resultTableView_; }
  QLabel* messageTextField() const { return messageTextField_; }
  // The content height now (what the UI delegate is told).
  double contentHeight() const;
  // The height of an entry's row.
  double heightOfEntry(const QVGlobalSearchResultItem& item) const;
  // "%@ (%lu)" with the entry count for a section with entries, else the title.
  static std::string sectionTitle(const QVGlobalSearchResultSectionItem& section);
  // Later activity first; equal times by display name, ignoring case.
  static void sortBinders(std::vector<std::shared_ptr<QVBinder>>& binders);

  // The cell actions, as a click sends them.
  void binderExpandButtonClick(QWidget* cell);
  void sectionExpandButtonClick(int64_t section);
  void startMeetButtonClicked(QWidget* sender);

 private:
  // ---- QVSectionTableViewDataSource ----
  int64_t numberOfSectionsInTableView(QVSectionTableView& tableView) override;
  int64_t tableViewNumberOfRowsInSection(QVSectionTableView& tableView, int64_t section) override;
  bool tableViewIsExpandInSection(QVSectionTableView& tableView, int64_t section) override;
  QWidget* tableViewViewForSection(QVSectionTableView& tableView, int64_t section) override;
  QWidget* tableViewViewForRowInSection(QVSectionTableView& tableView, int64_t row, int64_t section) override;
  QVTableRowView* tableViewRowViewForRowInSection(QVSectionTableView& tableView, int64_t row,
                                                  int64_t section) override;
  // ---- QVSectionTableViewDelegate ----
  double tableViewHeightOfRowInSection(QVSectionTableView& tableView, int64_t row, int64_t section) override;
  double tableViewHeightForHeaderInSection(QVSectionTableView& tableView, int64_t section) override;
  std::optional<bool> tableViewShouldSelectAtIndexPath(QVSectionTableView& tableView,
                                                       const QVSTIndexPath& indexPath) override;
  void tableViewDidSelectedAtPath(QVSectionTableView& tableView, const QVSTIndexPath& indexPath) override;
  // ---- QVGlobalSearchResultTableViewDelegate ----
  void globalSearchResultTableViewMouseMovedIntoLocation(QVGlobalSearchResultTableView& table,
                                                          QPointF location) override;
  void globalSearchResultTableViewMouseMovedOutOfViewToLoc(QVGlobalSearchResultTableView&, QPointF) override {}
  void globalSearchResultTableViewMouseDownAtLocation(QVGlobalSearchResultTableView&, QPointF) override {}

  std::shared_ptr<QVGlobalSearchResultItem> entryAt(const QVSTIndexPath& indexPath) const;
  void applyBinderAnswer(const QVEntityList<QVBinder>& binders);
  void contentAnswered(const std::shared_ptr<QVGlobalSearchResultItem>& item, const QVErrorOpt& error,
                       const std::optional<QVBinderModelImp::SearchResults>& results);
  // Where the item stands now; none once it has left the sections.
  std::optional<QVSTIndexPath> indexPathOfItem(const QVGlobalSearchResultItem& item) const;
  void insertContentRows(const QVSTIndexPath& binderPath, QVGlobalSearchResultItem& item);
  void reportHeight();
  void showOrHiddenResultTable();
  void setMessage(const char* key);

  QVGlobalSearchResultViewControllerActionDelegate* actionDelegate_;
  QVGlobalSearchResultViewControllerUIDelegate* uiDelegate_;
  std::unique_ptr<QVGlobalSearchSource> source_;
  QVGlobalSearchResultTableView* resultTableView_;
  QLabel* messageTextField_;
  std::string searchContentKey_;
  Sections sectionArray_;
  // The number of the latest search; an answer of any other is dropped.
  uint64_t searchNumber_ = 0;
};
