// What the selection view tells its owner (the clip or the recording
// controller). Each call does nothing unless the owner overrides it.
#pragma once

#include <QPointF>

class QVClipSelection;

class QVClipViewDelegate {
 public:
  virtual ~QVClipViewDelegate() = default;
  // A click without drag on a clip selection: take the hovered window.
  virtual void clipViewClipCurrentWindow(QVClipSelection&) {}
  virtual void clipViewClipFullScreen(QVClipSelection&) {}
  virtual void clipViewMouseDoubleClick(QVClipSelection&) {}
  virtual void clipViewCancleSelected(QVClipSelection&) {}
  // The pointer moved while nothing is selected; "pointer" in screen
  // coordinates. The owner may move the selection (setFrameForContentView).
  virtual void clipViewMouseMoved(QVClipSelection&, const QPointF& pointer) { (void)pointer; }
  virtual void recordViewDidShowToolBar(QVClipSelection&) {}
};
