#include "app/popup/QVStatusItemPopupTopViewController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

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

constexpr int kCollapsedFieldWidth = 60;
constexpr int kOptionsIconSize = 18;

}  // namespace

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
      cancleSearchButton_(new QVCursorButton(toolbarView_)),
      gridView_(new QVGridView(toolbarView_)),
      optionsPopButton_(new QPushButton(toolbarView_)),
      mainPopupViewController_(
          new QVStatusItemPopupViewController(std::move(timelineSource), calendar, contentView_)),
      globalSearchViewController_(new QVGlobalSearchResultViewController(
          globalSearchViewDelegate, this, std::move(searchSource), contentView_)) {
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

  toolbarView_->setFixedHeight(kToolbarHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbarView_);
  layout->addWidget(contentView_, 1);
  auto* content = new QVBoxLayout(contentView_);
  content->setContentsMargins(0, 1, 0, 0);

  auto* bar = new QHBoxLayout(toolbarView_);
  bar->setContentsMargins(10, 6, 15, 6);
  logoButton_->setText(QString::fromStdString(QVAppPaths::appDisplayName()));
  logoButton_->setFlat(true);
  logoButton_->setCursor(Qt::PointingHandCursor);
  searchField_->setPlaceholderText(QString());
  // The collapsed field shows no placeholder: a screen reader names it so.
  searchField_->setAccessibleName(QVLocalizedText("Search"));
  searchField_->setRecentsAutosaveName("GlobalSearchRecents");
  searchField_->setFixedWidth(kCollapsedFieldWidth);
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
  auto* menu = new QMenu(optionsPopButton_);
  menu->setAccessibleName(options);
  markAllReadMenuItem_ = menu->addAction(QVLocalizedText("Mark All As Read"));
  preferenceMenuItem_ = menu->addAction(QVLocalizedText("Preferences..."));
  menu->addSeparator();
  logoutMenuItem_ = menu->addAction(QVLocalizedText("Log Out"));
  quitMenuItem_ = menu->addAction(QString::fromStdString(
      QVLocalizedFormat("Quit %@", {QVAppPaths::displayNameFromBundleName(QVAppPaths::appDisplayName())})));
  optionsPopButton_->setMenu(menu);
  bar->addWidget(logoButton_);
  bar->addStretch(1);
  bar->addWidget(searchField_);
  bar->addWidget(cancleSearchButton_);
  bar->addWidget(gridView_);
  bar->addWidget(optionsPopButton_);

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
  connect(searchField_, &QVSearchField::controlDidBecomeFirstResponder, this, [this] {
    // After the current event, as the focus change finishes first.
    QTimer::singleShot(0, this, [this] { controlDidBecomeFirstResponder(); });
  });
  connect(searchField_, &QLineEdit::textEdited, this, [this] { searchTextDidChange(); });
  switchToMainPopupView();
}

QVStatusItemPopupTopViewController::~QVStatusItemPopupTopViewController() {
  cancelTimer();
}

QPushButton* QVStatusItemPopupTopViewController::cancleSearchButton() const {
  return cancleSearchButton_;
}

void QVStatusItemPopupTopViewController::showPage(QWidget* page, ShowMode mode) {
  if (currentView_ == page) return;
  showMode_ = mode;
  const bool replacing = currentView_ != nullptr;
  if (replacing) {
    currentView_->hide();
    contentView_->layout()->removeWidget(currentView_);
  }
  contentView_->layout()->addWidget(page);
  page->show();
  currentView_ = page;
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

void QVStatusItemPopupTopViewController::setSearching(bool searching) {
  const int cancelRoom = cancleSearchButton_->sizeHint().width() + 20;
  searchField_->setFixedWidth(searching
                                  ? std::max(kCollapsedFieldWidth, toolbarView_->width() - cancelRoom - 20)
                                  : kCollapsedFieldWidth);
  logoButton_->setVisible(!searching);
  optionsPopButton_->setVisible(!searching);
  gridView_->setVisible(!searching);
  cancleSearchButton_->setVisible(searching);
  searchField_->setPlaceholderText(searching ? QVLocalizedText("Search") : QString());
}

void QVStatusItemPopupTopViewController::controlDidBecomeFirstResponder() {
  QV_LOG_INFO("search field became first responder");
  const std::string& kept = globalSearchViewController_->searchContentKey();
  if (!kept.empty()) searchField_->setText(QString::fromStdString(kept));
  setSearching(true);
  switchToGlobalSearchView();
}

void QVStatusItemPopupTopViewController::cancelTimer() {
  if (queryStartTimer_ == 0) return;
  if (const std::shared_ptr<MainLoop> loop = MainLoop::Current()) loop->CancelTimer(queryStartTimer_);
  queryStartTimer_ = 0;
}

void QVStatusItemPopupTopViewController::searchTextDidChange() {
  const std::shared_ptr<MainLoop> loop = MainLoop::Current();
  if (!loop) return startNewSearchQuery();
  // A pending start moves to 0.25 s from now.
  cancelTimer();
  queryStartTimer_ = loop->StartTimer(kSearchDelay, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) startNewSearchQuery();
  });
}

void QVStatusItemPopupTopViewController::startNewSearchQuery() {
  cancelTimer();
  const QString text = searchField_->text();
  globalSearchViewController_->searchContentForKey(text.toStdString());
  if (!text.isEmpty()) {
    // Duplicates are kept, as the field lists every search in turn.
    QStringList recents = searchField_->recentSearches();
    recents.append(text);
    searchField_->setRecentSearches(recents);
  }
}

void QVStatusItemPopupTopViewController::cancelSearchButtonClick() {
  QVSearchFieldSpinner::hideProgressIndicator(*searchField_);
  searchField_->clear();
  searchField_->clearFocus();
  setSearching(false);
  switchToMainPopupView();
}

void QVStatusItemPopupTopViewController::backToMainPopupView() {
  cancelSearchButtonClick();
  globalSearchViewController_->forgetSearch();
}

void QVStatusItemPopupTopViewController::cleanup() {
  searchField_->clear();
  mainPopupViewController_->cleanup();
  globalSearchViewController_->cleanup();
}

void QVStatusItemPopupTopViewController::makeAllRead() {
  mainPopupViewController_->makeAllRead();
  if (clearNotifications_) clearNotifications_();
}

QSizeF QVStatusItemPopupTopViewController::searchSize(double toolbarWidth, double contentHeight,
                                                      double screenHeight) {
  return QSizeF(toolbarWidth, std::min(kToolbarHeight + contentHeight + 1, screenHeight - 200));
}

void QVStatusItemPopupTopViewController::globalSearchResultViewControllerRefreshHeight(
    QVGlobalSearchResultViewController&, double height) {
  const QScreen* screen = QGuiApplication::primaryScreen();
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
