/*
 * Runs a text search against a source and shows the answers as table rows, taking contacts and
 * teams at once and binders by callback. sectionArray_ holds the rows; the table reads it through
 * the data source methods and keeps which sections are expanded. A change therefore goes into
 * sectionArray_ first, then to the table by a reload, insert or delete, and then into the reported
 * height, which counts the table's rows. Binder answers are matched by search number, content
 * answers by whether their item still stands in a section. Clicks are resolved back to an entry
 * and passed to the action delegate according to the entity's type.
 */
#include "app/popup/QVGlobalSearchResultViewController.h"

#include <QGridLayout>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

#include "app/config/QVLocalizedCustomize.h"
#include "app/popup/QVGlobalSearchModels.h"
#include "app/popup/QVGlobalSearchResultItem.h"
#include "app/popup/QVSearchBinderCell.h"
#include "app/popup/QVSearchContactCell.h"
#include "app/popup/QVSearchFeedCell.h"
#include "app/popup/QVSearchPageCell.h"
#include "app/popup/QVSearchResultSectionCell.h"
#include "app/popup/QVSearchTeamCell.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVBinderDisplay.h"
#include "base/QvTracerClient.h"
#include "model/binder/QVBinder.h"
#include "model/feed/QVFeed.h"
#include "model/feed/QVFlow.h"
#include "model/file/QVPage.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVContact.h"
#include "model/member/QVTeam.h"

namespace {

using Item = QVGlobalSearchResultItem;
using Section = QVGlobalSearchResultSectionItem;

// Appends one item per entity in the order given. Null entries are skipped, so a section may end
// up shorter than the list, or empty.
template <typename Entity>
void AppendItems(Section& section, const QVEntityList<Entity>& entities) {
  for (const std::shared_ptr<Entity>& entity : entities) {
    if (entity) section.allSubItems.push_back(Item::fetchResultItemWithObject(entity));
  }
}

// A last feed time of 0 counts as no feed, and the binder's update time stands in. A binder with
// last feed 0 and update time 200 thus sorts between binders with feeds at 300 and at 100.
uint64_t ActivityTime(QVBinder& binder) {
  const uint64_t lastFeed = binder.lastFeedTimestamp();
  return lastFeed != 0 ? lastFeed : binder.updatedTime();
}

}  // namespace

// Either delegate may be null, as each use checks for it. A null source is replaced by the default
// one, so source_ can be used without a check from here on.
QVGlobalSearchResultViewController::QVGlobalSearchResultViewController(
    QVGlobalSearchResultViewControllerActionDelegate* actionDelegate,
    QVGlobalSearchResultViewControllerUIDelegate* uiDelegate, std::unique_ptr<QVGlobalSearchSource> source,
    QWidget* parent)
    : QWidget(parent),
      actionDelegate_(actionDelegate),
      uiDelegate_(uiDelegate),
      source_(source ? std::move(source) : std::make_unique<QVGlobalSearchModels>()),
      resultTableView_(new QVGlobalSearchResultTableView(this)),
      messageTextField_(new QLabel(this)) {
  // Table and label share the one grid cell, so the label is centred over the table's area. The
  // other methods keep just one of the two visible at a time.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(resultTableView_, 0, 0);
  layout->addWidget(messageTextField_, 0, 0, Qt::AlignCenter);
  resultTableView_->setStyleSheet("QTableView { background: transparent; }");
  resultTableView_->setSectionDelegate(this);
  resultTableView_->setSectionDataSource(this);
  resultTableView_->setMouseDelegate(this);
  setMessage("Searching...");
  resultTableView_->hide();
}

// The table is a child widget, which ~QWidget deletes only after this class's members and its
// delegate and data source bases are gone. Clearing the three pointers here keeps the table from
// calling into them during that teardown.
QVGlobalSearchResultViewController::~QVGlobalSearchResultViewController() {
  resultTableView_->setSectionDelegate(nullptr);
  resultTableView_->setSectionDataSource(nullptr);
  resultTableView_->setMouseDelegate(nullptr);
}

void QVGlobalSearchResultViewController::setMessage(const char* key) {
  messageTextField_->setText(QVLocalizedText(key));
}

// People are gathered during the call, but the table stays hidden and is not reloaded until the
// binder answer comes; both sections then appear together through applyBinderAnswer().
void QVGlobalSearchResultViewController::searchContentForKey(const std::string& text) {
  QV_LOG_INFO("search for a text of %zu bytes", text.size());
  // Comes before any search on each call, since an earlier cleanup() may have released the source.
  source_->prepare();
  searchContentKey_ = text;
  // Raised before the check for an empty text, so clearing the text also makes the answers still
  // under way out of date.
  const uint64_t number = ++searchNumber_;
  setMessage("Searching...");
  resultTableView_->hide();
  messageTextField_->show();
  sectionArray_.clear();
  // With no sections left the reload empties the table, and the UI delegate gets the empty height.
  // It hears neither a start nor a finish, because no search was made.
  if (text.empty()) {
    resultTableView_->reloadAllData();
    reportHeight();
    showOrHiddenResultTable();
    return;
  }
  // Sent before the source is asked for binders, so the start precedes the finish even if the
  // source answers within the call.
  if (uiDelegate_) uiDelegate_->globalSearchResultViewControllerDidStartedSearch(*this);
  auto people = std::make_shared<Section>();
  people->type = Section::kTypeContacts;
  people->title = QVLocalizedString("Contacts");
  AppendItems(*people, source_->searchContacts(text));
  AppendItems(*people, source_->searchTeams(text));
  if (!people->allSubItems.empty()) sectionArray_.push_back(people);
  // The callback holds the page weakly and the number by value: it does nothing once the page is
  // destroyed or a later search or forgetSearch() has raised searchNumber_.
  source_->searchBinders(text, [page = QPointer<QVGlobalSearchResultViewController>(this), number](
                                   const QVErrorOpt&, const QVEntityList<QVBinder>& binders) {
    // An earlier text's answer arriving late is not this search's.
    if (!page || number != page->searchNumber_) return;
    page->applyBinderAnswer(binders);
  });
}

// The pointers must not be null, as the comparator dereferences them. Binders equal in both time
// and name keep the order they came in.
void QVGlobalSearchResultViewController::sortBinders(std::vector<std::shared_ptr<QVBinder>>& binders) {
  std::stable_sort(binders.begin(), binders.end(),
                   [](const std::shared_ptr<QVBinder>& a, const std::shared_ptr<QVBinder>& b) {
                     const uint64_t timeA = ActivityTime(*a);
                     const uint64_t timeB = ActivityTime(*b);
                     if (timeA != timeB) return timeA > timeB;
                     return QString::fromStdString(QVBinderDisplay::displayName(*a))
                                .compare(QString::fromStdString(QVBinderDisplay::displayName(*b)),
                                         Qt::CaseInsensitive) < 0;
                   });
}

// Ends the search whose number matched. The error is not passed in, so a failed search with no
// binders looks the same as one that found none.
void QVGlobalSearchResultViewController::applyBinderAnswer(const QVEntityList<QVBinder>& answer) {
  QV_LOG_INFO("binder search answered %zu binders", answer.size());
  if (!answer.empty()) {
    // The answer is const, so a copy of the list is sorted; the binders themselves are shared.
    QVEntityList<QVBinder> binders = answer;
    sortBinders(binders);
    auto section = std::make_shared<Section>();
    section->type = Section::kTypeBinders;
    section->title = QVLocalizedCustomize::localizedStringWithName("Binders");
    // A binders section can only be the last one. If it is already there, a repeated answer to the
    // same search replaces it instead of adding a second; a contacts section before it is left
    // alone.
    if (!sectionArray_.empty() && sectionArray_.back()->type == Section::kTypeBinders)
      sectionArray_.back() = section;
    else
      sectionArray_.push_back(section);
    const QString key = QString::fromStdString(searchContentKey_);
    for (const std::shared_ptr<QVBinder>& binder : binders) {
      std::shared_ptr<Item> item = Item::fetchResultItemWithObject(binder);
      // A binder whose title contains the text, ignoring case, is marked as a title match: "ALPHA"
      // matches "Project Alpha". The others matched by something else and start collapsed, the
      // state from which their content can be opened.
      item->setState(QString::fromStdString(item->title()).contains(key, Qt::CaseInsensitive)
                         ? Item::kStateTitleMatch
                         : Item::kStateCollapsed);
      section->allSubItems.push_back(item);
    }
  } else {
    // Set even when people were found; the label then stays hidden, because the table has rows.
    setMessage("No search result");
  }
  // The reload must come before the height, which is computed from the table's row count and
  // expansion.
  resultTableView_->reloadAllData();
  reportHeight();
  if (uiDelegate_) uiDelegate_->globalSearchResultViewControllerDidFinishedSearch(*this);
  showOrHiddenResultTable();
}

void QVGlobalSearchResultViewController::resizeContentWindow() {
  reportHeight();
}

// Raising the number makes a pending binder answer fail its check. A pending content answer has no
// number, but with the sections gone its item is not found, so it adds no rows.
void QVGlobalSearchResultViewController::forgetSearch() {
  searchContentKey_.clear();
  ++searchNumber_;
  sectionArray_.clear();
  resultTableView_->reloadAllData();
  reportHeight();
  showOrHiddenResultTable();
}

// The search is dropped before the source is released, so no rows remain when it goes. A later
// search calls prepare() again.
void QVGlobalSearchResultViewController::cleanup() {
  QV_LOG_INFO("search page cleaned up");
  forgetSearch();
  source_->release();
}

std::string QVGlobalSearchResultViewController::sectionTitle(const Section& section) {
  if (section.allSubItems.empty()) return section.title;
  return section.title + " (" + std::to_string(section.allSubItems.size()) + ")";
}

// Top-level rows have a fixed height. Among content rows a chat is measured for the width left to
// its text, so its height changes with the table: at 360 wide that is 360 - 3 - 92 = 265. Other
// content rows have the fixed content height.
double QVGlobalSearchResultViewController::heightOfEntry(const Item& item) const {
  if (!item.isSubItem()) return kTopLevelRowHeight;
  if (const auto feed = std::dynamic_pointer_cast<QVFeed>(item.baseObject())) {
    const double width =
        resultTableView_->width() - QVGlobalSearchResultTableView::intercellSpacing().width() - kChatInset;
    return QVSearchFeedCell::heightForFeed(*feed, width);
  }
  return kContentRowHeight;
}

// Adds up headers, the entries of expanded sections and one spacing per table row, where headers
// count as rows. Two open sections with six top-level entries give 2 * 28 + 6 * 50 + 8 * 2 = 372.
// The table must already reflect sectionArray_, or the sum and the row count would disagree.
double QVGlobalSearchResultViewController::contentHeight() const {
  const int64_t rows = resultTableView_->rows().rowCount();
  if (rows <= 0) return kEmptyHeight;
  double height = 0;
  for (size_t section = 0; section < sectionArray_.size(); ++section) {
    height += kHeaderHeight;
    if (!resultTableView_->isExpandForSection(static_cast<int64_t>(section))) continue;
    for (const std::shared_ptr<Item>& item : sectionArray_[section]->allSubItems)
      height += heightOfEntry(*item);
  }
  return height + QVGlobalSearchResultTableView::intercellSpacing().height() * static_cast<double>(rows);
}

// Brings the table forward when it has rows but does not hide it when it has none; that is left to
// showOrHiddenResultTable().
void QVGlobalSearchResultViewController::reportHeight() {
  if (resultTableView_->rows().rowCount() > 0) {
    resultTableView_->show();
    messageTextField_->hide();
  }
  if (uiDelegate_) uiDelegate_->globalSearchResultViewControllerRefreshHeight(*this, contentHeight());
}

void QVGlobalSearchResultViewController::showOrHiddenResultTable() {
  if (resultTableView_->rows().rowCount() > 0) {
    resultTableView_->show();
    messageTextField_->hide();
    return;
  }
  resultTableView_->hide();
  messageTextField_->show();
  if (uiDelegate_) uiDelegate_->globalSearchResultViewControllerRefreshHeight(*this, kEmptyHeight);
}

// Returns null for a section or row out of range, so callers can pass on what the table or a click
// gave them and need only check the result.
std::shared_ptr<Item> QVGlobalSearchResultViewController::entryAt(const QVSTIndexPath& indexPath) const {
  if (indexPath.section < 0 || indexPath.section >= static_cast<int64_t>(sectionArray_.size()))
    return nullptr;
  const auto& entries = sectionArray_[indexPath.section]->allSubItems;
  if (indexPath.row < 0 || indexPath.row >= static_cast<int64_t>(entries.size())) return nullptr;
  return entries[indexPath.row];
}

// Compares items by address, not by entity. A newer search makes new items, so an item from an
// older search is not mistaken for a new row showing the same binder.
std::optional<QVSTIndexPath> QVGlobalSearchResultViewController::indexPathOfItem(const Item& item) const {
  for (size_t section = 0; section < sectionArray_.size(); ++section) {
    const auto& entries = sectionArray_[section]->allSubItems;
    for (size_t row = 0; row < entries.size(); ++row) {
      if (entries[row].get() == &item)
        return QVSTIndexPath{static_cast<int64_t>(section), static_cast<int64_t>(row)};
    }
  }
  return std::nullopt;
}

// ---- Rows and cells ----

int64_t QVGlobalSearchResultViewController::numberOfSectionsInTableView(QVSectionTableView&) {
  return static_cast<int64_t>(sectionArray_.size());
}

int64_t QVGlobalSearchResultViewController::tableViewNumberOfRowsInSection(QVSectionTableView&,
                                                                           int64_t section) {
  if (section < 0 || section >= static_cast<int64_t>(sectionArray_.size())) return 0;
  return static_cast<int64_t>(sectionArray_[section]->allSubItems.size());
}

// Sections are offered to the table as expanded; sectionExpandButtonClick() changes the state the
// table keeps.
bool QVGlobalSearchResultViewController::tableViewIsExpandInSection(QVSectionTableView&, int64_t) {
  return true;
}

QWidget* QVGlobalSearchResultViewController::tableViewViewForSection(QVSectionTableView&, int64_t section) {
  if (section < 0 || section >= static_cast<int64_t>(sectionArray_.size())) return nullptr;
  auto* cell = new QVSearchResultSectionCell();
  cell->setTitle(QString::fromStdString(sectionTitle(*sectionArray_[section])));
  cell->setExpandImage(resultTableView_->isExpandForSection(section) ? "search_expand" : "search_collapse");
  // The page is the connection's context object, so Qt drops the connection when the page is
  // destroyed. The section number is fixed when the header is made.
  connect(cell->expandButton(), &QPushButton::clicked, this,
          [this, section] { sectionExpandButtonClick(section); });
  return cell;
}

// Picks the cell by the entity's type and builds a new one on each request, so a cell pointer
// should not be kept across a row reload. An entity of a type not tested here gets no cell.
QWidget* QVGlobalSearchResultViewController::tableViewViewForRowInSection(QVSectionTableView&, int64_t row,
                                                                          int64_t section) {
  const std::shared_ptr<Item> item = entryAt({section, row});
  if (!item) return nullptr;
  const std::shared_ptr<QVEntryBase>& object = item->baseObject();
  if (std::dynamic_pointer_cast<QVContact>(object)) {
    auto* cell = new QVSearchContactCell();
    cell->setItem(item);
    cell->setStartMeetActioin([page = QPointer<QVGlobalSearchResultViewController>(this)](QWidget* sender) {
      if (page) page->startMeetButtonClicked(sender);
    });
    cell->updateContents();
    return cell;
  }
  if (std::dynamic_pointer_cast<QVTeam>(object)) {
    auto* cell = new QVSearchTeamCell();
    cell->setItem(item);
    cell->updateContents();
    return cell;
  }
  if (std::dynamic_pointer_cast<QVBinder>(object)) {
    auto* cell = new QVSearchBinderCell();
    cell->setItem(item);
    // Page and cell are both held weakly, so a click reported after either is gone does nothing.
    // The cell is passed instead of its row, because rows move when a binder above opens or
    // closes.
    cell->setHandleMoreButtonClicked([page = QPointer<QVGlobalSearchResultViewController>(this),
                                      shown = QPointer<QVSearchBinderCell>(cell)] {
      if (page && shown) page->binderExpandButtonClick(shown);
    });
    cell->updateContents();
    return cell;
  }
  if (const auto feed = std::dynamic_pointer_cast<QVFeed>(object)) {
    auto* cell = new QVSearchFeedCell();
    cell->setSearchContentKey(QString::fromStdString(searchContentKey_));
    cell->setFeedItem(feed);
    return cell;
  }
  if (const auto page = std::dynamic_pointer_cast<QVPage>(object)) {
    auto* cell = new QVSearchPageCell();
    cell->setPageItem(page);
    return cell;
  }
  return nullptr;
}

QVTableRowView* QVGlobalSearchResultViewController::tableViewRowViewForRowInSection(QVSectionTableView&,
                                                                                    int64_t, int64_t) {
  return nullptr;
}

double QVGlobalSearchResultViewController::tableViewHeightOfRowInSection(QVSectionTableView&, int64_t row,
                                                                         int64_t section) {
  const std::shared_ptr<Item> item = entryAt({section, row});
  return item ? heightOfEntry(*item) : kHeaderHeight;
}

double QVGlobalSearchResultViewController::tableViewHeightForHeaderInSection(QVSectionTableView&, int64_t) {
  return kHeaderHeight;
}

std::optional<bool> QVGlobalSearchResultViewController::tableViewShouldSelectAtIndexPath(
    QVSectionTableView&, const QVSTIndexPath& indexPath) {
  return entryAt(indexPath) != nullptr;
}

// ---- Actions ----

void QVGlobalSearchResultViewController::tableViewDidSelectedAtPath(QVSectionTableView&,
                                                                    const QVSTIndexPath& indexPath) {
  QV_LOG_INFO("section = %d, row = %d", static_cast<int>(indexPath.section), static_cast<int>(indexPath.row));
  const std::shared_ptr<Item> item = entryAt(indexPath);
  if (!item) return;
  const std::shared_ptr<QVEntryBase>& object = item->baseObject();
  // The item held above keeps the entity alive even if the action delegate clears the sections
  // during its call. A binder opens with sequence 0, as no particular feed was chosen.
  if (actionDelegate_) {
    if (const auto contact = std::dynamic_pointer_cast<QVContact>(object)) {
      actionDelegate_->globalSearchResultViewControllerStartChatWithEmail(*this, contact->email());
    } else if (const auto page = std::dynamic_pointer_cast<QVPage>(object)) {
      actionDelegate_->globalSearchResultViewControllerOpenPage(*this, page->binderId(),
                                                                static_cast<int64_t>(page->sequence()));
    } else if (const auto feed = std::dynamic_pointer_cast<QVFeed>(object)) {
      actionDelegate_->globalSearchResultViewControllerOpenFeed(*this, feed->binderId(),
                                                                static_cast<int64_t>(feed->sequence()));
    } else if (const auto member = std::dynamic_pointer_cast<QVBinderMember>(object)) {
      actionDelegate_->globalSearchResultViewControllerStartChatWithEmail(*this, member->email());
    } else if (const auto binder = std::dynamic_pointer_cast<QVBinder>(object)) {
      actionDelegate_->globalSearchResultViewControllerOpenFeed(*this, binder->binderId(), 0);
    } else if (const auto team = std::dynamic_pointer_cast<QVTeam>(object)) {
      actionDelegate_->globalSearchResultViewControllerOpenTeamWithTeamId(*this, team->teamId());
    }
  }
  // Sent after the action, and also when there is no action delegate or the entity's type has no
  // action.
  if (uiDelegate_) uiDelegate_->globalSearchResultViewControllerDidStopSearch(*this);
}

// The row is looked up from the button at the time of the click. A button outside the table's
// rows, or a row that is not a contact, leads to no action.
void QVGlobalSearchResultViewController::startMeetButtonClicked(QWidget* sender) {
  const std::optional<QVSTIndexPath> indexPath = resultTableView_->indexPathForView(sender);
  const std::shared_ptr<Item> item = indexPath ? entryAt(*indexPath) : nullptr;
  const auto contact = item ? std::dynamic_pointer_cast<QVContact>(item->baseObject()) : nullptr;
  QV_LOG_INFO("start meet from the search: %s", contact ? "a contact" : "nothing");
  if (contact && actionDelegate_)
    actionDelegate_->globalSearchResultViewControllerStartMeetWithEmail(*this, contact->email());
}

// The old state is read before the toggle, and the header's image is set from its opposite. The
// height comes last, as the section's rows have then been added or removed.
void QVGlobalSearchResultViewController::sectionExpandButtonClick(int64_t section) {
  if (section < 0 || section >= resultTableView_->sectionsCount()) return;
  const bool wasExpanded = resultTableView_->isExpandForSection(section);
  QV_LOG_INFO("section %d %s", static_cast<int>(section), wasExpanded ? "collapsed" : "expanded");
  resultTableView_->expandSection(section, !wasExpanded);
  resultTableView_->reloadDataForSection(section);
  if (auto* header =
          dynamic_cast<QVSearchResultSectionCell*>(resultTableView_->sectionViewAtIndex(section, true)))
    header->setExpandImage(wasExpanded ? "search_collapse" : "search_expand");
  reportHeight();
}

// The order matters: the entries go in first so the data source can answer for the new rows, then
// the table is told, then the height is reported. The state changes before the binder's row is
// reloaded, so the new cell shows it. For a binder at row 1 with three content items, the new rows
// are 2, 3 and 4. With no content items no row is added, yet the state becomes expanded.
void QVGlobalSearchResultViewController::insertContentRows(const QVSTIndexPath& binderPath, Item& item) {
  auto& entries = sectionArray_[binderPath.section]->allSubItems;
  entries.insert(entries.begin() + binderPath.row + 1, item.subItems().begin(), item.subItems().end());
  std::vector<QVSTIndexPath> inserted;
  for (size_t i = 0; i < item.subItems().size(); ++i)
    inserted.push_back({binderPath.section, binderPath.row + 1 + static_cast<int64_t>(i)});
  resultTableView_->insertRowsAtIndexPaths(inserted);
  reportHeight();
  item.setState(Item::kStateExpanded);
  resultTableView_->reloadRowAtIndexPath(binderPath);
}

// Content once found stays in the item, so opening and closing it again needs no new search. In
// any state but collapsed or expanded, an item that has content is left as it is.
void QVGlobalSearchResultViewController::binderExpandButtonClick(QWidget* cell) {
  const std::optional<QVSTIndexPath> indexPath = resultTableView_->indexPathForView(cell);
  const std::shared_ptr<Item> item = indexPath ? entryAt(*indexPath) : nullptr;
  const auto binder = item ? std::dynamic_pointer_cast<QVBinder>(item->baseObject()) : nullptr;
  if (!binder) return;
  QV_LOG_INFO("binder content in state %d", static_cast<int>(item->state()));
  if (!item->subItems().empty()) {
    if (item->state() == Item::kStateCollapsed) {
      insertContentRows(*indexPath, *item);
    } else if (item->state() == Item::kStateExpanded) {
      auto& entries = sectionArray_[indexPath->section]->allSubItems;
      const auto first = entries.begin() + indexPath->row + 1;
      const auto count = static_cast<int64_t>(item->subItems().size());
      // Content rows directly follow their binder, so closing removes that many entries after it,
      // limited to what the section still holds. A binder at row 1 with three content items loses
      // rows 2 to 4.
      entries.erase(first, first + std::min<int64_t>(count, entries.end() - first));
      resultTableView_->deleteRowsAtIndexPath({indexPath->section, indexPath->row + 1}, count);
      reportHeight();
      item->setState(Item::kStateCollapsed);
      resultTableView_->reloadRowAtIndexPath(*indexPath);
    }
    return;
  }
  item->setState(Item::kStateSearching);
  resultTableView_->reloadRowAtIndexPath(*indexPath);
  // The callback keeps the item, not its row, since rows may move or vanish before the answer
  // arrives.
  source_->searchContent(
      binder, searchContentKey_,
      [page = QPointer<QVGlobalSearchResultViewController>(this), item](
          const QVErrorOpt& error, const std::optional<QVBinderModelImp::SearchResults>& results) {
        if (page) page->contentAnswered(item, error, results);
      });
}

// Chats, pages and to-dos are added in that order, which is also their order on screen. A failed
// search brings no results and adds nothing; the binder still goes through insertContentRows().
void QVGlobalSearchResultViewController::contentAnswered(
    const std::shared_ptr<Item>& item, const QVErrorOpt&,
    const std::optional<QVBinderModelImp::SearchResults>& results) {
  if (results) {
    for (const auto& feed : results->feeds) item->addSubItem(Item::fetchResultItemWithObject(feed));
    for (const auto& page : results->pages) item->addSubItem(Item::fetchResultItemWithObject(page));
    for (const auto& todo : results->todos) item->addSubItem(Item::fetchResultItemWithObject(todo));
  }
  const std::optional<QVSTIndexPath> indexPath = indexPathOfItem(*item);
  if (!indexPath) {
    // The row has left the table: the content waits in the item.
    item->setState(Item::kStateCollapsed);
    return;
  }
  insertContentRows(*indexPath, *item);
}

void QVGlobalSearchResultViewController::globalSearchResultTableViewMouseMovedIntoLocation(
    QVGlobalSearchResultTableView& table, QPointF location) {
  // The location is in window coordinates, so it is mapped to the viewport and then moved by the
  // scroll position; this relies on the scroll bar counting in the same units as the point. Where
  // no row is found, the selection stays as it was.
  QPointF point = table.viewport()->mapFrom(table.window(), location);
  point.ry() += table.verticalScrollBar()->value();
  if (const std::optional<QVSTIndexPath> indexPath = table.indexPathForAtPoint(point))
    table.selectRowAtIndexPath(*indexPath);
}
