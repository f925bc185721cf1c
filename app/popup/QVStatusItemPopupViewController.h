// The popup's timeline page: the binders that need the user (unread feeds,
// invitations) and the meetings, newest first, one row each, kept in step
// with the binder list; a bottom bar of quick actions with a strip that
// names the hovered one; the unread total for the badge; and the meetings
// the user hosts mirrored into the calendar. The rules are QVTimeline's;
// this page applies them to its table and tells its delegate sizes, counts
// and what the user asked for. Main thread.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QRect>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/popup/QVTimeline.h"
#include "app/popup/QVTimelineSource.h"
#include "app/popup/QVTimelineStatusBarView.h"
#include "app/uikit/ExtendedTableViewDelegate.h"

class QVTableView;
class QVTimelineAttachView;
class QVTimelineRowViews;
class QVTimelineRowsModel;
class QVStatusItemPopupViewController;

// The application manager. resizeContent and unreadCount are always sent;
// the others default to doing nothing (openBinderId to not opening).
class QVStatusItemPopupViewControllerDelegate {
 public:
  virtual ~QVStatusItemPopupViewControllerDelegate() = default;
  virtual void statusItemPopupViewControllerResizeContent(QVStatusItemPopupViewController& page, QSizeF size) = 0;
  virtual void statusItemPopupViewControllerUnreadCount(QVStatusItemPopupViewController& page, int64_t total) = 0;
  virtual void statusItemPopupViewControllerClipScreen(QVStatusItemPopupViewController&) {}
  virtual void statusItemPopupViewControllerRecordScreen(QVStatusItemPopupViewController&) {}
  virtual void statusItemPopupViewControllerUploadFile(QVStatusItemPopupViewController&) {}
  virtual void statusItemPopupViewControllerOpenModel(QVStatusItemPopupViewController&) {}
  virtual void statusItemPopupViewControllerOpenTimeline(QVStatusItemPopupViewController&) {}
  // Whether the binder was opened.
  virtual bool statusItemPopupViewControllerOpenBinderId(QVStatusItemPopupViewController&, const std::string&) {
    return false;
  }
  virtual void statusItemPopupViewControllerJoinMeetWithSessionKey(QVStatusItemPopupViewController&,
                                                                   const std::string&) {}
  virtual void statusItemPopupViewControllerStartMeetWithBoardId(QVStatusItemPopupViewController&,
                                                                 const std::string&) {}
};

class QVStatusItemPopupViewController : public QWidget,
                                        private ExtendedTableViewDelegate,
                                        private QVTimelineStatusBarViewDelegate {
 public:
  static constexpr int kRowHeight = 64;
  static constexpr int kAttachHidden = -30;

  // The source defaults to the model layer's; the calendar may be none.
  explicit QVStatusItemPopupViewController(std::unique_ptr<QVTimelineSource> source = nullptr,
                                           QVTimelineCalendar* calendar = nullptr, QWidget* parent = nullptr);
  ~QVStatusItemPopupViewController() override;

  // Not owned; must outlive the page or be cleared.
  void setDelegate(QVStatusItemPopupViewControllerDelegate* delegate) { delegate_ = delegate; }
  // The first reload and unread report, as when the page's view is loaded.
  void loadView();
  // Rebuilds the rows from a new list and refreshes the timeline.
  void reload();
  // Drops the list and the rows.
  void cleanup();
  void refreshTimeline();
  void updateContentSize();
  void makeAllRead();
  void hideAttachBar();
  void acceptBinder(const std::string& binderId);
  void rejectBinder(const std::string& binderId);
  // Posts the text as a comment of the binder through the source; nothing
  // when either is empty.
  void addComment(const std::string& text, const std::string& binderId);
  // Hides a binder row's member pictures (clearing them) and its cover; a
  // meeting row has neither.
  static void clearUpCell(QWidget* row);
  // The id of the first listed binder of that sequence.
  std::optional<std::string> binderIdWithSequence(uint64_t sequence);
  int64_t getTotalUnreadFeedCount();
  // The page's size now.
  QSizeF contentSize() const;
  // Whether a meeting goes to the calendar: hosted by the user, neither
  // started nor ended, with both scheduled times.
  static bool isCalendarMeet(QVBinder& binder);

  // The binder list's and the meetings' changes.
  void binderListModelDidCreateBinders(const QVEntityList<QVBinder>& binders);
  void binderListModelDidUpdateBinders(const QVEntityList<QVBinder>& binders);
  void binderListModelDidDeleteBinders(const QVEntityList<QVBinder>& binders);
  void binderListModelDidCreatedMeets(const QVEntityList<QVBinder>& meets);
  void binderListModelDidUpdatedMeets(const QVEntityList<QVBinder>& meets);
  void binderListModelDidDeletedMeets(const QVEntityList<QVBinder>& meets);

  // A click on the row.
  void didClickRow(int64_t row);

  const QVEntityList<QVBinder>& topicArray() const { return timeline_.topicArray(); }
  int64_t totalUnreadFeedCount() const { return totalUnreadFeedCount_; }
  QVTableView* topicTableView() const { return topicTableView_; }
  // The row's view; none past the rows, or while the row is out of view
  // (only rows in view have one).
  QWidget* rowView(int64_t row) const;
  // The row views made so far, shown or kept for rows that scroll in.
  size_t madeRowViews() const;
  // The highlighted row: the one under the pointer, or the one the keyboard
  // chose. None after a row's action, once rows move, and while the page is
  // hidden.
  std::optional<int> highlightedRow() const;
  QLabel* timelineReadIndicator() const { return timelineReadIndicator_; }
  QPushButton* openTimelineButton() const { return openTimelineButton_; }
  QVTimelineStatusBarView* statusbarView() const { return statusbarView_; }
  QLabel* tooltipTextField() const { return tooltipTextField_; }
  int attachBarBottomConstraint() const { return attachBarBottomConstraint_; }
  // Areas the page's owner may keep here; the page itself never reads them.
  const std::vector<QRect>& areaArray() const { return areaArray_; }
  void setAreaArray(std::vector<QRect> areas) { areaArray_ = std::move(areas); }

 private:
  void tableViewDidClickedRow(QVTableView& tableView, int64_t row) override;
  void timelineStatusBarViewMouseEntered(QVTimelineStatusBarView& bar) override;
  void timelineStatusBarViewMouseExited(QVTimelineStatusBarView& bar) override;
  void timelineStatusBarViewUpdateButton(QVTimelineStatusBarView& bar, QPushButton& button,
                                         const QString& title) override;

  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  // The table's selection is the highlight; none clears the current row too,
  // so that the table passes no highlight to a row that takes its place.
  void setHighlightedRow(std::optional<int> row);
  // Applies the changes to the table; the listed binders' rows are filled
  // anew.
  void apply(const QVTimeline::Changes& changes, const QVEntityList<QVBinder>& binders);
  void prepareRow(QWidget& view, bool meet);
  void reloadTable();
  void reportUnreadCount();
  void setAttachBarBottomConstraint(int value);
  // The binder of the row that holds the button; none once the row is gone.
  std::shared_ptr<QVBinder> binderOfButton(QWidget* button) const;
  void answerInvitation(QWidget* button, bool accept, bool logged);

  std::unique_ptr<QVTimelineSource> source_;
  QVTimelineCalendar* calendar_;
  QVStatusItemPopupViewControllerDelegate* delegate_ = nullptr;
  QVTimeline timeline_;
  int64_t totalUnreadFeedCount_ = 0;
  QVTimelineRowsModel* rows_;
  QVTableView* topicTableView_;
  QVTimelineRowViews* rowViews_;
  // The rows' first paint since the page showed is still to be logged.
  bool drawPending_ = false;
  QLabel* timelineReadIndicator_;
  QPushButton* openTimelineButton_;
  QVTimelineAttachView* attachBar_;
  QLabel* tooltipTextField_;
  QVTimelineStatusBarView* statusbarView_;
  int attachBarBottomConstraint_ = kAttachHidden;
  std::vector<QRect> areaArray_;
};
