#include "app/settings/QVShortcutRecorder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

#include "app/text/QVLocalizedText.h"
#include "base/QvTracerClient.h"

namespace {

bool IsRecorderModifierKey(int key) {
  return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
         key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_AltGr || key == Qt::Key_CapsLock ||
         key == Qt::Key_NumLock || key == Qt::Key_unknown || key == 0;
}

constexpr Qt::KeyboardModifiers kRecordedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

}  // namespace

QVShortcutRecorder::Verdict QVShortcutRecorder::verdict(int key, Qt::KeyboardModifiers modifiers) {
  if (IsRecorderModifierKey(key)) return {Action::kWait, {}};
  const Qt::KeyboardModifiers held = modifiers & kRecordedModifiers;
  if (held == Qt::NoModifier) {
    if (key == Qt::Key_Escape) return {Action::kCancel, {}};
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete) return {Action::kClear, {}};
  }
  // Shift+Tab arrives as Backtab: it is the chord of Tab.
  if (key == Qt::Key_Backtab) key = Qt::Key_Tab;
  const QKeySequence sequence(QKeyCombination(held, static_cast<Qt::Key>(key)));
  return {Action::kOffer, sequence.toString(QKeySequence::PortableText).toStdString()};
}

QVShortcutRecorder::QVShortcutRecorder(std::function<bool(const std::string& combination)> offer,
                                       std::function<void()> ended, QWidget* parent)
    : QLineEdit(parent), offer_(std::move(offer)), ended_(std::move(ended)) {
  setReadOnly(true);
  setFocusPolicy(Qt::StrongFocus);
  setContextMenuPolicy(Qt::NoContextMenu);
  showCombination();
}

void QVShortcutRecorder::setCombination(const std::string& combination) {
  combination_ = combination;
  if (!recording_) showCombination();
}

void QVShortcutRecorder::showCombination() {
  setPlaceholderText(QVLocalizedText("Click or press Enter to record a shortcut"));
  setText(QKeySequence::fromString(QString::fromStdString(combination_), QKeySequence::PortableText)
              .toString(QKeySequence::NativeText));
}

bool QVShortcutRecorder::event(QEvent* event) {
  // While recording, the application's shortcuts are keys to record, not
  // actions. (Tab still moves on, as in every window.)
  if (recording_ && event->type() == QEvent::ShortcutOverride) {
    event->accept();
    return true;
  }
  return QLineEdit::event(event);
}

void QVShortcutRecorder::keyPressEvent(QKeyEvent* event) {
  if (!recording_) {
    // Other keys are the window's (Ctrl+W closes it).
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & kRecordedModifiers) != Qt::NoModifier) {
      event->ignore();
      return;
    }
    event->accept();
    startRecording();
    return;
  }
  event->accept();
  const Verdict verdict = QVShortcutRecorder::verdict(event->key(), event->modifiers());
  switch (verdict.action) {
    case Action::kWait:
      return;
    case Action::kCancel:
      finish();
      return;
    case Action::kClear:
      if (offer_ && offer_(std::string())) {
        combination_.clear();
        finish();
      }
      return;
    case Action::kOffer:
      if (offer_ && offer_(verdict.combination)) {
        combination_ = verdict.combination;
        finish();
      }
      return;
  }
}

void QVShortcutRecorder::keyReleaseEvent(QKeyEvent* event) {
  event->accept();
}

void QVShortcutRecorder::mousePressEvent(QMouseEvent* event) {
  // The click has given the field the focus already.
  event->accept();
  startRecording();
}

void QVShortcutRecorder::startRecording() {
  if (recording_) return;
  recording_ = true;
  setText(QString());
  setPlaceholderText(QVLocalizedText("Press the keys, Escape to cancel"));
  // As a menu holds them while it is open: the keyboard, so that a
  // combination another program has taken still reaches the recorder (and
  // is refused with a reason), and the pointer, so that a click anywhere
  // else, outside the application's windows too, ends the recording.
  grabKeyboard();
  grabMouse();
  qApp->installEventFilter(this);
  QV_LOG_INFO("shortcut recorder %s records", accessibleName().toUtf8().constData());
}

void QVShortcutRecorder::hideEvent(QHideEvent* event) {
  // The window closed while recording: the grabs go with it.
  stopRecording();
  QLineEdit::hideEvent(event);
}

void QVShortcutRecorder::focusOutEvent(QFocusEvent* event) {
  stopRecording();
  QLineEdit::focusOutEvent(event);
}

bool QVShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
  if (!recording_ || event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  const QPoint at = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
  if (!rect().contains(at)) finish();
  return false;
}

void QVShortcutRecorder::stopRecording() {
  const bool ended = recording_;
  if (ended) QV_LOG_INFO("shortcut recorder %s stopped", accessibleName().toUtf8().constData());
  recording_ = false;
  releaseKeyboard();
  releaseMouse();
  qApp->removeEventFilter(this);
  showCombination();
  if (ended && ended_) ended_();
}

void QVShortcutRecorder::finish() {
  stopRecording();
  if (hasFocus()) clearFocus();
}
