// The popup's content: a top bar (logo, search field, Cancel, options menu)
// over one of two pages, the timeline (by default) or the search (while the
// search field is in use). It owns both pages, starts a search 0.25 s after
// the last change of the text, keeps the recent searches in the field, and
// forwards the menu's actions and the search page's size to its delegate,
// the application manager. Entering the search widens the field over the
// logo and the options, which fade out, and the search page comes in when
// that animation ends; leaving runs it back, and the timeline comes back at
// its end. Main thread.
#pragma once

#include <QAction>
#include <QMenu>
#include <QParallelAnimationGroup>
#include <QPushButton>
#include <QSizeF>
#include <QWidget>

#include <QPointer>

#include <functional>
#include <memory>

#include "app/popup/QVGlobalSearchResultViewController.h"
#include "app/popup/QVStatusItemPopupViewController.h"
#include "app/uikit/QVSearchField.h"
#include "platform/MainLoop.h"

class QVGridView;
class QVBackgroundColorView;
class QVCursorButton;
class QVStatusItemPopupTopViewController;

class QVStatusItemPopupTopViewControllerDelegate {
 public:
  virtual ~QVStatusItemPopupTopViewControllerDelegate() = default;
  virtual void statusItemPopupTopViewControllerOpenPreference(QVStatusItemPopupTopViewController& header) = 0;
  virtual void statusItemPopupTopViewControllerClose(QVStatusItemPopupTopViewController& header) = 0;
  virtual void statusItemPopupTopViewControllerLogout(QVStatusItemPopupTopViewController& header) = 0;
  virtual void statusItemPopupTopViewControllerOpenWebContent(QVStatusItemPopupTopViewController& header) = 0;
  virtual void statusItemPopupTopViewControllerResizeContent(QVStatusItemPopupTopViewController& header,
                                                             QSizeF size) = 0;
};

class QVStatusItemPopupTopViewController : public QWidget, private QVGlobalSearchResultViewControllerUIDelegate {
 public:
  enum ShowMode { kNone = 0, kTimeline = 1, kSearch = 2 };
  static constexpr std::chrono::milliseconds kSearchDelay{250};
  static constexpr int kToolbarHeight = 45;
  // The search field's width outside the search, where it lies left of the
  // options; in the search its distance to the bar's right end makes room
  // for Cancel, which lies this far from that end.
  static constexpr int kCollapsedFieldWidth = 60;
  static constexpr int kBarTrail = 15;
  static constexpr int kSearchAnimationMs = 250;

  // The pages' delegates and the calendar are not owned. Each page's source
  // may be given for tests; by default both work on the model layer.
  QVStatusItemPopupTopViewController(QVStatusItemPopupViewControllerDelegate* mainViewDelegate,
                                     QVGlobalSearchResultViewControllerActionDelegate* globalSearchViewDelegate,
                                     std::unique_ptr<QVTimelineSource> timelineSource = nullptr,
                                     std::unique_ptr<QVGlobalSearchSource> searchSource = nullptr,
                                     QVTimelineCalendar* calendar = nullptr, QWidget* parent = nullptr);
  ~QVStatusItemPopupTopViewController() override;

  // Not owned; set after creation.
  void setDelegate(QVStatusItemPopupTopViewControllerDelegate* delegate) { delegate_ = delegate; }
  // Removes the application's delivered notifications (mark all as read).
  void setClearNotifications(std::function<void()> clear) { clearNotifications_ = std::move(clear); }

  void switchToMainPopupView();
  void switchToGlobalSearchView();
  // Leaves the search at once, stopping an animation that runs (the popover
  // closed), and forgets it: the popup opens again with an empty field, and
  // entering the search then starts from nothing.
  void backToMainPopupView();
  // Empties the field and both pages (sign-out).
  void cleanup();
  void makeAllRead();
  // The search field became first responder: the search page comes in at
  // the end of the entering animation.
  void controlDidBecomeFirstResponder();
  // The field's text changed: the search starts 0.25 s after the last change.
  void searchTextDidChange();
  void startNewSearchQuery();
  // The timeline comes back at the end of the leaving animation.
  void cancelSearchButtonClick();
  // The search page's content height h gives (bar width, bar height + h + 1),
  // at most the screen's height less 200.
  static QSizeF searchSize(double toolbarWidth, double contentHeight, double screenHeight);

  QVStatusItemPopupViewController* mainPopupViewController() const { return mainPopupViewController_; }
  QVGlobalSearchResultViewController* globalSearchViewController() const { return globalSearchViewController_; }
  ShowMode showMode() const { return showMode_; }
  QWidget* currentView() const { return currentView_; }
  QVSearchField* searchField() const { return searchField_; }
  QPushButton* cancleSearchButton() const;
  QPushButton* logoButton() const;
  QPushButton* optionsPopButton() const { return optionsPopButton_; }
  QWidget* gridView() const;
  // The entering or leaving animation while it runs; null otherwise.
  QParallelAnimationGroup* searchAnimation() const { return searchAnimation_; }
  // The search field's distance to the bar's right end, and its width.
  double searchFieldTrailConstrint() const { return searchFieldTrailConstrint_; }
  double searchFieldWidthConstrint() const { return searchFieldWidthConstrint_; }
  QAction* markAllReadMenuItem() const { return markAllReadMenuItem_; }
  QAction* quitMenuItem() const { return quitMenuItem_; }
  QAction* preferenceMenuItem() const { return preferenceMenuItem_; }
  QAction* logoutMenuItem() const { return logoutMenuItem_; }
  // The options pop-up's menu; others may add to it.
  QMenu* optionsMenu() const { return optionsPopButton_->menu(); }
  bool searchPending() const { return queryStartTimer_ != 0; }

 private:
  void globalSearchResultViewControllerRefreshHeight(QVGlobalSearchResultViewController& page, double height) override;
  void globalSearchResultViewControllerDidStartedSearch(QVGlobalSearchResultViewController& page) override;
  void globalSearchResultViewControllerDidFinishedSearch(QVGlobalSearchResultViewController& page) override;

  void resizeEvent(QResizeEvent* event) override;
  // The field's place outside the search moved.
  bool eventFilter(QObject* watched, QEvent* event) override;

  void showPage(QWidget* page, ShowMode mode);
  // The search field and Cancel placed by the two constraints.
  void placeSearchField();
  // The constraints of the bar outside or in the search, the field placed.
  void setSearchConstraints(bool searching);
  // The room Cancel takes right of the widened field, and that field's width.
  int cancelRoom() const;
  double searchFieldWidth() const;
  // The field's distance to the bar's right end outside the search.
  double collapsedTrail() const;
  // A new animation group in place of one that runs, which stops there;
  // then() runs when the new one ends.
  QParallelAnimationGroup* startSearchAnimation(std::function<void()> then);
  // The animations of a constraint and of a view's fading, in the group.
  void animateConstraint(QParallelAnimationGroup& group, double QVStatusItemPopupTopViewController::*constraint,
                         double to);
  static void animateFade(QParallelAnimationGroup& group, QWidget& view, double to);
  void stopSearchAnimation();
  // The spinner hidden, the text and the placeholder emptied, the focus given
  // up.
  void leaveSearchField();
  // The bar's look outside or in the search, at once.
  void setSearchLook(bool searching);
  void cancelTimer();

  QVStatusItemPopupTopViewControllerDelegate* delegate_ = nullptr;
  std::function<void()> clearNotifications_;
  QVBackgroundColorView* toolbarView_;
  QWidget* contentView_;
  QVCursorButton* logoButton_;
  QVSearchField* searchField_;
  // Holds the field's place outside the search in the bar's layout.
  QWidget* searchSlot_;
  QVCursorButton* cancleSearchButton_;
  QVGridView* gridView_;
  QPushButton* optionsPopButton_;
  QAction* markAllReadMenuItem_;
  QAction* preferenceMenuItem_;
  QAction* quitMenuItem_;
  QAction* logoutMenuItem_;
  QVStatusItemPopupViewController* mainPopupViewController_;
  QVGlobalSearchResultViewController* globalSearchViewController_;
  ShowMode showMode_ = kNone;
  QWidget* currentView_ = nullptr;
  double searchFieldTrailConstrint_ = 0;
  double searchFieldWidthConstrint_ = kCollapsedFieldWidth;
  QPointer<QParallelAnimationGroup> searchAnimation_;
  MainLoop::TimerId queryStartTimer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
