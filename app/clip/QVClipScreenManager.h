// Screen clips: on start every display is covered by a selection; the
// display that finishes reports the picture (a shutter sounds, the upload
// window shows it, reused by later clips) or the cancel, and the manager ends
// every other display's selection. Also the clip half of the application's
// screen capture. Main thread; the QApplication must exist.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "app/clip/QVClipWindowController.h"
#include "app/clip/QVImageUploadWindow.h"
#include "app/clip/QVScreenClips.h"
#include "app/clip/QVScreenMap.h"

class QSoundEffect;
class WindowServer;

class QVClipScreenManager final : public QVScreenClips,
                                  public QVClipWindowControllerDelegate,
                                  public QVClipScreens {
 public:
  using WindowServerFactory = std::function<std::unique_ptr<WindowServer>()>;

  // The window server is made at the first clip (by default on $DISPLAY).
  explicit QVClipScreenManager(QVImageUploadWindowFactory uploadWindows,
                               WindowServerFactory windowServer = nullptr);
  ~QVClipScreenManager() override;

  bool isWorking() const { return isWorking_; }
  // Makes a window server as the next clip would.
  std::unique_ptr<WindowServer> makeWindowServer() const { return windowServerFactory_(); }
  void changeKeyWindowWithScreen(size_t screen) override;
  // Ends every display's selection and forgets it.
  void clearClipWindowControllerArray();
  void showUploadWindowToFront();
  const std::vector<std::shared_ptr<QVClipWindowController>>& clipWindowControllerArray() const {
    return clipWindowControllerArray_;
  }

  // ---- QVScreenClips ----
  void startCapture() override;
  // Ends every display's selection and goes idle.
  void reset() override;
  void showUploadWindowsToFront() override { showUploadWindowToFront(); }

  // ---- QVClipWindowControllerDelegate ----
  void clipWindowControllerDidClipedWithImage(QVClipWindowController& controller, const QImage& image) override;
  void clipWindowControllerDidCancel(QVClipWindowController& controller) override;

  // ---- QVClipScreens ----
  const std::vector<QVClipWindowDescription>& arrayRect() const override { return arrayRect_; }
  const QVDisplayList& displays() const override { return displays_; }
  std::vector<int64_t> selectionWindows() const override;
  QImage picture(const std::vector<int64_t>& except, const QRectF& rect) const override;

 private:
  QVImageUploadWindowFactory uploadWindows_;
  WindowServerFactory windowServerFactory_;
  std::unique_ptr<WindowServer> windowServer_;
  bool isWorking_ = false;
  std::vector<QVClipWindowDescription> arrayRect_;
  QVDisplayList displays_;
  QVScreenMap screenMap_{{}};
  QPointer<QSoundEffect> audioPlayer_;
  std::vector<std::shared_ptr<QVClipWindowController>> clipWindowControllerArray_;
  std::unique_ptr<QVImageUploadWindow> uploadFileWindowController_;
};
