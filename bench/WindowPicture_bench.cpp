// bench-libs: qvservices qvtesting
// A 1920 × 1080 picture composed from 30 overlapping windows with 2 of them
// left out, on a private X server, beside a plain grab of the root window of
// the same size (the floor: what the server's own composition costs).
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/services/XcbWindowServer.h"
#include "testing/QvPeerProcess.h"

namespace {

// The server, 30 windows in a cascade and the window server (made first, so
// the windows are redirected from their mapping on), made once.
struct Desktop {
  qvtest::QvPeerProcess server;
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  std::unique_ptr<XcbWindowServer> windows;
  std::vector<uint32_t> leftOut;
  bool ready = false;

  Desktop() {
    if (!server.Start({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1920x1080x24"})) return;
    const std::string number = server.WaitForLine("");
    if (number.empty()) return;
    const std::string display = ":" + number;
    connection = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) return;
    root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    windows = std::make_unique<XcbWindowServer>(display);
    for (uint32_t i = 0; i < 30; ++i) {
      const xcb_window_t window = xcb_generate_id(connection);
      const uint32_t values[] = {0x102030u * (i + 1), 1};
      xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, static_cast<int16_t>(40 * i),
                        static_cast<int16_t>(25 * i), 800, 500, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                        XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
      xcb_map_window(connection, window);
      if (i == 10 || i == 20) leftOut.push_back(window);
    }
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    ready = true;
  }
  ~Desktop() {
    windows.reset();
    if (connection) xcb_disconnect(connection);
  }
};

Desktop& TheDesktop() {
  static Desktop desktop;
  return desktop;
}

void BM_PictureWithTwoWindowsLeftOut(benchmark::State& state) {
  Desktop& desktop = TheDesktop();
  if (!desktop.ready) return state.SkipWithError("no X server");
  for (auto _ : state) {
    benchmark::DoNotOptimize(desktop.windows->picture({0, 0, 1920, 1080}, desktop.leftOut));
  }
}
BENCHMARK(BM_PictureWithTwoWindowsLeftOut)->Unit(benchmark::kMillisecond);

void BM_PlainRootGrab(benchmark::State& state) {
  Desktop& desktop = TheDesktop();
  if (!desktop.ready) return state.SkipWithError("no X server");
  for (auto _ : state) {
    std::free(xcb_get_image_reply(desktop.connection,
                                  xcb_get_image(desktop.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, desktop.root, 0, 0,
                                                1920, 1080, ~0u),
                                  nullptr));
  }
}
BENCHMARK(BM_PlainRootGrab)->Unit(benchmark::kMillisecond);

}  // namespace
