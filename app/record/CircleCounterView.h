// The countdown badge: a translucent rounded square with a ring that sweeps
// in 30 steps per circleTimeInterval and a number that drops by one step each
// step time. Both step chains run on the main loop and detect the end; the
// first end reports counterDownFinished: once, later ones are ignored (the
// ring's chain sees the end again up to circleTimeInterval / 30 later). A
// counter removed from its parent never reports. Main thread.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <memory>

class CircleCounterView;

class CircleCounterViewDelegate {
 public:
  virtual ~CircleCounterViewDelegate() = default;
  virtual void counterDownFinished(CircleCounterView& view) = 0;
};

class CircleCounterView final : public QWidget {
 public:
  explicit CircleCounterView(const QRect& frame, QWidget* parent = nullptr);
  ~CircleCounterView() override;

  // Not owned; cleared by the delegate when it goes.
  void setDelegate(CircleCounterViewDelegate* delegate) { delegate_ = delegate; }
  CircleCounterViewDelegate* delegate() const { return delegate_; }

  void startWithSecondsIntervalFormat(float seconds, float interval, const QString& format);
  // The number step: seconds / 10 when the interval exceeds the seconds.
  void startWithSecondsInterval(float seconds, float interval);
  // Nothing when seconds ≤ 0.
  void startWithSeconds(float seconds);
  void stop() { running_ = false; }

  float circleTimeInterval = 1.0f;
  QColor numberColor = Qt::black;
  QColor circleColor = Qt::black;
  double circleBorderWidth = 6;
  QFont numberFont = defaultNumberFont();
  QString timeFormatString = "%.0f";
  bool circleIncre = false;

  float timeInSeconds() const { return timeInSeconds_; }
  float timeInterval() const { return timeInterval_; }
  int circleSegs() const { return circleSegs_; }
  bool isRunning() const { return running_; }
  // The number as shown.
  QString text() const;
  // Bold "Helvetica Neue" of 45.
  static QFont defaultNumberFont();
  // The ring's radius in a frame of that width.
  static double ringRadius(double width, double borderWidth);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // One ring step and one number step.
  void ringStep();
  void numberStep();
  // At zero: the ring full and the first end reported; true when ended.
  bool endedAtZero();
  void stepAfter(float seconds, void (CircleCounterView::*step)());

  CircleCounterViewDelegate* delegate_ = nullptr;
  float timeInSeconds_ = 20;
  float timeInterval_ = 1.0f;
  int circleSegs_ = 0;
  bool running_ = false;
  bool reported_ = false;
  // Dropped with the view: steps already scheduled find it gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Shows counters centred on a view; the shared instance is the default
// delegate, which removes a counter at its end.
class CircleDownCounter final : public CircleCounterViewDelegate {
 public:
  static CircleDownCounter& circleDownCounter();
  static CircleCounterView* circleViewInView(QWidget* view);
  static void removeCircleViewFromView(QWidget* view);
  static QRect frameOfCircleViewOfSize(const QSize& size, QWidget* view);
  // Types: 0 whole numbers; 1 tenths ("%.1f", step 0.1); 2 and 3 the same with
  // a growing ring; any other shows the counter without starting it.
  static CircleCounterView* showCircleDownWithSeconds(float seconds, QWidget* view, const QSize& size = QSize(44, 44),
                                                      int type = 0);

  void counterDownFinished(CircleCounterView& view) override;
};
