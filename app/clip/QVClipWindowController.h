// One display's part of a screen clip: its selection window and view, the
// OK/Cancel bar and the Escape watch. It picks the window under the pointer,
// takes the picture of the selection once (a double click's second press
// reaches it after the first release already did) and reports the picture or
// the cancel to its delegate. Held by a shared_ptr: the closing animation
// keeps it alive until it completes. Main thread.
#pragma once

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/clip/QVClipPick.h"
#include "app/clip/QVClipToolbarViewController.h"
#include "app/clip/QVClipView.h"
#include "app/clip/QVClipViewDelegate.h"
#include "app/clip/QVClipWindow.h"
#include "app/clip/QVDisplayList.h"

class QVClipKeyMonitor;
class QVClipWindowController;

class QVClipWindowControllerDelegate {
 public:
  virtual ~QVClipWindowControllerDelegate() = default;
  virtual void clipWindowControllerDidClipedWithImage(QVClipWindowController& controller, const QImage& image) = 0;
  virtual void clipWindowControllerDidCancel(QVClipWindowController& controller) = 0;
};

// What every display's controller shares during one clip (the manager).
class QVClipScreens {
 public:
  virtual ~QVClipScreens() = default;
  // The window list when the clip started, front to back.
  virtual const std::vector<QVClipWindowDescription>& arrayRect() const = 0;
  virtual const QVDisplayList& displays() const = 0;
  virtual void changeKeyWindowWithScreen(size_t screen) = 0;
  // The selection windows of every display.
  virtual std::vector<int64_t> selectionWindows() const = 0;
  // The picture of a window-server rectangle without the listed windows.
  virtual QImage picture(const std::vector<int64_t>& except, const QRectF& rect) const = 0;
};

class QVClipWindowController final : public QVClipViewDelegate,
                                     public QVClipToolbarViewControllerDelegate,
                                     public std::enable_shared_from_this<QVClipWindowController> {
 public:
  // "screens" must outlive this controller's clip (until endCapture or the
  // picture is taken); "delegate" may be cleared.
  QVClipWindowController(QVClipWindowControllerDelegate* delegate, QVClipScreens& screens);
  ~QVClipWindowController() override;

  void setDelegate(QVClipWindowControllerDelegate* delegate) { delegate_ = delegate; }
  // Builds and shows the selection of that display of the screens' list.
  void startCaptureWithScreen(size_t screen);
  // Hides the selection, removes the Escape watch and drops the view.
  void endCapture();
  // Takes the picture of the selection and finishes (once).
  void clipScreen();
  void makeKeyAndOrderFront();

  size_t screen() const { return screen_; }
  QVClipWindow* window() const { return window_; }
  QVClipView* clipView() const { return clipView_; }
  QVClipToolbarViewController& toolbarViewController() { return toolbar_; }
  bool hasKeyMonitor() const { return eventMonitor_ != nullptr; }
  int64_t lastWindowNumber() const { return lastWindowNumber_; }
  const QRectF& lastWindowRect() const { return lastWindowRect_; }

  // ---- QVClipViewDelegate ----
  void clipViewClipCurrentWindow(QVClipSelection&) override { clipScreen(); }
  void clipViewMouseDoubleClick(QVClipSelection&) override { clipScreen(); }
  void clipViewMouseMoved(QVClipSelection& view, const QPointF& pointer) override;
  // ---- QVClipToolbarViewControllerDelegate ----
  void clipToolbarViewControllerCliped(QVClipToolbarViewController&) override { clipScreen(); }
  void clipToolbarViewControllerCancel(QVClipToolbarViewController&) override { cancel(); }

 private:
  void cancel();
  void removeKeyMonitor();
  void finish(const QImage& image);

  QVClipWindowControllerDelegate* delegate_;
  QVClipScreens& screens_;
  size_t screen_ = 0;
  QPointer<QVClipWindow> window_;
  QPointer<QVClipView> clipView_;
  QVClipToolbarViewController toolbar_;
  QVClipKeyMonitor* eventMonitor_ = nullptr;
  int64_t lastWindowNumber_ = 0;
  QRectF lastWindowRect_;
  bool cliped_ = false;
  // This controller itself while its opening animation runs.
  std::shared_ptr<QVClipWindowController> closing_;
};
