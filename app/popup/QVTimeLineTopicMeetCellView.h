// A meeting's row of the timeline: its name, the time of the last activity,
// the host, "Now" or the scheduled date, time and length, and at most one
// group of buttons: Join while it runs, Accept and Decline for an invitation
// before its scheduled end, else Start for the owner. A meeting without
// scheduled times shows no date (not the date of a meeting the row showed
// before), and an end before the start shows no length. Main thread.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QVBinder;

class QVTimeLineTopicMeetCellView : public QWidget {
 public:
  using Action = std::function<void(QWidget* sender)>;
  enum class Buttons { kNone, kJoin, kAcceptDecline, kStart };

  explicit QVTimeLineTopicMeetCellView(QWidget* parent = nullptr);

  const std::shared_ptr<QVBinder>& binder() const { return binder_; }
  void setBinder(std::shared_ptr<QVBinder> binder) { binder_ = std::move(binder); }
  // Each runs with the pressed button as sender.
  void setAcceptActioin(Action action) { acceptActioin_ = std::move(action); }
  void setRejectActioin(Action action) { rejectActioin_ = std::move(action); }
  void setJoinActioin(Action action) { joinActioin_ = std::move(action); }
  void setStartActioin(Action action) { startActioin_ = std::move(action); }
  void updateContents();

  // The buttons of a meeting: scheduled end in milliseconds, now in seconds.
  static Buttons buttonsFor(bool started, uint64_t scheduledEnd, uint64_t nowSeconds, int status, bool isOwner);
  // The length of a schedule; empty when the end is not after the start.
  static std::string lengthText(uint64_t scheduledStart, uint64_t scheduledEnd);
  // "Now" while it runs; "date time  •  length" (or "date time" without a
  // length) with both scheduled times; empty otherwise.
  static std::string durationText(bool started, uint64_t scheduledStart, uint64_t scheduledEnd);

  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* updateTimeLabel() const { return updateTimeLabel_; }
  QLabel* hostLabel() const { return hostLabel_; }
  QLabel* durationLabel() const { return durationLabel_; }
  QPushButton* acceptButton() const { return acceptButton_; }
  QPushButton* rejectButton() const { return rejectButton_; }
  QPushButton* joinButton() const { return joinButton_; }
  QPushButton* startButton() const { return startButton_; }

 private:
  QPushButton* makeButton(const char* title, Action QVTimeLineTopicMeetCellView::*action);

  std::shared_ptr<QVBinder> binder_;
  Action acceptActioin_;
  Action rejectActioin_;
  Action joinActioin_;
  Action startActioin_;
  QLabel* titleLabel_;
  QLabel* updateTimeLabel_;
  QLabel* hostLabel_;
  QLabel* durationLabel_;
  QPushButton* acceptButton_;
  QPushButton* rejectButton_;
  QPushButton* joinButton_;
  QPushButton* startButton_;
};
