/*
 * Turns the binder list into a table of rows and reports sizes, counts and user requests to a
 * delegate. List changes arrive through hooks registered by reload(): each alters timeline_ first,
 * then has its resulting changes replayed on the row model, then refills the affected row widgets.
 * The model and the widgets both depend on timeline_, so it has to hold the new state before
 * either is told. Clicks run the other way: a button is mapped back to its row and binder at the
 * time of the click, and the request goes to the source or the delegate. The table's selection
 * doubles as the hover highlight, which is cleared whenever the row it marks may have changed
 * meaning.
 */
#include "app/popup/QVStatusItemPopupViewController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/popup/QVTimeLineTopicCellView.h"
#include "app/popup/QVTimeLineTopicMeetCellView.h"
#include "app/popup/QVTimelineAttachView.h"
#include "app/popup/QVTimelineModels.h"
#include "app/popup/QVTimelineRowViews.h"
#include "app/popup/QVTimelineRowsModel.h"
#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVBinderDisplay.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVReadableColors.h"
#include "app/uikit/QVTableView.h"
#include "base/QvTracerClient.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVMeetBinder.h"

namespace {

constexpr int kBarHeight = 40;
constexpr int kAttachHeight = 30;

}  // namespace

// The members are built in the header's declaration order, whatever the order here: timeline_
// precedes the model and row views that take it, the table precedes the row views that dereference
// it, and attachBar_ precedes the label it parents. Reordering the fields would hand out pointers
// not yet set. A null source is replaced by a QVTimelineModels, so source_ is used without checks
// elsewhere; calendar_ may stay null and is tested at its uses.
QVStatusItemPopupViewController::QVStatusItemPopupViewController(std::unique_ptr<QVTimelineSource> source,
                                                                 QVTimelineCalendar* calendar,
                                                                 QWidget* parent)
    : QWidget(parent),
      source_(source ? std::move(source) : std::make_unique<QVTimelineModels>()),
      calendar_(calendar),
      rows_(new QVTimelineRowsModel(timeline_, this)),
      topicTableView_(new QVTableView(this)),
      rowViews_(new QVTimelineRowViews(*topicTableView_, timeline_, QVTimeline::kVisibleRows + 1,
                                       [this](QWidget& view, bool meet) { prepareRow(view, meet); })),
      timelineReadIndicator_(new QLabel(QVLocalizedText("No New Update"), this)),
      openTimelineButton_(new QPushButton(QVLocalizedText("View History"), this)),
      attachBar_(new QVTimelineAttachView(this)),
      tooltipTextField_(new QLabel(attachBar_)),
      statusbarView_(new QVTimelineStatusBarView(this)) {
  setAutoFillBackground(true);
  // White, except in the dark palette: there the rows and "No New Update"
  // are drawn in its light texts, so the page keeps its dark ground.
  if (!QVColorExtension::isDarkMode()) {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QVColorExtension::quorvelBackgroundColorStyle2());
    setPalette(palette);
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The model goes in before anything asks for the highlight: a Qt view has no selection model
  // until it has a model, and highlightedRow() and setHighlightedRow() dereference it unchecked.
  topicTableView_->setModel(rows_);
  topicTableView_->horizontalHeader()->hide();
  topicTableView_->horizontalHeader()->setStretchLastSection(true);
  topicTableView_->verticalHeader()->hide();
  topicTableView_->verticalHeader()->setDefaultSectionSize(kRowHeight);
  topicTableView_->setExtendedDelegate(this);
  topicTableView_->setFrameShape(QFrame::NoFrame);
  // Paint events of a scroll area go to its viewport, not to the table itself, so the filter that
  // logs the first drawing sits here.
  topicTableView_->viewport()->installEventFilter(this);
  // The highlight is a light tint of the branding colour, whether or not the
  // popup has the focus: the rows' texts and their filled buttons stay
  // readable on it.
  QPalette tablePalette = topicTableView_->palette();
  // Mixed from the page's Window colour, so this has to follow the palette change above; earlier,
  // it would tint the default ground.
  const QColor highlight =
      QVReadableColors::tint(QVColorExtension::quorvelBrandingColor(), this->palette().color(QPalette::Window));
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    tablePalette.setColor(group, QPalette::Highlight, highlight);
  topicTableView_->setPalette(tablePalette);
  layout->addWidget(topicTableView_, 1);
  timelineReadIndicator_->setAlignment(Qt::AlignCenter);
  // Same stretch as the table. refreshTimeline() shows one of the two, and the visible one takes
  // the spare height.
  layout->addWidget(timelineReadIndicator_, 1);
  openTimelineButton_->setCursor(Qt::PointingHandCursor);
  layout->addWidget(openTimelineButton_, 0, Qt::AlignHCenter);
  connect(openTimelineButton_, &QPushButton::clicked, this, [this] {
    if (delegate_) delegate_->statusItemPopupViewControllerOpenTimeline(*this);
  });
  attachBar_->setFixedHeight(kAttachHeight);
  auto* attachLayout = new QHBoxLayout(attachBar_);
  attachLayout->setContentsMargins(10, 0, 10, 0);
  QPalette tooltip = tooltipTextField_->palette();
  tooltip.setColor(QPalette::WindowText, QVColorExtension::quorvelBrandingColor());
  tooltipTextField_->setPalette(tooltip);
  tooltipTextField_->setAlignment(Qt::AlignCenter);
  attachLayout->addWidget(tooltipTextField_);
  layout->addWidget(attachBar_);
  attachBar_->hide();
  statusbarView_->setFixedHeight(kBarHeight);
  statusbarView_->setBackgroundColor(QColor::fromRgbF(0.95f, 0.95f, 0.95f));
  statusbarView_->setDelegate(this);
  layout->addWidget(statusbarView_);
  using Bar = QVStatusItemPopupViewControllerDelegate;
  // Pairs of button and delegate method. Calls through these member pointers are still virtual, so
  // the delegate's overrides run.
  const std::pair<QPushButton*, void (Bar::*)(QVStatusItemPopupViewController&)> actions[] = {
      {statusbarView_->uploadFileButton(), &Bar::statusItemPopupViewControllerUploadFile},
      {statusbarView_->clipScreenButton(), &Bar::statusItemPopupViewControllerClipScreen},
      {statusbarView_->recordButton(), &Bar::statusItemPopupViewControllerRecordScreen},
      {statusbarView_->meetButton(), &Bar::statusItemPopupViewControllerOpenModel}};
  for (const auto& [button, action] : actions) {
    // The init-capture copies the pointer, since C++17 does not let a lambda capture a structured
    // binding by name. delegate_ is read at click time, so setDelegate() may come after
    // construction or clear it later.
    connect(button, &QPushButton::clicked, this, [this, action = action] {
      if (delegate_) (delegate_->*action)(*this);
    });
  }
}

// The child widgets are deleted by the QWidget base after this destructor has run. Unhooking first
// keeps them from calling back into a page whose own part is already gone.
QVStatusItemPopupViewController::~QVStatusItemPopupViewController() {
  statusbarView_->setDelegate(nullptr);
  topicTableView_->setExtendedDelegate(nullptr);
}

// reload() refreshes the table and the size but sends no count, so the total is reported
// separately.
void QVStatusItemPopupViewController::loadView() {
  reload();
  reportUnreadCount();
}

// The hooks hold a QPointer rather than a bare this: it turns null when the page is destroyed, so
// a source callback that fires later does nothing.
void QVStatusItemPopupViewController::reload() {
  QPointer<QVStatusItemPopupViewController> page(this);
  auto hook = [page](void (QVStatusItemPopupViewController::*change)(const QVEntityList<QVBinder>&)) {
    return [page, change](const QVEntityList<QVBinder>& binders) {
      if (page) (page->*change)(binders);
    };
  };
  using Page = QVStatusItemPopupViewController;
  // The hooks are matched by position: binders created, updated, deleted, then meetings in the
  // same order. They share one signature, so a swapped pair would still compile.
  source_->renew({hook(&Page::binderListModelDidCreateBinders), hook(&Page::binderListModelDidUpdateBinders),
                  hook(&Page::binderListModelDidDeleteBinders), hook(&Page::binderListModelDidCreatedMeets),
                  hook(&Page::binderListModelDidUpdatedMeets), hook(&Page::binderListModelDidDeletedMeets)});
  // Read after renew(), so that the rows come from the renewed list.
  timeline_.reload(source_->binders());
  QV_LOG_INFO("timeline reloaded with %zu rows", timeline_.topicArray().size());
  reloadTable();
  refreshTimeline();
}

// Sends the delegate neither a size nor a count.
void QVStatusItemPopupViewController::cleanup() {
  source_->release();
  timeline_.clear();
  reloadTable();
}

// timeline_ must already hold the new rows. The model is reset first, so the widgets are refilled
// against the row numbers it now has.
void QVStatusItemPopupViewController::reloadTable() {
  rows_->reset();
  rowViews_->refreshAll();
}

// The range is checked before narrowing to int: cast first, 4294967296 would become 0 and pass for
// the first row.
QWidget* QVStatusItemPopupViewController::rowView(int64_t row) const {
  if (row < 0 || row >= rows_->rowCount()) return nullptr;
  return rowViews_->viewAt(static_cast<int>(row));
}

size_t QVStatusItemPopupViewController::madeRowViews() const {
  return rowViews_->madeViews();
}

std::optional<int> QVStatusItemPopupViewController::highlightedRow() const {
  const QModelIndexList selected = topicTableView_->selectionModel()->selectedIndexes();
  if (selected.isEmpty()) return std::nullopt;
  return selected.front().row();
}

// clear() drops the current index along with the selection, where clearSelection() would leave it.
// Setting a row moves both together, so keyboard steps continue from the row the pointer chose.
void QVStatusItemPopupViewController::setHighlightedRow(std::optional<int> row) {
  QItemSelectionModel& selection = *topicTableView_->selectionModel();
  if (!row) {
    selection.clear();
    return;
  }
  selection.setCurrentIndex(rows_->index(*row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Sets up a row widget handed over by the row views. The casts rely on meet matching the widget's
// real class. The actions capture no row or binder, because a kept widget can serve another row
// later; they look the binder up from the clicked button instead.
void QVStatusItemPopupViewController::prepareRow(QWidget& view, bool meet) {
  // The row widgets cover the table: the pointer moves over them.
  view.setMouseTracking(true);
  // Lets eventFilter() see the moves and leaves of this row.
  view.installEventFilter(this);
  if (meet) {
    auto& cell = static_cast<QVTimeLineTopicMeetCellView&>(view);
    cell.setAcceptActioin([this](QWidget* sender) { answerInvitation(sender, true, false); });
    cell.setRejectActioin([this](QWidget* sender) { answerInvitation(sender, false, false); });
    cell.setJoinActioin([this](QWidget* sender) {
      // Looked up before the highlight or the delegate can change anything, and held by shared
      // pointer through the call. A meeting without a session key is still passed on, with an
      // empty string.
      const std::shared_ptr<QVBinder> meet = binderOfButton(sender);
      const std::shared_ptr<QVMeetBinder> session = meet ? meet->toMeetBinder() : nullptr;
      setHighlightedRow(std::nullopt);
      if (session && delegate_)
        delegate_->statusItemPopupViewControllerJoinMeetWithSessionKey(
            *this, session->meetSessionKey().value_or(""));
    });
    // Starting names the meeting by its binder id, where joining uses the session key.
    cell.setStartActioin([this](QWidget* sender) {
      const std::shared_ptr<QVBinder> meet = binderOfButton(sender);
      setHighlightedRow(std::nullopt);
      if (meet && delegate_)
        delegate_->statusItemPopupViewControllerStartMeetWithBoardId(*this, meet->binderId());
    });
  } else {
    auto& cell = static_cast<QVTimeLineTopicCellView&>(view);
    cell.setAcceptActioin([this](QWidget* sender) { answerInvitation(sender, true, true); });
    cell.setRejectActioin([this](QWidget* sender) { answerInvitation(sender, false, true); });
  }
}

// Checks the row against timeline_ as well, since the widget may outlast its row. A negative row
// fails the same test: -1 cast to size_t is the largest value, so it is never below the size.
std::shared_ptr<QVBinder> QVStatusItemPopupViewController::binderOfButton(QWidget* button) const {
  const std::optional<int> row = rowViews_->rowOf(button);
  if (!row || static_cast<size_t>(*row) >= timeline_.topicArray().size()) return nullptr;
  return timeline_.topicArray()[static_cast<size_t>(*row)];
}

// Finds the binder first, then clears the highlight even when there is none. timeline_ is not
// altered here; the row changes when the source reports through the hooks. Binder rows pass logged
// as true, meeting rows as false, which leaves the completion empty.
void QVStatusItemPopupViewController::answerInvitation(QWidget* button, bool accept, bool logged) {
  const std::shared_ptr<QVBinder> binder = binderOfButton(button);
  setHighlightedRow(std::nullopt);
  if (!binder) return;
  QVEntryBase::Completion completion;
  if (logged) {
    // Captures copies of the answer and the id, not the page, so it can still run after the page
    // is gone.
    completion = [accept, id = binder->binderId()](const QVErrorOpt& error) {
      if (error)
        QV_LOG_INFO("%s binder error With binder=%s, error = %s", accept ? "accept" : "decline", id.c_str(),
                    error->description.value_or("").c_str());
      else
        QV_LOG_INFO("%s binder success !", accept ? "accept" : "decline");
    };
  }
  if (accept)
    source_->acceptBinderWithId(binder->binderId(), std::move(completion));
  else
    source_->declineBinderWithId(binder->binderId(), std::move(completion));
}

void QVStatusItemPopupViewController::acceptBinder(const std::string& binderId) {
  source_->acceptBinderWithId(binderId, nullptr);
}

void QVStatusItemPopupViewController::rejectBinder(const std::string& binderId) {
  source_->declineBinderWithId(binderId, nullptr);
}

// Searches the source's list rather than the timeline's rows, so a binder needs no row to be
// found.
std::optional<std::string> QVStatusItemPopupViewController::binderIdWithSequence(uint64_t sequence) {
  for (const std::shared_ptr<QVBinder>& binder : source_->binders()) {
    if (binder->sequence() == sequence) return binder->binderId();
  }
  return std::nullopt;
}

// The table and the empty state exclude each other. Run this after the number of rows may have
// changed: it also sends the delegate the new size.
void QVStatusItemPopupViewController::refreshTimeline() {
  const bool rows = !timeline_.topicArray().empty();
  topicTableView_->setVisible(rows);
  timelineReadIndicator_->setVisible(!rows);
  openTimelineButton_->setVisible(!rows);
  updateContentSize();
}

// The fixed part adds up to 40 + 45 + 1 = 86; QVTimeline decides how much the rows add. The width
// is whatever the page has now.
QSizeF QVStatusItemPopupViewController::contentSize() const {
  const double rows = QVTimeline::rowsHeight(timeline_.topicArray().size(), kRowHeight, 0);
  return QSizeF(width(), kBarHeight + 45 + 1 + rows);
}

void QVStatusItemPopupViewController::updateContentSize() {
  if (delegate_) delegate_->statusItemPopupViewControllerResizeContent(*this, contentSize());
}

// Also stores the sum that totalUnreadFeedCount() returns, so that getter is only as recent as the
// last call here.
int64_t QVStatusItemPopupViewController::getTotalUnreadFeedCount() {
  totalUnreadFeedCount_ = timeline_.totalUnreadFeedCount();
  return totalUnreadFeedCount_;
}

void QVStatusItemPopupViewController::reportUnreadCount() {
  const int64_t total = getTotalUnreadFeedCount();
  if (delegate_) delegate_->statusItemPopupViewControllerUnreadCount(*this, total);
}

void QVStatusItemPopupViewController::addComment(const std::string& text, const std::string& binderId) {
  if (text.empty() || binderId.empty()) return;
  source_->addComment(text, binderId);
}

// The cast yields null for a meeting row and for a null pointer, so both are ignored.
void QVStatusItemPopupViewController::clearUpCell(QWidget* row) {
  if (auto* cell = dynamic_cast<QVTimeLineTopicCellView*>(row)) cell->clearUp();
}

// Clears the binders that have a row, not the source's whole list.
void QVStatusItemPopupViewController::makeAllRead() {
  for (const std::shared_ptr<QVBinder>& binder : timeline_.topicArray())
    binder->clearUnReadMessagesWithCompletionHandler(nullptr);
  reload();
  reportUnreadCount();
}

// Replays the changes in order, so each row number refers to the table as the previous changes
// left it. A move is a removal and then an insertion, which makes its target an index counted
// without the moved row: in A B C D, moving row 0 to 2 leaves B C D, then gives B C A D.
void QVStatusItemPopupViewController::apply(const QVTimeline::Changes& changes,
                                            const QVEntityList<QVBinder>& binders) {
  for (const QVTimeline::Change& change : changes) {
    const int row = static_cast<int>(change.row);
    switch (change.kind) {
      case QVTimeline::Change::kInsert:
        rows_->insertAt(row);
        break;
      case QVTimeline::Change::kReload:
        rows_->changedAt(row);
        break;
      case QVTimeline::Change::kMove:
        rows_->removeAt(row);
        rows_->insertAt(static_cast<int>(change.to));
        break;
      case QVTimeline::Change::kRemove:
        rows_->removeAt(row);
        break;
    }
  }
  // Once rows move, the highlighted row is no longer the one the user chose.
  if (QVTimeline::movesRows(changes)) setHighlightedRow(std::nullopt);
  // Comes last, when the model's row numbers agree with timeline_ again.
  rowViews_->refresh(binders);
}

// Watches the row widgets and the table's viewport. It consumes nothing itself and passes the
// event to the base class.
bool QVStatusItemPopupViewController::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove || event->type() == QEvent::Leave) {
    const auto* view = qobject_cast<QWidget*>(watched);
    const std::optional<int> row = view ? rowViews_->rowOf(view) : std::nullopt;
    // The pointer moving over a row chooses it; a row that slides under a
    // resting pointer (the row above it answered) or a popup that shows under
    // it is entered without a move, and not chosen.
    if (row && event->type() == QEvent::MouseMove && highlightedRow() != row) setHighlightedRow(row);
    // Clears the highlight only if it is still on the row being left. If the pointer rests on row
    // 2 and the keyboard has moved on to row 3, leaving row 2 keeps row 3 highlighted.
    if (row && event->type() == QEvent::Leave && highlightedRow() == row) setHighlightedRow(std::nullopt);
  }
  // A hidden table is not painted, so with no rows the flag stays set until rows appear.
  if (drawPending_ && watched == topicTableView_->viewport() && event->type() == QEvent::Paint) {
    drawPending_ = false;
    // Told once the paint that follows this event has gone to the screen.
    QTimer::singleShot(0, this, [this] {
      // The timer has the page as its context object, so it is dropped if the page is destroyed
      // first.
      QV_LOG_INFO("timeline rows drawn: %zu rows, %zu row views", timeline_.topicArray().size(),
                  rowViews_->madeViews());
    });
  }
  return QWidget::eventFilter(watched, event);
}

// Set again at each showing, which gives at most one log entry per showing.
void QVStatusItemPopupViewController::showEvent(QShowEvent* event) {
  drawPending_ = true;
  QWidget::showEvent(event);
}

void QVStatusItemPopupViewController::hideEvent(QHideEvent* event) {
  setHighlightedRow(std::nullopt);
  QWidget::hideEvent(event);
}

void QVStatusItemPopupViewController::binderListModelDidCreateBinders(const QVEntityList<QVBinder>& binders) {
  apply(timeline_.didCreateBinders(binders), binders);
  refreshTimeline();
  reportUnreadCount();
}

// Reloads and moves keep the number of rows, so visibility and size are refreshed only for an
// insertion or removal. One refresh covers them all, as it reads the whole timeline. The count
// goes out regardless, because unread feeds can change while the row stays put.
void QVStatusItemPopupViewController::binderListModelDidUpdateBinders(const QVEntityList<QVBinder>& binders) {
  const QVTimeline::Changes changes = timeline_.didUpdateBinders(binders);
  apply(changes, binders);
  for (const QVTimeline::Change& change : changes) {
    if (change.kind == QVTimeline::Change::kInsert || change.kind == QVTimeline::Change::kRemove) {
      refreshTimeline();
      break;
    }
  }
  reportUnreadCount();
}

void QVStatusItemPopupViewController::binderListModelDidDeleteBinders(const QVEntityList<QVBinder>& binders) {
  apply(timeline_.didDeleteBinders(binders), binders);
  refreshTimeline();
  reportUnreadCount();
}

// A binder that is no meeting gives a null pointer and so false. A scheduled time of 0 counts as
// not set.
bool QVStatusItemPopupViewController::isCalendarMeet(QVBinder& binder) {
  const std::shared_ptr<QVMeetBinder> meet = binder.toMeetBinder();
  return meet && meet->isOwner() && !meet->isMeetStarted() && !meet->isMeetEnded() &&
         meet->meetScheduleStartTime() != 0 && meet->meetScheduleEndTime() != 0;
}

// Meetings enter the timeline by the same path as binders; the calendar receives just those that
// pass isCalendarMeet().
void QVStatusItemPopupViewController::binderListModelDidCreatedMeets(const QVEntityList<QVBinder>& meets) {
  apply(timeline_.didCreateBinders(meets), meets);
  if (calendar_) {
    for (const std::shared_ptr<QVBinder>& meet : meets) {
      if (isCalendarMeet(*meet)) calendar_->addEventWithMeet(meet);
    }
  }
  refreshTimeline();
  reportUnreadCount();
}

// A meeting that has started or ended no longer passes isCalendarMeet(), so its calendar event is
// left as it stands.
void QVStatusItemPopupViewController::binderListModelDidUpdatedMeets(const QVEntityList<QVBinder>& meets) {
  apply(timeline_.didUpdatedMeets(meets), meets);
  if (!calendar_) return;
  for (const std::shared_ptr<QVBinder>& meet : meets) {
    if (isCalendarMeet(*meet)) calendar_->updateEventWithMeet(meet);
  }
}

void QVStatusItemPopupViewController::binderListModelDidDeletedMeets(const QVEntityList<QVBinder>& meets) {
  refreshTimeline();
  reportUnreadCount();
  if (!calendar_) return;
  // Not filtered by isCalendarMeet(): a meeting added to the calendar before it started would fail
  // that test by now, and its event would stay behind.
  for (const std::shared_ptr<QVBinder>& meet : meets) calendar_->removeEventWithMeet(meet);
}

void QVStatusItemPopupViewController::tableViewDidClickedRow(QVTableView&, int64_t row) {
  didClickRow(row);
}

void QVStatusItemPopupViewController::didClickRow(int64_t row) {
  if (row < 0 || row >= static_cast<int64_t>(timeline_.topicArray().size())) return;
  // A copy of the shared pointer, not a reference into the array: the delegate's call below may
  // change the timeline, and the binder is used again after it.
  const std::shared_ptr<QVBinder> binder = timeline_.topicArray()[static_cast<size_t>(row)];
  // Invitations and meetings are handled by the buttons in their rows, so a click elsewhere on
  // them opens nothing.
  if (binder->status() == QVTimeline::kStatusInvited || binder->isMeet() || !delegate_) return;
  // If the delegate did not open the binder, its unread feeds and the highlight are kept.
  if (!delegate_->statusItemPopupViewControllerOpenBinderId(*this, binder->binderId())) return;
  binder->clearUnReadMessagesWithCompletionHandler(nullptr);
  setHighlightedRow(std::nullopt);
}

// The value acts as a state, not a position: 0 shows the strip and anything else hides it.
// kAttachHidden is -30, the strip's height below zero.
void QVStatusItemPopupViewController::setAttachBarBottomConstraint(int value) {
  attachBarBottomConstraint_ = value;
  attachBar_->setVisible(value == 0);
}

void QVStatusItemPopupViewController::hideAttachBar() {
  setAttachBarBottomConstraint(kAttachHidden);
}

// Acts only while the strip is hidden, so a repeated enter changes nothing.
void QVStatusItemPopupViewController::timelineStatusBarViewMouseEntered(QVTimelineStatusBarView&) {
  if (attachBarBottomConstraint_ < 0) {
    // raise() reorders a child among its siblings in place: its geometry and
    // the layouts it is in stay, so nothing needs keeping around the move.
    attachBar_->raise();
    // Raised second, so the status bar ends up above the strip.
    statusbarView_->raise();
    setAttachBarBottomConstraint(0);
  }
}

void QVStatusItemPopupViewController::timelineStatusBarViewMouseExited(QVTimelineStatusBarView&) {
  if (attachBarBottomConstraint_ == 0) setAttachBarBottomConstraint(kAttachHidden);
}

// Changes the text alone; entering and leaving the bar decide whether the strip is visible.
void QVStatusItemPopupViewController::timelineStatusBarViewUpdateButton(QVTimelineStatusBarView&,
                                                                        QPushButton&, const QString& title) {
  tooltipTextField_->setText(title);
}
