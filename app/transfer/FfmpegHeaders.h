// FFmpeg's headers for C++ files: they declare C functions without saying
// so. The thumbnails' decoding, scaling and encoding, and the frames tests
// make.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
