/*
 * Shows message boxes either as window-modal sheets, which return at once, or as application-modal
 * alerts, which block in exec(). A click stores its code in returnCode_ before the dialog
 * finishes, and alertDidEnd passes that code to the handler afterwards. The blocking alerts share
 * a static counter and a queue, which hold back work given to afterModalAlerts until the outermost
 * one has ended.
 */
#include "app/uikit/QVAlertBlocks.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPushButton>

#include <utility>

#include "app/uikit/ITShadowView.h"
#include "app/uikit/QVColorExtension.h"

#include "app/text/QVLocalizedText.h"

namespace {

QMessageBox::Icon IconOf(int style) {
  switch (style) {
    case QVAlertBlocks::kInformational:
      return QMessageBox::Information;
    case QVAlertBlocks::kCritical:
      return QMessageBox::Critical;
    // The style arrives as a plain int, so kWarning and unknown values both end here.
    default:
      return QMessageBox::Warning;
  }
}

// The sheet's frame and the shadow along its top.
constexpr float kSheetShadowHeight = 10;
constexpr float kSheetShadowOpacity = 0.3f;

}  // namespace

QVAlertBlocks::QVAlertBlocks(QWidget* parent, const QString& message, const QString& informativeText,
                             int style, const QStringList& buttonTitles, Handler handler)
    : QMessageBox(parent), handler_(std::move(handler)) {
  setText(message);
  setInformativeText(informativeText);
  setIcon(IconOf(style));
  // Without a Cancel, QMessageBox makes the only button of a message its
  // Escape and gives a question of several none.
  for (const QString& title : buttonTitles) {
    // The buttons share one role, so only their position tells them apart in codeOf.
    QPushButton* button = addButton(title, QMessageBox::ActionRole);
    // escapeButton() is null until one is set, so the first matching title wins.
    if (!escapeButton() && title == QVLocalizedText("Cancel")) setEscapeButton(button);
  }
  connect(this, &QMessageBox::buttonClicked, this,
          [this](QAbstractButton* button) { returnCode_ = codeOf(button); });
}

qint64 QVAlertBlocks::codeOf(QAbstractButton* button) const {
  // The second button has index 1 and so answers 1001.
  return kFirstButtonReturn + buttons().indexOf(button);
}

// A non-null sheetShadow_ also marks the alert as a sheet for the paint, resize and show handlers,
// so this has to run before open().
void QVAlertBlocks::dressAsSheet() {
  sheetShadow_ = new ITShadowView(this);
  sheetShadow_->setShadowBorderColor(QColor(Qt::black));
  sheetShadow_->setShadowHeight(kSheetShadowHeight);
  sheetShadow_->setShadowOpacity(kSheetShadowOpacity);
  // A margin equal to fadeMargin gives the band its full strength, here 0.3 / 10 * 10 = 0.3.
  sheetShadow_->setTopMargin(sheetShadow_->fadeMargin());
  sheetShadow_->setHidenBottomShadow(true);
  sheetShadow_->setGeometry(rect());
}

void QVAlertBlocks::paintEvent(QPaintEvent* event) {
  QMessageBox::paintEvent(event);
  if (!sheetShadow_) return;
  QPainter painter(this);
  painter.setPen(QVColorExtension::quorvelDarkGrayColor());
  // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so it is shrunk
  // to keep the right and bottom lines inside.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void QVAlertBlocks::resizeEvent(QResizeEvent* event) {
  QMessageBox::resizeEvent(event);
  if (!sheetShadow_) return;
  sheetShadow_->setGeometry(rect());
  sheetShadow_->raise();
}

void QVAlertBlocks::closeEvent(QCloseEvent* event) {
  // Closed by the window manager: the Cancel button's answer where there is
  // one, not a closed dialog's 0 (which the quit question takes as Quit).
  QAbstractButton* cancel = escapeButton();
  // A pressed button has already stored its code. This must come before the base call, which can
  // finish the dialog and so run the handler.
  if (cancel && !clickedButton()) returnCode_ = codeOf(cancel);
  QMessageBox::closeEvent(event);
}

void QVAlertBlocks::showEvent(QShowEvent* event) {
  // The base class may still settle the size, which the centring below needs: an alert 400 wide on
  // a window 800 wide starts 200 in.
  QMessageBox::showEvent(event);
  QWidget* window = parentWidget();
  if (!sheetShadow_ || !window) return;
  // Hanging from the top edge of the window's content, across its middle.
  move(window->mapToGlobal(QPoint((window->width() - width()) / 2, 0)));
}

void QVAlertBlocks::alertDidEnd() {
  if (handler_) handler_(returnCode_);
}

QVAlertBlocks* QVAlertBlocks::showSheetModalForWindow(QWidget* window, const QString& message,
                                                      const QString& informativeText, int style,
                                                      const QStringList& buttonTitles, Handler handler) {
  auto* alert = new QVAlertBlocks(window, message, informativeText, style, buttonTitles, std::move(handler));
  alert->dressAsSheet();
  // Deletion is deferred, so the alert still exists while finished runs the handler; the returned
  // pointer must not be used after that.
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  connect(alert, &QDialog::finished, alert, [alert] { alert->alertDidEnd(); });
  alert->open();
  return alert;
}

qint64 QVAlertBlocks::showModalMessage(const QString& message, const QString& informativeText, int style,
                                       const QStringList& buttonTitles, Handler handler) {
  QVAlertBlocks alert(nullptr, message, informativeText, style, buttonTitles, std::move(handler));
  alert.setWindowModality(Qt::ApplicationModal);
  alert.execCounted();
  // Called directly, as finished is not connected here. The counter has already dropped, so a
  // handler calling afterModalAlerts with no other alert open runs its work at once.
  alert.alertDidEnd();
  return alert.returnCode();
}

void QVAlertBlocks::showModleMessage(const QString& message, const QString& title) {
  QVAlertBlocks alert(nullptr, message, QString(), kWarning, {QVLocalizedText("OK")}, nullptr);
  alert.setWindowTitle(title);
  alert.execCounted();
}

void QVAlertBlocks::execCounted() {
  ++openModal_;
  exec();
  // With one alert opened from within another, the inner one brings the count from 2 to 1 and
  // schedules nothing; the outer one reaches 0 and posts the queue.
  if (--openModal_ == 0 && !afterModal_.empty())
    QMetaObject::invokeMethod(qApp, &QVAlertBlocks::runAfterModalAlerts, Qt::QueuedConnection);
}

void QVAlertBlocks::afterModalAlerts(std::function<void()> work) {
  if (openModal_ == 0) {
    work();
    return;
  }
  afterModal_.push_back(std::move(work));
}

void QVAlertBlocks::runAfterModalAlerts() {
  // An alert may have opened between posting and running; the work then stays queued, and the end
  // of that alert posts it again.
  if (openModal_ > 0) return;
  // The queue is emptied before the loop, so work that queues more adds to a fresh vector and not
  // to the one being iterated.
  for (std::function<void()>& work : std::exchange(afterModal_, {})) work();
}
