#include "app/shell/QVTrayStatusItem.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "app/config/QVAppPaths.h"
#include "app/desktop/QVIdleSteps.h"
#include "app/popup/QVStatusItemPopupTopViewController.h"
#include "app/popup/QVTimelineCalendarMirror.h"
#include "app/shell/QVAppManager.h"
#include "app/shell/QVMainMenu.h"
#include "app/shell/QVStatusItemTexts.h"
#include "app/shell/QVTrayPopupDelegates.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVKeyWindow.h"
#include "app/uikit/QVWindowFront.h"
#include "app/uikit/QVWindowPlacement.h"
#include "base/QvTracerClient.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"

namespace {

constexpr int kIconSize = 22;
// The name a StatusNotifier host's watcher owns on the session bus.
constexpr char kStatusNotifierWatcher[] = "org.kde.StatusNotifierWatcher";
// The frame counter is the process's, not the item's: a new run of the
// animation continues after the last frame the previous run showed.
int gRefreshCounter = 0;

// Lays the widget and every widget in it out now, shown or not: the layout
// of a widget that never showed waits for its first showing otherwise, and
// until then the widget keeps a size of its own.
void LayOutNow(QWidget& widget) {
  if (QLayout* layout = widget.layout()) layout->activate();
  for (QWidget* child : widget.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow()) LayOutNow(*child);
  }
}

// A round logo in the colour of the image name.
QIcon LogoIcon(const QColor& color, const QColor& ring) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ring, 2));
  painter.setBrush(color);
  painter.drawEllipse(QRectF(3, 3, kIconSize - 6, kIconSize - 6));
  return QIcon(pixmap);
}

// The logo with the reminder badge: a red dot of 11.5 at its upper right.
QIcon WithReminder(const QIcon& logo) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  logo.paint(&painter, QRect(0, 0, kIconSize, kIconSize));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QVColorExtension::quorvelRedColor());
  painter.drawEllipse(QRectF(kIconSize - 12.1, 2, 11.5, 11.5));
  return QIcon(pixmap);
}

}  // namespace

QVTrayStatusItem::QVTrayStatusItem(QVAppManager& manager, QObject* parent)
    : QObject(parent),
      manager_(manager),
      tray_(new QSystemTrayIcon(this)),
      busyTimer_(new QTimer(this)),
      idleSteps_(new QVIdleSteps(this)) {
  image_ = QVStatusItemTexts::kNormalImage;
  busyTimer_->setInterval(kFrameMilliseconds);
  connect(busyTimer_, &QTimer::timeout, this, &QVTrayStatusItem::refreshImages);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // The left button's and the right button's press are the same click.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) mouseDown();
  });
  refreshIcon();
  tray_->show();
  trayHost_ = QSystemTrayIcon::isSystemTrayAvailable();
  // The desktop's tray can come and go with its watcher.
  watcher_ = new QDBusServiceWatcher(kStatusNotifierWatcher, QDBusConnection::sessionBus(),
                                     QDBusServiceWatcher::WatchForRegistration |
                                         QDBusServiceWatcher::WatchForUnregistration,
                                     this);
  connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this,
          [this] { setTrayHost(QSystemTrayIcon::isSystemTrayAvailable()); });
  connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setTrayHost(false); });
}

QVTrayStatusItem::~QVTrayStatusItem() {
  delete popover_;
}

QIcon QVTrayStatusItem::iconForImage(const std::string& image) {
  if (image == QVStatusItemTexts::kDisabledImage)
    return LogoIcon(QColor(0xB0, 0xB0, 0xB0), QColor(0x90, 0x90, 0x90));
  if (image == QVStatusItemTexts::kAlternateImage)
    return LogoIcon(QVColorExtension::quorvelWhiteColor(), QVColorExtension::quorvelBlueColor());
  if (image == QVStatusItemTexts::kInMeetImage)
    return LogoIcon(QColor(0xFF, 0xC1, 0x07), QColor(0xC7, 0x92, 0x00));
  return LogoIcon(QVColorExtension::quorvelBlueColor(), QVColorExtension::quorvelDarkGrayColor());
}

QIcon QVTrayStatusItem::busyFrame(int frame) {
  QPixmap pixmap(kIconSize, kIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QVColorExtension::quorvelBlueColor(), 3, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(QRectF(4, 4, kIconSize - 8, kIconSize - 8), -frame * 16 * 360 / kFrameCount, 16 * 270);
  return QIcon(pixmap);
}

QFont QVTrayStatusItem::textFont() {
  QFont font = QGuiApplication::font();
  font.setPointSizeF(14);
  return font;
}

QIcon QVTrayStatusItem::trayIcon() const {
  return tray_->icon();
}

int QVTrayStatusItem::refreshFrame() {
  return gRefreshCounter;
}

void QVTrayStatusItem::refreshImages() {
  gRefreshCounter = QVStatusItemTexts::nextRefreshFrame(gRefreshCounter);
  refreshIcon();
}

void QVTrayStatusItem::mouseDown() {
  if (enabled_ && !busyTimer_->isActive()) {
    if (popover_ && popover_->isVisible()) {
      hidePopover();
    } else {
      showPopover();
    }
  }
  statusItemPopupMouseClick();
}

void QVTrayStatusItem::statusItemPopupMouseClick() {
  // A disabled item brings the login window; ring windows come forward.
  if (!enabled_) {
    if (QVUserStoryWindow* login = manager_.userStoryWindowController()) login->showWindow();
  }
  manager_.showMeetRingWindow();
}

void QVTrayStatusItem::refreshIcon() {
  if (busyTimer_->isActive()) {
    tray_->setIcon(busyFrame(gRefreshCounter));
  } else {
    // Disabled grey; while the popup is open the alternate logo.
    const bool active = popover_ && popover_->isVisible();
    const QIcon plain = iconForImage(!enabled_ ? QVStatusItemTexts::kDisabledImage
                                     : active  ? QVStatusItemTexts::kAlternateImage
                                               : image_);
    const QIcon logo = reminding_ ? WithReminder(plain) : plain;
    if (text_.empty()) {
      tray_->setIcon(logo);
    } else {
      // The text beside the logo, where the menu bar would show it.
      QPixmap pixmap(static_cast<int>(std::ceil(widths_.item)), kIconSize);
      pixmap.fill(Qt::transparent);
      QPainter painter(&pixmap);
      painter.setRenderHint(QPainter::Antialiasing);
      logo.paint(&painter, QRect(0, 0, kIconSize, kIconSize));
      painter.setFont(textFont());
      painter.setPen(enabled_ ? Qt::black : Qt::gray);
      painter.drawText(QRectF(18, 0, widths_.item - 18, kIconSize), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(text_));
      tray_->setIcon(QIcon(pixmap));
    }
  }
  const std::string name = QVAppPaths::appDisplayName();
  tray_->setToolTip(QString::fromStdString(text_.empty() ? name : name + " (" + text_ + ")"));
}

void QVTrayStatusItem::setEnable(bool enable) {
  enabled_ = enable;
  if (!enable) {
    hidePopover();
    reminding_ = false;
  }
  refreshIcon();
}

void QVTrayStatusItem::startReminder() {
  if (!enabled_) return;
  reminding_ = true;
  refreshIcon();
}

void QVTrayStatusItem::stopReminder() {
  reminding_ = false;
  refreshIcon();
}

void QVTrayStatusItem::startRefresh() {
  if (!busyTimer_->isActive()) busyTimer_->start();
  refreshIcon();
}

void QVTrayStatusItem::stopRefresh() {
  busyTimer_->stop();
  refreshIcon();
}

bool QVTrayStatusItem::isRefreshing() const {
  return busyTimer_->isActive();
}

void QVTrayStatusItem::updateText(const std::string& text, const std::string& image) {
  text_ = text;
  image_ = image;
  const double width = QFontMetricsF(textFont()).horizontalAdvance(QString::fromStdString(text));
  widths_ = QVStatusItemTexts::widthsForText(!text.empty(), width, widths_.item);
  refreshIcon();
}

void QVTrayStatusItem::hidePopover() {
  if (popover_) popover_->hide();
  refreshIcon();
}

void QVTrayStatusItem::otherWindowBecameKey() {
  // Without a tray a web window opened beside the popup window (a new
  // start shows both) must not take it away.
  if (trayHost_) hidePopover();
}

QWidget* QVTrayStatusItem::popover() const {
  return popover_;
}

bool QVTrayStatusItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == popover_ && event->type() == QEvent::Hide) {
    // Closed: the next opening starts on the timeline.
    if (header_) {
      header_->backToMainPopupView();
      header_->mainPopupViewController()->hideAttachBar();
    }
    refreshIcon();
  }
  // Grown as its timeline loads, the tray's popup is placed at its anchor
  // again so that its bar still shows.
  if (watched == popover_ && trayHost_ && event->type() == QEvent::Resize && popover_->isVisible())
    QVWindowPlacement::placeAt(*popover_, popoverAnchor_);
  return QObject::eventFilter(watched, event);
}

void QVTrayStatusItem::setTrayHost(bool trayHost) {
  if (trayHost == trayHost_) return;
  trayHost_ = trayHost;
  applyTrayHost();
}

void QVTrayStatusItem::applyTrayHost() {
  if (!popover_) return;
  // Flags change only on a hidden window.
  const bool shown = popover_->isVisible();
  popover_->hide();
  popover_->setWindowFlags(trayHost_ ? Qt::Window | Qt::FramelessWindowHint | Qt::Popup : Qt::Window);
  if (menuBar_) menuBar_->setVisible(!trayHost_);
  if (shown && !trayHost_) popover_->show();
}

QMenuBar* QVTrayStatusItem::menuBar() const { return menuBar_; }

bool QVTrayStatusItem::presentWithoutTray() {
  if (trayHost_) return false;
  if (!enabled_) {
    if (QVUserStoryWindow* login = manager_.userStoryWindowController()) {
      login->showWindow();
      return true;
    }
  }
  if (!popover_) buildPopover();
  header_->mainPopupViewController()->refreshTimeline();
  QVWindowFront::bringForward(*popover_);
  refreshIcon();
  return true;
}

void QVTrayStatusItem::presentPopover() {
  if (trayHost_) showPopover();
}

void QVTrayStatusItem::buildPopover() {
  popover_ = new QVKeyWindow;
  popover_->installEventFilter(this);
  popover_->setWindowTitle(QString::fromStdString(QVAppPaths::appDisplayName()));
  auto* layout = new QVBoxLayout(popover_);
  layout->setContentsMargins(0, 0, 0, 0);
  delegates_ = std::make_unique<QVTrayPopupDelegates>(manager_, [this] { hidePopover(); });
  calendar_ = std::make_unique<QVTimelineCalendarMirror>();
  header_ = new QVStatusItemPopupTopViewController(delegates_.get(), delegates_.get(), nullptr, nullptr,
                                                   calendar_.get());
  header_->setDelegate(delegates_.get());
  header_->setClearNotifications(clearNotifications_);
  layout->addWidget(header_);
  if (mainMenu_) {
    // The options menu carries the main menu; the window's bar too, shown
    // only where no tray holds the popup.
    QMenu* options = header_->optionsMenu();
    options->addSeparator();
    mainMenu_->populate(options);
    menuBar_ = new QMenuBar(popover_);
    mainMenu_->populate(menuBar_);
    layout->setMenuBar(menuBar_);
  }
  applyTrayHost();
  delegates_->setPopup(popover_, header_);
  popover_->resize(360, 420);
  // Laid out at its width before the pages tell their sizes.
  LayOutNow(*popover_);
  header_->mainPopupViewController()->loadView();
  refreshIcon();
}

QVStatusItemPopupTopViewController* QVTrayStatusItem::header() const { return header_; }

void QVTrayStatusItem::reloadTimeline() {
  if (header_) {
    header_->mainPopupViewController()->reload();
    return;
  }
  // Signed in: the popup is made while nothing else waits, not on the click.
  // The list's read is the longest part: steps of its own, so that no step
  // keeps input waiting for all of it.
  if (!idleSteps_->pending()) {
    idleSteps_->add(
        {[this] { readBinderList(); }, [this] { preparePopover(); }, [this] { paintPopoverOffScreen(); }});
  }
}

void QVTrayStatusItem::readBinderList() {
  if (!enabled_ || popover_) return;
  if (!binderList_) {
    QV_LOG_INFO("popup preparation: binder list");
    binderList_ = QVBinderListModel::initWithDelegate(nullptr);
  }
  // One piece of the read a step; the next waits for the next idle moment.
  if ((*binderList_)->readBindersPiece()) idleSteps_->addFirst([this] { readBinderList(); });
}

void QVTrayStatusItem::preparePopover() {
  if (enabled_ && !popover_) buildPopover();
  // The popup's own handles share the list now.
  binderList_.reset();
}

void QVTrayStatusItem::paintPopoverOffScreen() {
  if (!enabled_ || !popover_ || popoverPainted_ || popover_->isVisible()) return;
  popoverPainted_ = true;
  // Its native window, its layout, and a paint of every widget into an image
  // that is dropped: the fonts' glyphs, the styles' pictures and the rows'
  // pictures are ready when it first shows.
  popover_->winId();
  LayOutNow(*popover_);
  QImage image(popover_->size() * popover_->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(popover_->devicePixelRatio());
  popover_->render(&image);
}

void QVTrayStatusItem::cleanupSearch() {
  if (header_) header_->globalSearchViewController()->cleanup();
}

void QVTrayStatusItem::cleanupPopup() {
  idleSteps_->clear();
  binderList_.reset();
  if (header_) header_->cleanup();
}

void QVTrayStatusItem::acceptBinder(const std::string& binderId) {
  if (header_) header_->mainPopupViewController()->acceptBinder(binderId);
}

void QVTrayStatusItem::rejectBinder(const std::string& binderId) {
  if (header_) header_->mainPopupViewController()->rejectBinder(binderId);
}

std::optional<std::string> QVTrayStatusItem::binderIdWithSequence(uint32_t sequence) const {
  if (!header_) return std::nullopt;
  return header_->mainPopupViewController()->binderIdWithSequence(sequence);
}

void QVTrayStatusItem::showPopover() {
  if (!enabled_ || busyTimer_->isActive()) return;
  if (!popover_) buildPopover();
  header_->mainPopupViewController()->refreshTimeline();
  // Under the tray icon when the desktop tells where it is, else at the
  // cursor; above it where a bottom panel or the screen's edge leaves no room.
  const QRect icon = tray_->geometry();
  popoverAnchor_ = icon.isValid() ? icon : QRect(QCursor::pos(), QSize(1, 1));
  QVWindowPlacement::placeAt(*popover_, popoverAnchor_);
  popover_->show();
  popover_->activateWindow();
  refreshIcon();
}
