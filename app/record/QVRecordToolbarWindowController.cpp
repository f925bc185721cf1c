/*
 * Builds the small floating bar with the pause and stop buttons and the elapsed time, and turns a
 * status number into its appearance. Clicks go to the delegate and do not change the status here;
 * the owner calls changeToStatus() once the recorder has reacted. The window has no parent, so
 * this object owns it, and the buttons, labels and animation go with it.
 */
#include "app/record/QVRecordToolbarWindowController.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPropertyAnimation>

#include "app/record/QVRecordImages.h"
#include "app/uikit/QVControlName.h"

namespace {

QString ToolbarTr(const char* text) {
  return QCoreApplication::translate("QVRecordToolbarWindowController", text);
}

QIcon ToolbarIcon(const QString& name) { return QIcon(QPixmap::fromImage(QVRecordImages::imageNamed(name))); }

// A button that shows only its picture; greyed out while disabled.
QPushButton* ImageButton(const QString& image, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setFlat(true);
  button->setIcon(ToolbarIcon(image));
  button->setIconSize(QSize(18, 18));
  button->setFixedSize(26, 26);
  button->setStyleSheet("QPushButton { border: none; background: transparent; }");
  return button;
}

}  // namespace

// An entry left as std::nullopt means "keep what is there": status 2 gives no stop tool tip, so
// the one from status 1 stays. An unknown status has no look at all.
std::optional<QVRecordToolbarWindowController::Look> QVRecordToolbarWindowController::look(uint32_t status) {
  switch (status) {
    case 0:
      return Look{};
    case 1:
      return Look{true, true, "pause", ToolbarTr("Pause"), "record_control_bar", ToolbarTr("Stop"), false};
    case 2:
      return Look{true, true, "restart", ToolbarTr("Restart"), "black_bar", std::nullopt, true};
    default:
      return std::nullopt;
  }
}

QVRecordToolbarWindowController::QVRecordToolbarWindowController(QVRecordToolbarWindowControllerDelegate* delegate)
    : delegate_(delegate), window_(new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint |
                                                             Qt::WindowStaysOnTopHint | Qt::BypassWindowManagerHint)) {
  window_->setAttribute(Qt::WA_TranslucentBackground);
  // Showing the bar must not take the focus from the window being recorded.
  window_->setAttribute(Qt::WA_ShowWithoutActivating);
  // Frameless, so the title shows nowhere but in what a screen reader names.
  window_->setWindowTitle(ToolbarTr("Screen Recording"));
  window_->setFixedSize(170, 36);
  backgroundImageView_ = new QLabel(window_);
  // Placed by hand and not in the layout, so it fills the bar; made first, it lies beneath the
  // buttons and the time.
  backgroundImageView_->setGeometry(window_->rect());
  backgroundImageView_->setScaledContents(true);
  backgroundImageView_->setPixmap(QPixmap::fromImage(QVRecordImages::imageNamed(background_)));
  auto* layout = new QHBoxLayout(window_);
  // Leaves 36 - 4 - 4 = 28 pixels of height, enough for the 26-pixel buttons.
  layout->setContentsMargins(8, 4, 8, 4);
  recordButton_ = ImageButton("pause", window_);
  stopButton_ = ImageButton("stop", window_);
  // Named before the first status gives them tool tips: a screen reader
  // meets them as soon as the bar shows.
  recordButton_->setAccessibleName(ToolbarTr("Pause"));
  stopButton_->setAccessibleName(ToolbarTr("Stop"));
  durationTextField_ = new QLabel("00:00s", window_);
  durationTextField_->setStyleSheet("color: white; background: transparent;");
  layout->addWidget(recordButton_);
  layout->addWidget(stopButton_);
  layout->addWidget(durationTextField_);
  // The record button blinks while paused.
  auto* opacity = new QGraphicsOpacityEffect(recordButton_);
  opacity->setOpacity(1.0);
  recordButton_->setGraphicsEffect(opacity);
  freshAnimation_ = new QPropertyAnimation(opacity, "opacity", recordButton_);
  freshAnimation_->setDuration(1000);
  // Starts and ends at 1.0 with 0.3 in the middle, so the endless loop has no jump between rounds.
  freshAnimation_->setKeyValueAt(0, 1.0);
  freshAnimation_->setKeyValueAt(0.5, 0.3);
  freshAnimation_->setKeyValueAt(1, 1.0);
  freshAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
  freshAnimation_->setLoopCount(-1);
  // Both stay disabled through the countdown, until status 1 enables them.
  recordButton_->setEnabled(false);
  stopButton_->setEnabled(false);
  QObject::connect(recordButton_, &QPushButton::clicked, window_, [this] { recordButtonClick(); });
  QObject::connect(stopButton_, &QPushButton::clicked, window_, [this] { stopButtonClick(); });
}

QVRecordToolbarWindowController::~QVRecordToolbarWindowController() { delete window_; }

bool QVRecordToolbarWindowController::isBlinking() const {
  return freshAnimation_->state() == QAbstractAnimation::Running;
}

// An unknown status returns before anything is touched, so the bar keeps its whole look.
void QVRecordToolbarWindowController::changeToStatus(uint32_t status) {
  const std::optional<Look> look = QVRecordToolbarWindowController::look(status);
  if (!look) return;
  recordButton_->setEnabled(look->recordEnabled);
  stopButton_->setEnabled(look->stopEnabled);
  if (look->recordImage) recordButton_->setIcon(ToolbarIcon(*look->recordImage));
  if (look->recordToolTip) QVSetControlName(*recordButton_, *look->recordToolTip);
  if (look->stopToolTip) QVSetControlName(*stopButton_, *look->stopToolTip);
  if (look->background) {
    background_ = *look->background;
    backgroundImageView_->setPixmap(QPixmap::fromImage(QVRecordImages::imageNamed(background_)));
  }
  // Two separate tests and no else, so a look that leaves blinking unset neither starts nor stops
  // the animation.
  if (look->blinking == true) freshAnimation_->start();
  if (look->blinking == false) {
    freshAnimation_->stop();
    // stop() leaves the opacity where the blink had got to, perhaps 0.3, so the button would stay
    // faded without this.
    static_cast<QGraphicsOpacityEffect*>(recordButton_->graphicsEffect())->setOpacity(1.0);
  }
}

void QVRecordToolbarWindowController::recordButtonClick() {
  if (delegate_) delegate_->recordToolbarWindowControllerRecord(*this);
}

void QVRecordToolbarWindowController::stopButtonClick() {
  // Hidden at once, before the recorder is asked to stop, so no further click can reach the bar
  // while the movie is being finished.
  window_->hide();
  if (delegate_) delegate_->recordToolbarWindowControllerStop(*this);
}
