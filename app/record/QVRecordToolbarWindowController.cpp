#include "QVRecordToolbarWindowController.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>

namespace {

QString ToolbarTr(const char* text) {
  return QCoreApplication::translate("QVRecordToolbarWindowController", text);
}

// The bar's pictures, drawn as white symbols on the dark bar.
QString Image(const QString& name) { return name == "pause" ? QString::fromUtf8("\u275A\u275A") : QString::fromUtf8("\u25B6"); }

QString BarStyle(const QString& background) {
  const QString buttons =
      "QPushButton { color: white; border: none; font-size: 15px; } QPushButton:disabled { color: rgb(110, 110, 110); }";
  return (background == "black_bar" ? "#bar { background-color: black; border: 1px solid rgb(90, 90, 90); border-radius: 6px; }"
                                    : "#bar { background-color: rgb(48, 48, 48); border-radius: 6px; }") +
         buttons;
}

}  // namespace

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
  window_->setAttribute(Qt::WA_ShowWithoutActivating);
  auto* bar = new QWidget(window_);
  bar->setObjectName("bar");
  auto* outer = new QHBoxLayout(window_);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(bar);
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(8, 4, 8, 4);
  recordButton_ = new QPushButton(bar);
  recordButton_->setText(Image("pause"));
  recordButton_->setFlat(true);
  stopButton_ = new QPushButton(bar);
  stopButton_->setText(QString::fromUtf8("\u25A0"));
  stopButton_->setFlat(true);
  durationTextField_ = new QLabel("00:00s", bar);
  durationTextField_->setStyleSheet("color: white; background: transparent;");
  layout->addWidget(recordButton_);
  layout->addWidget(stopButton_);
  layout->addWidget(durationTextField_);
  bar->setStyleSheet(BarStyle(background_));
  window_->setFixedSize(170, 36);
  // The record button blinks while paused.
  auto* opacity = new QGraphicsOpacityEffect(recordButton_);
  opacity->setOpacity(1.0);
  recordButton_->setGraphicsEffect(opacity);
  freshAnimation_ = new QPropertyAnimation(opacity, "opacity", recordButton_);
  freshAnimation_->setDuration(1000);
  freshAnimation_->setKeyValueAt(0, 1.0);
  freshAnimation_->setKeyValueAt(0.5, 0.3);
  freshAnimation_->setKeyValueAt(1, 1.0);
  freshAnimation_->setEasingCurve(QEasingCurve::InOutQuad);
  freshAnimation_->setLoopCount(-1);
  recordButton_->setEnabled(false);
  stopButton_->setEnabled(false);
  QObject::connect(recordButton_, &QPushButton::clicked, window_, [this] { recordButtonClick(); });
  QObject::connect(stopButton_, &QPushButton::clicked, window_, [this] { stopButtonClick(); });
}

QVRecordToolbarWindowController::~QVRecordToolbarWindowController() { delete window_; }

bool QVRecordToolbarWindowController::isBlinking() const {
  return freshAnimation_->state() == QAbstractAnimation::Running;
}

void QVRecordToolbarWindowController::changeToStatus(uint32_t status) {
  const std::optional<Look> look = QVRecordToolbarWindowController::look(status);
  if (!look) return;
  recordButton_->setEnabled(look->recordEnabled);
  stopButton_->setEnabled(look->stopEnabled);
  if (look->recordImage) recordButton_->setText(Image(*look->recordImage));
  if (look->recordToolTip) recordButton_->setToolTip(*look->recordToolTip);
  if (look->stopToolTip) stopButton_->setToolTip(*look->stopToolTip);
  if (look->background) {
    background_ = *look->background;
    window_->findChild<QWidget*>("bar")->setStyleSheet(BarStyle(background_));
  }
  if (look->blinking == true) freshAnimation_->start();
  if (look->blinking == false) {
    freshAnimation_->stop();
    static_cast<QGraphicsOpacityEffect*>(recordButton_->graphicsEffect())->setOpacity(1.0);
  }
}

void QVRecordToolbarWindowController::recordButtonClick() {
  if (delegate_) delegate_->recordToolbarWindowControllerRecord(*this);
}

void QVRecordToolbarWindowController::stopButtonClick() {
  window_->hide();
  if (delegate_) delegate_->recordToolbarWindowControllerStop(*this);
}
