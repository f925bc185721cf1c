// One global shortcut's recorder, as desktop settings record them: it
// records once the user clicks it or presses Enter in it (not when Tab
// reaches it, so that Tab moves on through the fields), holding the keyboard
// and the pointer meanwhile, and a click anywhere else, Tab or the window
// losing the focus ends the recording with the old value kept and lets both
// go. Escape cancels too; Backspace or Delete clears the shortcut; a key
// pressed with its modifiers is offered to the owner, which stores it or
// refuses it (and says why, for as long as the recording lasts: the owner
// hears when it ends). Shortcuts of the application's own (Ctrl+Q, Ctrl+W)
// are recorded, not acted on, while it records. Main thread.
#pragma once

#include <QLineEdit>
#include <functional>
#include <string>

class QVShortcutRecorder final : public QLineEdit {
 public:
  // What a key pressed while recording does.
  enum class Action { kCancel, kClear, kWait, kOffer };
  struct Verdict {
    Action action;
    std::string combination;  // kOffer: Qt's portable text ("Ctrl+Alt+1")
  };
  // The rules, without a widget: key and modifiers of a key press.
  static Verdict verdict(int key, Qt::KeyboardModifiers modifiers);

  // offer: a recorded combination (empty: cleared); true when the owner took
  // it (the recorder shows it and stops recording), false when refused (it
  // goes on recording). ended: the recording ended, however (the field was
  // left, Escape, a combination taken).
  QVShortcutRecorder(std::function<bool(const std::string& combination)> offer, std::function<void()> ended,
                     QWidget* parent);

  // The stored combination it shows while not recording.
  void setCombination(const std::string& combination);
  const std::string& combination() const { return combination_; }
  bool isRecording() const { return recording_; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void showCombination();
  // Takes the keyboard and the pointer and shows that it records.
  void startRecording();
  // Lets the keyboard and the pointer go; the stored combination shows.
  void stopRecording();
  // Ends the recording and leaves the recorder (the focus goes).
  void finish();

  std::function<bool(const std::string& combination)> offer_;
  std::function<void()> ended_;
  std::string combination_;
  bool recording_ = false;
};
