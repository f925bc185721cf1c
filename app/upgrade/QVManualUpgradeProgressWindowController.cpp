/*
 * Builds a fixed-size panel whose icon, bar, text and close button lie on one grey back widget,
 * and fades the whole window by animating its opacity. The window is made with opacity 0, so
 * showWindowWithAnimation() has to run before it can be seen. Both fades go through fade_, a
 * guarded pointer that empties itself once a stopped animation is deleted.
 */
#include "app/upgrade/QVManualUpgradeProgressWindowController.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVWindowCancel.h"
#include "app/upgrade/QVUpgradeBackView.h"

namespace {

constexpr int kFadeMilliseconds = 250;
constexpr int kIconSize = 64;

}  // namespace

QVManualUpgradeProgressWindowController::QVManualUpgradeProgressWindowController()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  // Lets the desktop show through at the corners, which the back's rounded rectangle leaves
  // unpainted.
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedSize(kWidth, kHeight);
  auto* back = new QVUpgradeBackView(this);
  back->setGeometry(rect());
  // The back is light grey in every palette: what lies on it keeps the light
  // look's colours (the dark palette's near-white text could not be read).
  QPalette light = back->palette();
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) light.setColor(role, Qt::black);
  light.setColor(QPalette::Base, Qt::white);
  back->setPalette(light);

  auto* icon = new QLabel(back);
  const QIcon appIcon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_BrowserReload)
                                                            : QApplication::windowIcon();
  icon->setPixmap(appIcon.pixmap(kIconSize, kIconSize));
  icon->setFixedSize(kIconSize, kIconSize);
  progressIndicator_ = new QProgressBar(back);
  progressIndicator_->setRange(0, 0);  // busy until the first progress report
  progressIndicator_->setTextVisible(false);
  textField_ = new QLabel(QVLocalizedText("Upgrading"), back);

  auto* column = new QVBoxLayout;
  column->addStretch();
  column->addWidget(progressIndicator_);
  column->addWidget(textField_);
  column->addStretch();
  auto* row = new QHBoxLayout(back);
  row->setContentsMargins(28, 16, 24, 16);
  row->setSpacing(16);
  row->addWidget(icon);
  row->addLayout(column, 1);

  closeButton_ = new QPushButton(back);
  closeButton_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  closeButton_->setFlat(true);
  closeButton_->setAccessibleName(tr("Close"));
  closeButton_->setFixedSize(16, 16);
  // Placed by hand and not in the row's layout, so showing or hiding the button moves nothing
  // else.
  closeButton_->move(kCloseButtonInset, kCloseButtonInset);
  closeButton_->hide();
  connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
  // While the upgrade runs there is no close button, and nothing closes it.
  QVWindowCancel::install(*this, *closeButton_);

  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Takes half the window's size off the screen's centre, 180 to the left and 60 up, so that the
    // window's middle and not its corner lies there.
    move(screen->geometry().center() - QPoint(kWidth / 2, kHeight / 2));
  }
  setWindowOpacity(0);
}

void QVManualUpgradeProgressWindowController::showWindowWithAnimation() {
  // Two animations must not drive the opacity at once. A fade-out stopped before its end does not
  // emit finished, so its close and its completion do not run.
  if (fade_) fade_->stop();
  show();
  raise();
  fade_ = new QPropertyAnimation(this, "windowOpacity", this);
  fade_->setDuration(kFadeMilliseconds);
  // No start value is set, so the fade begins at the present opacity; shown again halfway through
  // a fade-out, the window brightens from there.
  fade_->setEndValue(1.0);
  fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVManualUpgradeProgressWindowController::closeWindowWithCompletion(std::function<void()> completion) {
  if (fade_) fade_->stop();
  fade_ = new QPropertyAnimation(this, "windowOpacity", this);
  fade_->setDuration(kFadeMilliseconds);
  fade_->setEndValue(0.0);
  // The window is the connection's context, so this does not run once the window has been
  // destroyed.
  connect(fade_, &QPropertyAnimation::finished, this, [this, completion] {
    close();
    if (completion) completion();
  });
  fade_->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVManualUpgradeProgressWindowController::setProgress(double fraction) {
  // Leaves the busy range of 0 to 0 at the first report. A fraction of 0.4567 gives step 456, as
  // the cast drops the rest.
  progressIndicator_->setRange(0, kProgressSteps);
  progressIndicator_->setValue(static_cast<int>(fraction * kProgressSteps));
}

void QVManualUpgradeProgressWindowController::showMessage(const QString& message) {
  textField_->setText(message);
}

void QVManualUpgradeProgressWindowController::stopIndicator() {
  progressIndicator_->hide();
}

void QVManualUpgradeProgressWindowController::enableCloseButton(bool enable) {
  closeButton_->setVisible(enable);
}
