// bench-libs: qvapp qvtesting
// One 1280 × 720 recording frame on a private X server, step by step: the
// grab with two windows left out, the arrow drawn in, the frame buffer, and
// the conversion to 4:2:0 with H.264 encoding; then the whole frame, with its
// share of the 250 ms frame slot as the counter "slot".
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/record/QVRecorderFrames.h"
#include "platform/services/FfmpegMovieWriter.h"
#include "platform/services/XcbWindowServer.h"
#include "testing/QvPeerProcess.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
const QRectF kRegion(0, 0, kWidth, kHeight);

// The server, 12 windows in a cascade (2 left out) and the recorder's
// pictures (made first, so the windows are redirected from their mapping on).
struct Desktop {
  qvtest::QvPeerProcess server;
  xcb_connection_t* connection = nullptr;
  std::unique_ptr<QVRecorderFrames> frames;
  std::vector<int64_t> leftOut;
  bool ready = false;

  Desktop() {
    if (!server.Start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x720x24"})) return;
    const std::string number = server.WaitForLine("");
    if (number.empty()) return;
    const std::string display = ":" + number;
    connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const QVDisplayList displays{{QRectF(0, 0, kWidth, kHeight)}, 0};
    frames = std::make_unique<QVRecorderFrames>(
        std::make_unique<XcbWindowServer>(display), QVScreenMap({{QRectF(0, 0, kWidth, kHeight), 1.0}}), displays,
        [] { return std::optional<QPointF>(QPointF(640, 360)); }, QVArrowCursor::drawn(), "");
    for (uint32_t i = 0; i < 12; ++i) {
      const xcb_window_t window = xcb_generate_id(connection);
      const uint32_t values[] = {0x102030u * (i + 1), 1};
      xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, static_cast<int16_t>(50 * i),
                        static_cast<int16_t>(30 * i), 700, 400, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
      xcb_map_window(connection, window);
      if (i == 4 || i == 8) leftOut.push_back(window);
    }
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    ready = true;
  }
  ~Desktop() {
    frames.reset();
    if (connection) xcb_disconnect(connection);
  }
};

Desktop& TheDesktop() {
  static Desktop desktop;
  return desktop;
}

// A writer that is writing, on a file removed at the end.
struct Movie {
  std::string path = (std::filesystem::temp_directory_path() / "recorder-frame-bench.mov").string();
  FfmpegMovieWriter writer{path};
  int64_t micros = 0;
  Movie() {
    // The writer makes a new file, never over one an earlier run left.
    std::filesystem::remove(path);
    writer.addVideoInput(MovieVideoSettings{kWidth, kHeight, int64_t{kWidth} * kHeight * 2, 4});
    writer.addAudioInput(MovieAudioSettings{8000.0, 1});
    writer.startWriting();
    writer.startSession(0);
  }
  ~Movie() {
    writer.finishWriting();
    std::filesystem::remove(path);
  }
  bool append(const QImage& buffer) {
    micros += 250000;
    return writer.appendVideo(buffer.constBits(), static_cast<int>(buffer.bytesPerLine()), buffer.width(),
                              buffer.height(), micros);
  }
};

void BM_RecorderGrabTwoLeftOut(benchmark::State& state) {
  Desktop& desktop = TheDesktop();
  if (!desktop.ready) return state.SkipWithError("no X server");
  for (auto _ : state) benchmark::DoNotOptimize(desktop.frames->capturedImage(kRegion, desktop.leftOut));
}
BENCHMARK(BM_RecorderGrabTwoLeftOut)->Unit(benchmark::kMillisecond);

void BM_RecorderCursor(benchmark::State& state) {
  QImage picture(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::darkCyan);
  const QVArrowCursor cursor = QVArrowCursor::drawn();
  for (auto _ : state) {
    benchmark::DoNotOptimize(QVRecorderFrames::appendMouseCursor(picture, kRegion, QPointF(640, 360), cursor));
  }
}
BENCHMARK(BM_RecorderCursor)->Unit(benchmark::kMillisecond);

void BM_RecorderFrameBuffer(benchmark::State& state) {
  QImage picture(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::darkCyan);
  for (auto _ : state) benchmark::DoNotOptimize(QVRecorderFrames::pixelBuffer(picture, QSize(kWidth, kHeight)));
}
BENCHMARK(BM_RecorderFrameBuffer)->Unit(benchmark::kMillisecond);

// The conversion to 4:2:0 and the encoding, of frames that change.
void BM_RecorderConvertAndEncode(benchmark::State& state) {
  Movie movie;
  QImage buffer(kWidth, kHeight, QImage::Format_RGB32);
  int n = 0;
  for (auto _ : state) {
    buffer.fill(QColor::fromHsv((n++ * 7) % 360, 200, 200));
    benchmark::DoNotOptimize(movie.append(buffer));
  }
}
BENCHMARK(BM_RecorderConvertAndEncode)->Unit(benchmark::kMillisecond);

void BM_RecorderWholeFrame(benchmark::State& state) {
  Desktop& desktop = TheDesktop();
  if (!desktop.ready) return state.SkipWithError("no X server");
  Movie movie;
  for (auto _ : state) {
    const QImage picture = desktop.frames->capturedImage(kRegion, desktop.leftOut);
    benchmark::DoNotOptimize(movie.append(QVRecorderFrames::pixelBuffer(picture, QSize(kWidth, kHeight))));
  }
  state.counters["slot"] = benchmark::Counter(static_cast<double>(state.iterations()) / 4.0,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecorderWholeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
