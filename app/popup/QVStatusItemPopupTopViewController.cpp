/*
 * Runs the bar as a small state machine: focus in the field starts the entering animation, Cancel
 * the leaving one, and each group's finished callback sets the final look and swaps the page. The
 * field's geometry comes from two numbers, its trailing distance and its width, which animations,
 * resizes and end states write before placeSearchField applies them. While searchAnimation_ is
 * set, layout changes leave these numbers alone. Typing takes a separate path, through a
 * restartable timer to the search page, which reports its height and progress back.
 */
#include "app/popup/QVStatusItemPopupTopViewController.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/config/QVAppPaths.h"
#include "app/login/QVLoginLook.h"
#include "app/popup/QVSearchFieldSpinner.h"
#include "app/text/QVLocalizedFormat.h"
#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVBackgroundColorView.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVControlName.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVGridView.h"
#include "app/uikit/QVToolbarIcons.h"
#include "base/QvTracerClient.h"

namespace {

constexpr int kOptionsIconSize = 18;

// A view drawn whole again after its fading.
void DrawOpaque(QWidget& view) {
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view.graphicsEffect())) {
    // Reset while the effect goes out of use, so that the view's next fade starts from full
    // opacity.
    effect->setOpacity(1);
    // Disabled rather than removed: animateFade finds the effect on the view again and enables it.
    effect->setEnabled(false);
  }
}

}  // namespace

// toolbarView_ and contentView_ must stay declared before the members built with them as parents,
// since members are initialised in declaration order. The child widgets belong to their Qt
// parents, so the destructor deletes none of them.
QVStatusItemPopupTopViewController::QVStatusItemPopupTopViewController(
    QVStatusItemPopupViewControllerDelegate* mainViewDelegate,
    QVGlobalSearchResultViewControllerActionDelegate* globalSearchViewDelegate,
    std::unique_ptr<QVTimelineSource> timelineSource, std::unique_ptr<QVGlobalSearchSource> searchSource,
    QVTimelineCalendar* calendar, QWidget* parent)
    : QWidget(parent),
      toolbarView_(new QVBackgroundColorView(this)),
      contentView_(new QWidget(this)),
      logoButton_(new QVCursorButton(toolbarView_)),
      searchField_(new QVSearchField(toolbarView_)),
      searchSlot_(new QWidget(toolbarView_)),
      cancleSearchButton_(new QVCursorButton(toolbarView_)),
      gridView_(new QVGridView(toolbarView_)),
      optionsPopButton_(new QPushButton(toolbarView_)),
      mainPopupViewController_(
          new QVStatusItemPopupViewController(std::move(timelineSource), calendar, contentView_)),
      globalSearchViewController_(new QVGlobalSearchResultViewController(
          globalSearchViewDelegate, this, std::move(searchSource), contentView_)) {
  // Both pages start hidden and outside any layout; showPage puts one of them at a time into
  // contentView_.
  mainPopupViewController_->setDelegate(mainViewDelegate);
  mainPopupViewController_->hide();
  globalSearchViewController_->hide();
  setAutoFillBackground(true);
  // White, except in the dark palette, whose light texts the pages' rows use.
  QPalette palette = this->palette();
  if (!QVColorExtension::isDarkMode()) palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  toolbarView_->setBackgroundColor(QVColorExtension::quorvelBackgroundColorStyle2());
  // The bar is white in the dark palette too: its texts and its field stay
  // dark on white there.
  QVSetTextColor(toolbarView_, Qt::black);
  QPalette barPalette = toolbarView_->palette();
  barPalette.setColor(QPalette::Base, Qt::white);
  toolbarView_->setPalette(barPalette);

  // placeSearchField and searchSize compute with this constant, so the bar must not grow with its
  // contents.
  toolbarView_->setFixedHeight(kToolbarHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbarView_);
  layout->addWidget(contentView_, 1);
  auto* content = new QVBoxLayout(contentView_);
  // searchSize adds the same 1 pixel that is left free above the page here.
  content->setContentsMargins(0, 1, 0, 0);

  // The search field and Cancel lie outside the bar's layout, placed by their
  // constraints: the field widens over the logo as it fades out with the
  // options, whose place Cancel then takes. The layout keeps the field's
  // place outside the search, which stays where it is while the options are
  // hidden.
  auto* bar = new QHBoxLayout(toolbarView_);
  bar->setContentsMargins(10, 6, kBarTrail, 6);
  logoButton_->setText(QString::fromStdString(QVAppPaths::appDisplayName()));
  logoButton_->setFlat(true);
  logoButton_->setCursor(Qt::PointingHandCursor);
  searchField_->setPlaceholderText(QString());
  // The collapsed field shows no placeholder: a screen reader names it so.
  searchField_->setAccessibleName(QVLocalizedText("Search"));
  searchField_->setRecentsAutosaveName("GlobalSearchRecents");
  // A magnifying glass says what the collapsed, empty field is for.
  searchField_->addAction(QVToolbarIcons::icon(QVToolbarIcons::Kind::kSearch), QLineEdit::LeadingPosition)
      ->setToolTip(QVLocalizedText("Search"));
  cancleSearchButton_->setText(QVLocalizedText("Cancel"));
  cancleSearchButton_->setFlat(true);
  cancleSearchButton_->setCursor(Qt::PointingHandCursor);
  cancleSearchButton_->hide();
  gridView_->setFixedSize(1, 24);
  // A gear with the menu's arrow close beside it, no frame. The style sheet
  // draws the arrow in its own text colour, not the bar's palette: dark, as
  // the bar's texts (a dark palette's light arrow vanished on the white bar).
  optionsPopButton_->setFlat(true);
  optionsPopButton_->setIcon(QVToolbarIcons::icon(QVToolbarIcons::Kind::kOptions));
  optionsPopButton_->setIconSize(QSize(kOptionsIconSize, kOptionsIconSize));
  optionsPopButton_->setStyleSheet(
      "QPushButton { border: none; padding: 2px 14px 2px 2px; color: black; }"
      "QPushButton::menu-indicator { subcontrol-origin: padding; subcontrol-position: right center; }");
  optionsPopButton_->setCursor(Qt::PointingHandCursor);
  // The gear shows no words: a screen reader names it, and its menu, so.
  const QString options = QCoreApplication::translate("QVStatusItemPopupTopViewController", "Options");
  QVSetControlName(*optionsPopButton_, options);
  // setMenu does not take ownership, so the button is made the menu's parent.
  auto* menu = new QMenu(optionsPopButton_);
  menu->setAccessibleName(options);
  markAllReadMenuItem_ = menu->addAction(QVLocalizedText("Mark All As Read"));
  preferenceMenuItem_ = menu->addAction(QVLocalizedText("Preferences..."));
  menu->addSeparator();
  logoutMenuItem_ = menu->addAction(QVLocalizedText("Log Out"));
  quitMenuItem_ = menu->addAction(QString::fromStdString(
      QVLocalizedFormat("Quit %@", {QVAppPaths::displayNameFromBundleName(QVAppPaths::appDisplayName())})));
  optionsPopButton_->setMenu(menu);
  searchSlot_->setFixedSize(kCollapsedFieldWidth, 1);
  searchSlot_->setAttribute(Qt::WA_TransparentForMouseEvents);
  searchSlot_->installEventFilter(this);
  // Without the retained sizes the slot would slide right when these two are hidden, and
  // collapsedTrail would send the leaving animation to the wrong place. The logo needs no such
  // policy, because the stretch after it takes up the room it gives back.
  for (QWidget* kept : {static_cast<QWidget*>(gridView_), static_cast<QWidget*>(optionsPopButton_)}) {
    QSizePolicy policy = kept->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    kept->setSizePolicy(policy);
  }
  bar->addWidget(logoButton_);
  bar->addStretch(1);
  bar->addWidget(searchSlot_);
  bar->addWidget(gridView_);
  bar->addWidget(optionsPopButton_);
  cancleSearchButton_->raise();
  // Raised last, so that the widening field is drawn over the logo and not under it.
  searchField_->raise();

  // The menu and logo handlers below read delegate_ when they fire, so a delegate set after
  // construction is used, and with none set they do nothing.
  connect(markAllReadMenuItem_, &QAction::triggered, this, [this] { makeAllRead(); });
  connect(preferenceMenuItem_, &QAction::triggered, this, [this] {
    if (delegate_) delegate_->statusItemPopupTopViewControllerOpenPreference(*this);
  });
  connect(quitMenuItem_, &QAction::triggered, this, [this] {
    if (delegate_) delegate_->statusItemPopupTopViewControllerClose(*this);
  });
  connect(logoutMenuItem_, &QAction::triggered, this, [this] {
    if (delegate_) delegate_->statusItemPopupTopViewControllerLogout(*this);
  });
  connect(logoButton_, &QPushButton::clicked, this, [this] {
    if (delegate_) delegate_->statusItemPopupTopViewControllerOpenWebContent(*this);
  });
  connect(cancleSearchButton_, &QPushButton::clicked, this, [this] { cancelSearchButtonClick(); });
  // The single shot has the header as its context, so it is dropped if the header is destroyed
  // before it fires.
  connect(searchField_, &QVSearchField::controlDidBecomeFirstResponder, this, [this] {
    // After the current event, as the focus change finishes first.
    QTimer::singleShot(0, this, [this] { controlDidBecomeFirstResponder(); });
  });
  // textEdited comes from the user's editing and not from setText or clear, so restoring the kept
  // text or emptying the field on leaving schedules no search.
  connect(searchField_, &QLineEdit::textEdited, this, [this] { searchTextDidChange(); });
  switchToMainPopupView();
}

QVStatusItemPopupTopViewController::~QVStatusItemPopupTopViewController() {
  cancelTimer();
}

QPushButton* QVStatusItemPopupTopViewController::cancleSearchButton() const {
  return cancleSearchButton_;
}

QPushButton* QVStatusItemPopupTopViewController::logoButton() const {
  return logoButton_;
}

QWidget* QVStatusItemPopupTopViewController::gridView() const {
  return gridView_;
}

void QVStatusItemPopupTopViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The field follows the bar's width, unless an animation moves it.
  if (!searchAnimation_) setSearchConstraints(showMode_ == kSearch);
}

// The layout can move the slot without the header being resized, for example when a neighbour
// changes its width, and resizeEvent would miss that. The event is passed on, so the slot still
// handles it.
bool QVStatusItemPopupTopViewController::eventFilter(QObject* watched, QEvent* event) {
  const bool moved = event->type() == QEvent::Move || event->type() == QEvent::Resize;
  if (watched == searchSlot_ && moved && !searchAnimation_) setSearchConstraints(showMode_ == kSearch);
  return QWidget::eventFilter(watched, event);
}

double QVStatusItemPopupTopViewController::collapsedTrail() const {
  // With a header 360 wide and the slot at x 240, this gives 360 - (240 + 60) = 60.
  return width() - (searchSlot_->x() + searchSlot_->width());
}

void QVStatusItemPopupTopViewController::setSearchConstraints(bool searching) {
  searchFieldTrailConstrint_ = searching ? cancelRoom() : collapsedTrail();
  searchFieldWidthConstrint_ = searching ? searchFieldWidth() : kCollapsedFieldWidth;
  placeSearchField();
}

int QVStatusItemPopupTopViewController::cancelRoom() const {
  // The 20 is made of kBarTrail, 15, right of Cancel and a gap of 5 between Cancel and the field.
  return cancleSearchButton_->sizeHint().width() + 20;
}

double QVStatusItemPopupTopViewController::searchFieldWidth() const {
  // With a header 360 wide and a Cancel 50 wide, the room is 70 and the field 360 - 70 - 20 = 270,
  // so it runs from 20 to 290. A header 140 wide would leave 50, and the field keeps 60 instead.
  return std::max(kCollapsedFieldWidth, width() - cancelRoom() - 20);
}

// The two numbers stay fractional between animation steps and are rounded here alone. The right
// edge is fixed first and the width is taken off it, so a change of width moves the left edge.
void QVStatusItemPopupTopViewController::placeSearchField() {
  // The bar is as wide as the header.
  const int barWidth = width();
  const int fieldHeight = searchField_->sizeHint().height();
  const int fieldWidth = qRound(searchFieldWidthConstrint_);
  const int right = barWidth - qRound(searchFieldTrailConstrint_);
  searchField_->setGeometry(right - fieldWidth, (kToolbarHeight - fieldHeight) / 2, fieldWidth, fieldHeight);
  const QSize cancel = cancleSearchButton_->sizeHint();
  // Cancel depends on neither number and is placed even while hidden, so it is already in position
  // when setSearchLook shows it.
  cancleSearchButton_->setGeometry(barWidth - kBarTrail - cancel.width(), (kToolbarHeight - cancel.height()) / 2,
                                   cancel.width(), cancel.height());
}

void QVStatusItemPopupTopViewController::showPage(QWidget* page, ShowMode mode) {
  // A page that is already shown is not added again and asks for no new popup size.
  if (currentView_ == page) return;
  showMode_ = mode;
  const bool replacing = currentView_ != nullptr;
  if (replacing) {
    currentView_->hide();
    // The page leaves the layout but stays a child of contentView_, so it keeps its state for the
    // next switch.
    contentView_->layout()->removeWidget(currentView_);
  }
  contentView_->layout()->addWidget(page);
  page->show();
  currentView_ = page;
  // The first page, shown from the constructor, replaces nothing and asks for no size. Later
  // switches ask the incoming page for its size after showMode_ and currentView_ have changed, so
  // whoever is called back sees the new state.
  if (!replacing) return;
  if (mode == kTimeline)
    mainPopupViewController_->updateContentSize();
  else
    globalSearchViewController_->resizeContentWindow();
}

void QVStatusItemPopupTopViewController::switchToMainPopupView() {
  showPage(mainPopupViewController_, kTimeline);
}

void QVStatusItemPopupTopViewController::switchToGlobalSearchView() {
  showPage(globalSearchViewController_, kSearch);
}

void QVStatusItemPopupTopViewController::stopSearchAnimation() {
  // A stopped group ends without its finished signal: what was to follow
  // it does not happen.
  if (QParallelAnimationGroup* running = searchAnimation_) {
    // Dropped before the stop, which also schedules the group's deletion, as the groups are
    // started with DeleteWhenStopped.
    searchAnimation_ = nullptr;
    running->stop();
  }
}

// The caller adds the animations and starts the group itself. Any running group is stopped first,
// so animations added afterwards start from where it left the field. searchAnimation_ is set
// before the start, which keeps resizes from moving the field from here on.
QParallelAnimationGroup* QVStatusItemPopupTopViewController::startSearchAnimation(std::function<void()> then) {
  stopSearchAnimation();
  auto* group = new QParallelAnimationGroup(this);
  connect(group, &QAbstractAnimation::finished, this, [this, then = std::move(then)] {
    // Cleared before then() runs, so that layout changes caused by the new look can place the
    // field again.
    searchAnimation_ = nullptr;
    then();
  });
  searchAnimation_ = group;
  return group;
}

// The member pointer lets one function drive either number. Every step writes the number and
// places the field anew, so trail and width can change side by side in one group. A width going
// from 60 to 270 stands at 165 after half the time.
void QVStatusItemPopupTopViewController::animateConstraint(QParallelAnimationGroup& group,
                                                           double QVStatusItemPopupTopViewController::*constraint,
                                                           double to) {
  auto* animation = new QVariantAnimation(&group);
  animation->setDuration(kSearchAnimationMs);
  // A QVariantAnimation has no property to read its start from, so the present value is given; an
  // animation that takes over from a stopped one therefore continues without a jump.
  animation->setStartValue(this->*constraint);
  animation->setEndValue(to);
  connect(animation, &QVariantAnimation::valueChanged, this, [this, constraint](const QVariant& value) {
    this->*constraint = value.toDouble();
    placeSearchField();
  });
  group.addAnimation(animation);
}

void QVStatusItemPopupTopViewController::animateFade(QParallelAnimationGroup& group, QWidget& view, double to) {
  // A view has one graphics effect, which it owns. The one made for its first fade is used again
  // for later ones.
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view.graphicsEffect());
  if (!effect) {
    effect = new QGraphicsOpacityEffect(&view);
    view.setGraphicsEffect(effect);
  }
  // DrawOpaque disabled it after the last fade, and a disabled effect would leave the view drawn
  // whole.
  effect->setEnabled(true);
  auto* animation = new QPropertyAnimation(effect, "opacity", &group);
  animation->setDuration(kSearchAnimationMs);
  animation->setEndValue(to);
  group.addAnimation(animation);
}

void QVStatusItemPopupTopViewController::setSearchLook(bool searching) {
  for (QWidget* view : {static_cast<QWidget*>(logoButton_), static_cast<QWidget*>(optionsPopButton_),
                        static_cast<QWidget*>(gridView_), static_cast<QWidget*>(cancleSearchButton_)}) {
    DrawOpaque(*view);
    // Cancel is visible exactly in the search and the other three exactly outside it: for the logo
    // in the search, true == false hides it.
    view->setVisible(searching == (view == cancleSearchButton_));
  }
  // Computed anew from the present width, so a resize that was ignored during the animation is
  // made up for here.
  setSearchConstraints(searching);
  searchField_->setPlaceholderText(searching ? QVLocalizedText("Search") : QString());
}

void QVStatusItemPopupTopViewController::controlDidBecomeFirstResponder() {
  QV_LOG_INFO("search field became first responder");
  const std::string& kept = globalSearchViewController_->searchContentKey();
  // The key outlives Cancel in the search page, and the text returns before the animation starts.
  // An empty key leaves the field's text alone.
  if (!kept.empty()) searchField_->setText(QString::fromStdString(kept));
  // The page and the final look wait for the callback. If Cancel or a closing popup stops the
  // group first, neither is applied.
  QParallelAnimationGroup* entering = startSearchAnimation([this] {
    setSearchLook(true);
    switchToGlobalSearchView();
  });
  animateConstraint(*entering, &QVStatusItemPopupTopViewController::searchFieldTrailConstrint_, cancelRoom());
  animateConstraint(*entering, &QVStatusItemPopupTopViewController::searchFieldWidthConstrint_, searchFieldWidth());
  for (QWidget* view : {static_cast<QWidget*>(logoButton_), static_cast<QWidget*>(optionsPopButton_),
                        static_cast<QWidget*>(gridView_)})
    animateFade(*entering, *view, 0);
  // The group deletes itself whether it ends or is stopped.
  entering->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVStatusItemPopupTopViewController::cancelTimer() {
  if (queryStartTimer_ == 0) return;
  // With no current loop there is nothing to cancel on, but the id is still dropped below.
  if (const std::shared_ptr<MainLoop> loop = MainLoop::Current()) loop->CancelTimer(queryStartTimer_);
  queryStartTimer_ = 0;
}

void QVStatusItemPopupTopViewController::searchTextDidChange() {
  const std::shared_ptr<MainLoop> loop = MainLoop::Current();
  // Without a loop there is no timer to wait on, so the search starts at once.
  if (!loop) return startNewSearchQuery();
  // A pending start moves to 0.25 s from now.
  cancelTimer();
  // The weak reference expires with the header. It guards against a callback that the destructor
  // could not cancel for want of a current loop.
  queryStartTimer_ = loop->StartTimer(kSearchDelay, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) startNewSearchQuery();
  });
}

void QVStatusItemPopupTopViewController::startNewSearchQuery() {
  // Needed even when the timer itself led here: it resets the id, without which searchPending
  // would stay true.
  cancelTimer();
  const QString text = searchField_->text();
  // Empty text is passed on too, so that the page's key becomes empty with the field; the recent
  // searches below skip it.
  globalSearchViewController_->searchContentForKey(text.toStdString());
  if (!text.isEmpty()) {
    // Duplicates are kept, as the field lists every search in turn.
    QStringList recents = searchField_->recentSearches();
    recents.append(text);
    searchField_->setRecentSearches(recents);
  }
}

void QVStatusItemPopupTopViewController::leaveSearchField() {
  // Cancel may come before the page reports the end of its search, so the spinner is not left to
  // that report.
  QVSearchFieldSpinner::hideProgressIndicator(*searchField_);
  searchField_->clear();
  // If the field kept the focus, a later click on it would bring no focus change and so would not
  // enter the search again.
  searchField_->clearFocus();
  searchField_->setPlaceholderText(QString());
}

void QVStatusItemPopupTopViewController::cancelSearchButtonClick() {
  leaveSearchField();
  QParallelAnimationGroup* leaving = startSearchAnimation([this] {
    setSearchLook(false);
    switchToMainPopupView();
  });
  // The width drops to 60 while the trailing distance still makes room for Cancel. With a header
  // 360 wide and a Cancel 50 wide, the field jumps to 230 to 290 and then slides to its slot.
  searchFieldWidthConstrint_ = kCollapsedFieldWidth;
  placeSearchField();
  animateConstraint(*leaving, &QVStatusItemPopupTopViewController::searchFieldTrailConstrint_, collapsedTrail());
  animateFade(*leaving, *cancleSearchButton_, 0);
  leaving->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVStatusItemPopupTopViewController::backToMainPopupView() {
  // Goes first, because an entering animation left running would end by bringing the search page
  // in over the timeline.
  stopSearchAnimation();
  leaveSearchField();
  setSearchLook(false);
  switchToMainPopupView();
  // Otherwise the next focus would put the old key back into the field.
  globalSearchViewController_->forgetSearch();
}

// Switches neither the page nor the bar's look itself; backToMainPopupView does that.
void QVStatusItemPopupTopViewController::cleanup() {
  searchField_->clear();
  mainPopupViewController_->cleanup();
  globalSearchViewController_->cleanup();
}

void QVStatusItemPopupTopViewController::makeAllRead() {
  mainPopupViewController_->makeAllRead();
  // The callback is optional, and calling an empty std::function would throw.
  if (clearNotifications_) clearNotifications_();
}

QSizeF QVStatusItemPopupTopViewController::searchSize(double toolbarWidth, double contentHeight,
                                                      double screenHeight) {
  // Content 100 high on a screen of 900 gives 45 + 100 + 1 = 146; content 5000 high would give
  // 5046 and is held to 700.
  return QSizeF(toolbarWidth, std::min(kToolbarHeight + contentHeight + 1, screenHeight - 200));
}

void QVStatusItemPopupTopViewController::globalSearchResultViewControllerRefreshHeight(
    QVGlobalSearchResultViewController&, double height) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // This is the primary screen's whole height, panels included. With no screen the 800 caps the
  // popup at 600.
  const double screenHeight = screen ? screen->geometry().height() : 800;
  if (delegate_)
    delegate_->statusItemPopupTopViewControllerResizeContent(
        *this, searchSize(toolbarView_->width(), height, screenHeight));
}

void QVStatusItemPopupTopViewController::globalSearchResultViewControllerDidStartedSearch(
    QVGlobalSearchResultViewController&) {
  QVSearchFieldSpinner::showProgressIndicator(*searchField_);
}

void QVStatusItemPopupTopViewController::globalSearchResultViewControllerDidFinishedSearch(
    QVGlobalSearchResultViewController&) {
  QVSearchFieldSpinner::hideProgressIndicator(*searchField_);
}
