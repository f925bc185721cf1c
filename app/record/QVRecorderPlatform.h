// What a screen recorder runs on in the application: the default PulseAudio
// source, the FFmpeg movie writer and pictures from the X server (a
// connection of the recorder's own) with the theme's arrow and the
// organisation's watermark. Main thread; the QApplication must exist.
#pragma once

#include "app/record/QVCaptureScreenSession.h"
#include "app/record/QVRecordScreenManager.h"

namespace QVRecorderPlatform {

// microphone: null for the default PulseAudio source.
QVCaptureScreenSession::Platform make(std::function<std::unique_ptr<Microphone>()> microphone = nullptr);
// The recording manager's services in the application: recorders on make(),
// the model layer's resource temporary folder and the user's upload limit.
QVRecordScreenManager::Services applicationServices(QVVideoUploadWindowFactory uploadWindows);

}  // namespace QVRecorderPlatform
