// A circular progress overlay: the view darkened but for a clear ring, with a
// darkened pie inside the ring that shrinks as the progress grows from the
// top, clockwise. A start animation widens the ring from nothing; the finish
// animation widens the hole until it clears the whole view. Main thread.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

class RadialProgressOverlayView : public QWidget {
 public:
  enum State { kWaiting = 0, kInProgress = 1, kFinished = 2 };
  // The animations' tick.
  static constexpr double kTickSeconds = 0.04;

  explicit RadialProgressOverlayView(QWidget* parent = nullptr);

  double progress() const { return progress_; }
  // A value strictly between 0 and 1 starts the progress state and redraws;
  // exactly 1 starts the finish animation (when it triggers automatically);
  // anything else is only stored, clamped to 0 … 1.
  void setProgress(double progress);
  // The start animation (state kWaiting) and the finish animation (state
  // kFinished): each replaces an animation that still runs.
  void displayOperationWillTriggerAnimation();
  void displayOperationDidFinishAnimation();
  // One tick of the running animation; the last one, at 1, stops it.
  void updateAnimation();

  double innerRadius() const { return radius(innerRadiusRatio_); }
  double outerRadius() const { return radius(outerRadiusRatio_); }

  const QColor& overlayColor() const { return overlayColor_; }
  void setOverlayColor(const QColor& color) { overlayColor_ = color; }
  double innerRadiusRatio() const { return innerRadiusRatio_; }
  void setInnerRadiusRatio(double ratio) { innerRadiusRatio_ = qBound(0.0, ratio, 1.0); }
  double outerRadiusRatio() const { return outerRadiusRatio_; }
  void setOuterRadiusRatio(double ratio) { outerRadiusRatio_ = qBound(0.0, ratio, 1.0); }
  double stateChangeAnimationDuration() const { return stateChangeAnimationDuration_; }
  void setStateChangeAnimationDuration(double seconds) { stateChangeAnimationDuration_ = seconds; }
  bool triggersDownloadDidFinishAnimationAutomatically() const { return triggersFinishAnimation_; }
  void setTriggersDownloadDidFinishAnimationAutomatically(bool triggers) {
    triggersFinishAnimation_ = triggers;
  }
  State state() const { return state_; }
  double animationProggress() const { return animationProggress_; }
  bool isAnimating() const { return timer_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double radius(double ratio) const;
  void startAnimation(State state);

  QColor overlayColor_ = QColor::fromRgbF(0, 0, 0, 0.5f);
  double innerRadiusRatio_ = 0.6;
  double outerRadiusRatio_ = 0.7;
  double progress_ = 0;
  double stateChangeAnimationDuration_ = 0.25;
  bool triggersFinishAnimation_ = true;
  State state_ = kWaiting;
  double animationProggress_ = 0;
  // One timer for every animation, so a new one never runs beside an old one.
  QTimer timer_;
};
