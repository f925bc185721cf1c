// A flat rounded progress bar: a grey track and a fill in the organisation's
// branding colour, as wide as the track times the progress. The progress is
// not clamped: above 1 the fill runs past the track. Both are painted by the
// widget, so there are no track and fill layers to hand out. Main thread.
#pragma once

#include <QWidget>

class QVProgressBarView : public QWidget {
 public:
  explicit QVProgressBarView(QWidget* parent = nullptr) : QWidget(parent) {}

  double progress() const { return progress_; }
  void setProgress(double progress);
  // The track's width less minimumForegroundWidth (which stays 0).
  double availableWidth() const { return width() - minimumForegroundWidth_; }
  // The fill, from the left edge, its width rounded to a whole pixel.
  QRectF foregroundFrame() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double progress_ = 0;
  double minimumForegroundWidth_ = 0;
};
