/*
 * Runs one clip at a time, from the window snapshot to the upload window. startCapture records the
 * displays, the screen map and the window list, then makes one controller per display, handing
 * itself over both as delegate and as the source of that state. A reported picture or cancel leads
 * to reset, which ends the controllers and allows the next start. The window server, the sound and
 * the upload window are kept for later clips.
 */
#include "app/clip/QVClipScreenManager.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

#include "app/clip/QVClipWindow.h"
#include "app/clip/ScreenshotImage.h"
#include "base/QvTracerClient.h"
#include "platform/services/XcbWindowServer.h"

namespace {

constexpr char kShutter[] = ":/sounds/1356.wav";

}  // namespace

QVClipScreenManager::QVClipScreenManager(QVImageUploadWindowFactory uploadWindows, WindowServerFactory windowServer)
    : uploadWindows_(std::move(uploadWindows)), windowServerFactory_(std::move(windowServer)) {
  if (!windowServerFactory_) windowServerFactory_ = [] { return std::make_unique<XcbWindowServer>(); };
}

QVClipScreenManager::~QVClipScreenManager() {
  clearClipWindowControllerArray();
  // QPointer does not own the sound, which has no parent, so it is deleted by hand; a null one is
  // harmless.
  delete audioPlayer_;
}

void QVClipScreenManager::startCapture() {
  QV_LOG_INFO("screen clip: startCapture");
  // A start during a running clip is ignored; only reset makes the manager idle again.
  if (isWorking_) return;
  isWorking_ = true;
  clearClipWindowControllerArray();
  if (!windowServer_) windowServer_ = windowServerFactory_();
  if (!audioPlayer_ && QFile::exists(kShutter)) {
    audioPlayer_ = new QSoundEffect;
    // QFile takes the resource path with a leading colon, while a QUrl needs the qrc scheme in
    // front of it.
    audioPlayer_->setSource(QUrl(QString("qrc") + kShutter));
  }
  displays_ = QVDisplayList::fromApplication();
  // Must precede the loop below, which uses the map to turn window bounds into logical pixels.
  screenMap_ = QVScreenMap::fromApplication();
  // Taken before any selection window exists.
  arrayRect_.clear();
  for (const WindowServerWindow& window : windowServer_->onScreenWindows()) {
    arrayRect_.push_back({screenMap_.toLogical(window.bounds), window.layer, window.number});
  }
  for (size_t screen = 0; screen < displays_.frames.size(); ++screen) {
    auto controller = std::make_shared<QVClipWindowController>(this, *this);
    controller->startCaptureWithScreen(screen);
    clipWindowControllerArray_.push_back(std::move(controller));
  }
}

void QVClipScreenManager::reset() {
  isWorking_ = false;
  clearClipWindowControllerArray();
}

void QVClipScreenManager::clearClipWindowControllerArray() {
  if (clipWindowControllerArray_.empty()) return;
  QV_LOG_INFO("screen clip: clearClipWindowControllerArray");
  // Ending each one also removes its Escape watch, which would otherwise
  // outlive the clip.
  for (const auto& controller : clipWindowControllerArray_) {
    // Detached first, so that ending a controller cannot report back here and clear the array
    // while this loop walks it.
    controller->setDelegate(nullptr);
    controller->endCapture();
  }
  clipWindowControllerArray_.clear();
}

void QVClipScreenManager::changeKeyWindowWithScreen(size_t screen) {
  QV_LOG_INFO("screen clip: changeKeyWindowWithScreen");
  for (const auto& controller : clipWindowControllerArray_) {
    if (controller->screen() == screen) controller->makeKeyAndOrderFront();
  }
}

void QVClipScreenManager::showUploadWindowToFront() {
  // Does nothing before the first picture or while the window is hidden.
  if (uploadFileWindowController_ && uploadFileWindowController_->isVisible()) {
    uploadFileWindowController_->bringToFront();
  }
}

void QVClipScreenManager::clipWindowControllerDidClipedWithImage(QVClipWindowController&, const QImage& image) {
  QV_LOG_INFO("screen clip: clipWindowController:didClipedWithImage:");
  if (audioPlayer_) audioPlayer_->play();
  // Every display's selection ends (the reporter's has already).
  reset();
  if (uploadFileWindowController_) {
    uploadFileWindowController_->setUploadImage(image);
  } else {
    uploadFileWindowController_ = uploadWindows_(image);
  }
  uploadFileWindowController_->show();
}

// A cancel on one display ends the selections on all of them.
void QVClipScreenManager::clipWindowControllerDidCancel(QVClipWindowController&) {
  QV_LOG_INFO("screen clip: clipWindowControllerDidCancel:");
  reset();
}

std::vector<int64_t> QVClipScreenManager::selectionWindows() const {
  std::vector<int64_t> windows;
  for (const auto& controller : clipWindowControllerArray_) {
    if (controller->window()) windows.push_back(static_cast<int64_t>(controller->window()->winId()));
  }
  return windows;
}

QImage QVClipScreenManager::picture(const std::vector<int64_t>& except, const QRectF& rect) const {
  // The server is made by the first startCapture; before that the picture is a null image.
  if (!windowServer_) return QImage();
  return ScreenshotImage(*windowServer_, screenMap_, displays_).imageRectangleScreen(except, rect);
}
