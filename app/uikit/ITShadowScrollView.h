// A scroll area with an ITShadowView over its content whose margins follow
// the scrolling: a fade at the top once the content is scrolled down, and at
// the bottom while more content lies below. Main thread.
#pragma once

#include <QScrollArea>

#include "app/uikit/ITShadowView.h"

class ITShadowScrollView : public QScrollArea {
 public:
  explicit ITShadowScrollView(QWidget* parent = nullptr);

  ITShadowView* shadowView() const { return shadowView_; }
  // Sets the shadow's margins from the visible part of the content.
  void boundsDidChange();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeShadow();

  ITShadowView* shadowView_;
};
