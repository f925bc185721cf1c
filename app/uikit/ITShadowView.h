// Soft fading bands along the top and the bottom edge, each as strong as
// the content lies beyond that edge: nothing at a margin of 0, full strength
// from fadeMargin on. It takes no pointer events, so whatever lies under it
// stays usable. Main thread.
#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class ITShadowView : public QWidget {
 public:
  explicit ITShadowView(QWidget* parent = nullptr);

  // A band's alpha for content this far beyond its edge.
  static float bandAlpha(float shadowOpacity, float fadeMargin, float margin);
  // The band's colour; white when unset.
  QColor bandColor() const { return shadowBorderColor_.value_or(Qt::white); }

  float shadowHeight() const { return shadowHeight_; }
  void setShadowHeight(float height);
  float fadeMargin() const { return fadeMargin_; }
  void setFadeMargin(float margin);
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float opacity);
  float topMargin() const { return topMargin_; }
  void setTopMargin(float margin);
  float bottomMargin() const { return bottomMargin_; }
  void setBottomMargin(float margin);
  const std::optional<QColor>& shadowBorderColor() const { return shadowBorderColor_; }
  void setShadowBorderColor(const std::optional<QColor>& color);
  bool hidenTopShadow() const { return hidenTopShadow_; }
  void setHidenTopShadow(bool hide);
  bool hidenBottomShadow() const { return hidenBottomShadow_; }
  void setHidenBottomShadow(bool hide);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  float shadowHeight_ = 15;
  float fadeMargin_ = 10;
  float shadowOpacity_ = 1;
  float topMargin_ = 0;
  float bottomMargin_ = 0;
  std::optional<QColor> shadowBorderColor_;
  bool hidenTopShadow_ = false;
  bool hidenBottomShadow_ = false;
};
