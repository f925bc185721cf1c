/*
 * Wires the recorder to the application's real devices and settings. make() fills a Platform with
 * factories for the microphone and the writer, which run only when called, and with one frame
 * source built at once. applicationServices() wraps make() so that each recorder gets a Platform,
 * and thus an X connection, of its own.
 */
#include "app/record/QVRecorderPlatform.h"

#include "app/config/QVAgentInformation.h"
#include "app/config/QVConfigureManager.h"
#include "app/record/QVRecorderFrames.h"
#include "model/bridge/QVModelWrapper.h"
#include "platform/services/FfmpegMovieWriter.h"
#include "platform/services/PulseMicrophone.h"
#include "platform/services/XcbWindowServer.h"

QVCaptureScreenSession::Platform QVRecorderPlatform::make(std::function<std::unique_ptr<Microphone>()> microphone) {
  QVCaptureScreenSession::Platform platform;
  platform.microphone = microphone ? std::move(microphone)
                                   : std::function<std::unique_ptr<Microphone>()>(
                                         [] { return std::make_unique<PulseMicrophone>(); });
  platform.writer = [](const std::string& path) { return std::make_unique<FfmpegMovieWriter>(path); };
  auto server = std::make_unique<XcbWindowServer>();
  // Taken before the move below: ownership passes to the frames but the object stays where it is.
  // The lambda lives in those same frames, so it does not outlive the server. It copies screens
  // and displays because it runs after make() has returned.
  XcbWindowServer* pointerServer = server.get();
  const QVScreenMap screens = QVScreenMap::fromApplication();
  const QVDisplayList displays = QVDisplayList::fromApplication();
  QVRecorderFrames::Pointer pointer = [pointerServer, screens, displays]() -> std::optional<QPointF> {
    const auto at = pointerServer->pointer();
    if (!at) return std::nullopt;
    return displays.flip(screens.toLogical(WindowServerRect{at->first, at->second, 1, 1}).topLeft());
  };
  platform.frames = std::make_shared<QVRecorderFrames>(
      std::move(server), screens, displays, std::move(pointer), QVArrowCursor::fromTheme(),
      QVConfigureManager::sharedInstance().brandingNoteWaterMarkPath().value_or(std::string()));
  return platform;
}

// The lambdas look up the model wrapper and the user's limit on each call, so later changes are
// seen; without a wrapper the folder is an empty string.
QVRecordScreenManager::Services QVRecorderPlatform::applicationServices(QVVideoUploadWindowFactory uploadWindows) {
  QVRecordScreenManager::Services services;
  services.uploadWindows = std::move(uploadWindows);
  services.recorder = [] { return std::make_shared<QVCaptureScreenSession>(make()); };
  services.resourceTmpFolder = [] {
    const auto wrapper = QVModelWrapper::sharedInstance();
    return wrapper ? wrapper->resourceTmpFolder() : std::string();
  };
  services.userCap = [] { return QVAgentInformation::sharedInfomation().userCap(); };
  return services;
}
