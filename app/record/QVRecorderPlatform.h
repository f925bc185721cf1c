// What a screen recorder runs on in the application: the default PulseAudio
// source, the FFmpeg movie writer and pictures from the X server (a
// connection of the recorder's own) with the theme's arrow and the
// organisation's watermark. Main thread; the QApplication must exist.
#pragma once

#include "QVCaptureScreenSession.h"

namespace QVRecorderPlatform {

// microphone: null for the default PulseAudio source.
QVCaptureScreenSession::Platform make(std::function<std::unique_ptr<Microphone>()> microphone = nullptr);

}  // namespace QVRecorderPlatform
