// The floating bar while recording: record/pause, stop and the elapsed time.
// Its look follows the recorder: 0 armed (both buttons off), 1 recording,
// 2 paused (the record button blinks); other values change nothing. The
// rules of each look are a table (look); the window paints what it says.
// Main thread.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <optional>

class QPropertyAnimation;
class QVRecordToolbarWindowController;

class QVRecordToolbarWindowControllerDelegate {
 public:
  virtual ~QVRecordToolbarWindowControllerDelegate() = default;
  virtual void recordToolbarWindowControllerRecord(QVRecordToolbarWindowController& toolbar) = 0;
  virtual void recordToolbarWindowControllerStop(QVRecordToolbarWindowController& toolbar) = 0;
};

class QVRecordToolbarWindowController {
 public:
  // What one status sets; unset parts stay as they are.
  struct Look {
    bool recordEnabled = false;
    bool stopEnabled = false;
    std::optional<QString> recordImage;  // "pause" or "restart"
    std::optional<QString> recordToolTip;
    std::optional<QString> background;  // "record_control_bar" or "black_bar"
    std::optional<QString> stopToolTip;
    std::optional<bool> blinking;
  };
  // None for a status that changes nothing.
  static std::optional<Look> look(uint32_t status);

  explicit QVRecordToolbarWindowController(QVRecordToolbarWindowControllerDelegate* delegate);
  ~QVRecordToolbarWindowController();
  QVRecordToolbarWindowController(const QVRecordToolbarWindowController&) = delete;
  QVRecordToolbarWindowController& operator=(const QVRecordToolbarWindowController&) = delete;

  void setDelegate(QVRecordToolbarWindowControllerDelegate* delegate) { delegate_ = delegate; }
  QWidget* window() const { return window_; }
  QPushButton* recordButton() const { return recordButton_; }
  QPushButton* stopButton() const { return stopButton_; }
  QLabel* durationTextField() const { return durationTextField_; }
  QLabel* backgroundImageView() const { return backgroundImageView_; }
  const QString& backgroundImage() const { return background_; }
  bool isBlinking() const;

  void changeToStatus(uint32_t status);
  void recordButtonClick();
  // Hides the bar, then reports the stop.
  void stopButtonClick();

 private:
  QVRecordToolbarWindowControllerDelegate* delegate_;
  QPointer<QWidget> window_;
  QPushButton* recordButton_ = nullptr;
  QPushButton* stopButton_ = nullptr;
  QLabel* durationTextField_ = nullptr;
  QLabel* backgroundImageView_ = nullptr;
  QString background_ = "record_control_bar";
  QPropertyAnimation* freshAnimation_ = nullptr;
};
