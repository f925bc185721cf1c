// The timeline's bottom bar: four image buttons (upload a file, capture the
// screen, record a screen clip, open the meetings). It follows the pointer:
// the button under it shows its hover image tinted in the branding colour
// and its title goes to the delegate; entering and leaving the buttons'
// area are told too, leaving after all four plain images are back. Main
// thread.
#pragma once

#include <QPushButton>
#include <QRect>
#include <QString>

#include <array>

#include "app/uikit/QVBackgroundColorView.h"

class QVTimelineStatusBarView;

class QVTimelineStatusBarViewDelegate {
 public:
  virtual ~QVTimelineStatusBarViewDelegate() = default;
  virtual void timelineStatusBarViewMouseEntered(QVTimelineStatusBarView& bar) = 0;
  virtual void timelineStatusBarViewMouseExited(QVTimelineStatusBarView& bar) = 0;
  virtual void timelineStatusBarViewUpdateButton(QVTimelineStatusBarView& bar, QPushButton& button,
                                                 const QString& title) = 0;
};

class QVTimelineStatusBarView : public QVBackgroundColorView {
 public:
  explicit QVTimelineStatusBarView(QWidget* parent = nullptr);

  // Not owned; cleared by its owner before it goes.
  void setDelegate(QVTimelineStatusBarViewDelegate* delegate) { delegate_ = delegate; }
  QPushButton* uploadFileButton() const { return buttons_[0].button; }
  QPushButton* clipScreenButton() const { return buttons_[1].button; }
  QPushButton* recordButton() const { return buttons_[2].button; }
  QPushButton* meetButton() const { return buttons_[3].button; }
  // The image name a button shows now.
  QString imageOf(const QPushButton& button) const;
  // The title of a button ("Start %@" with the customized meeting word for
  // the meeting button).
  static QString titleOf(int index);

  // What a pointer at the point (the bar's coordinates) does; entering and
  // leaving the buttons' area.
  void mouseMovedTo(QPoint point);
  void buttonAreaEntered();
  void buttonAreaExited();

  // The area the bar's owner gives it to work in; the bar itself never reads it.
  QRect workArea() const { return workArea_; }
  void setWorkArea(const QRect& area) { workArea_ = area; }

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  // Moves over a button reach the button, not the bar.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Entry {
    QPushButton* button;
    QString image;
    QString shown;
  };
  void show(Entry& entry, bool hover);
  QRect buttonArea() const;

  QVTimelineStatusBarViewDelegate* delegate_ = nullptr;
  std::array<Entry, 4> buttons_;
  bool inButtonArea_ = false;
  QRect workArea_;
};
