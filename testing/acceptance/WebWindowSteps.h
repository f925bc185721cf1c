// Steps of a user in the timeline web window of a signed-in run: signing in
// with the fixture's account, leaving the first sign-in's agent window with
// Done, finding the web window and the links its page shows, and a recording
// xdg-open placed first on the application's PATH. The windows are found on
// the X server and the links in the screen's picture, as the user sees them.
#pragma once

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/ScopedEnvironment.h"
#include "testing/acceptance/AccessibleTexts.h"
#include "testing/acceptance/QuorvelRun.h"

namespace qvtest {

// The frames of the viewable top-level windows of a title, the largest first
// (the popup and the web window share the application's name).
inline std::vector<QRect> WindowsTitled(QuorvelRun& run, const std::string& title) {
  std::vector<QRect> frames;
  for (const QuorvelRun::Window& window : run.desktop().WindowsTitled(title)) {
    frames.emplace_back(window.frame.x, window.frame.y, window.frame.width, window.frame.height);
  }
  std::sort(frames.begin(), frames.end(),
            [](const QRect& a, const QRect& b) { return a.width() * a.height() > b.width() * b.height(); });
  return frames;
}

// The screen as it is now (not a step's picture: for waiting on what shows).
inline QImage ScreenNow(QuorvelRun& run) {
  return run.desktop().Picture();
}

// Where the page of the web window at frame begins on the screen: the top
// of its header's blue, below the window's toolbar. Nothing before the page
// shows.
inline std::optional<int> PageTop(const QImage& screen, const QRect& frame) {
  const int x = frame.left() + 300;
  for (int y = frame.top(); y < frame.top() + 120 && y < screen.height() && x < screen.width(); ++y) {
    if (screen.pixel(x, y) == qRgb(0x2d, 0x6c, 0xdf)) return y;
  }
  return std::nullopt;
}

// The links the page of the web window at frame shows, in reading order: the
// runs of the browser's link colour (blue glyphs and their underline on a
// light page, red and green equal) along each underline. A link's underline
// runs unbroken under its words; the spaces between links are not underlined.
inline std::vector<QRect> LinkSpots(const QImage& picture, const QRect& frame) {
  QRect area = frame;
  area.setTop(PageTop(picture, frame).value_or(frame.bottom()));
  const auto isLink = [&picture](int x, int y) {
    const QRgb pixel = picture.pixel(x, y);
    return std::abs(qRed(pixel) - qGreen(pixel)) < 12 && qBlue(pixel) - qRed(pixel) > 90;
  };
  const QRect inside = area.intersected(picture.rect());
  std::vector<QRect> spots;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    for (int x = inside.left(); x <= inside.right(); ++x) {
      int end = x;
      while (end <= inside.right() && isLink(end, y)) ++end;
      // An underline: a run longer than any glyph's stroke, not met by the
      // run of a line above (a glyph's foot or the same underline's first row).
      if (end - x >= 20) {
        const bool continued = std::any_of(spots.begin(), spots.end(), [&](const QRect& spot) {
          return spot.bottom() >= y - 1 && spot.left() <= end && x <= spot.right();
        });
        if (!continued) spots.emplace_back(x, y - 10, end - x, 11);
      }
      x = end;
    }
  }
  return spots;
}

// The parts of area that differ between two pictures of the screen, left to
// right: the bounding boxes of changed columns, split where at least eight
// columns in a row did not change.
inline std::vector<QRect> ChangedSpots(const QImage& before, const QImage& after, const QRect& area) {
  std::vector<QRect> spots;
  const QRect inside = area.intersected(before.rect()).intersected(after.rect());
  int unchanged = 0;
  for (int x = inside.left(); x <= inside.right(); ++x) {
    QRect column;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
      if (before.pixel(x, y) != after.pixel(x, y)) column |= QRect(x, y, 1, 1);
    }
    if (column.isEmpty()) {
      ++unchanged;
      continue;
    }
    if (spots.empty() || unchanged >= 8) spots.emplace_back();
    spots.back() |= column;
    unchanged = 0;
  }
  return spots;
}

// The page's links in reading order: the attachment of the binder's card,
// the second card's "Start meeting", "Open in browser", "Other site" and
// "Mail", the third card's generated download.
enum PageLink { kAttachment, kMeeting, kOpenInBrowser, kOtherSite, kMail, kGeneratedDownload, kPageLinks };

// Moves the pointer to a spot and clicks there.
inline void ClickAt(QuorvelRun& run, const QPoint& spot) {
  run.desktop().ClickAt(spot.x(), spot.y());
}

// Waits until the screen inside frame is drawn (it differs from unlike, a
// picture of the screen before the window came, or from black when unlike is
// null) and holds still; true when it did in time.
inline bool WaitDrawn(QuorvelRun& run, const QRect& frame, const QImage* unlike = nullptr) {
  QImage last;
  return run.WaitFor([&] {
    QImage now = ScreenNow(run);
    QImage black(now.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    const bool drawn = !ChangedSpots(unlike ? *unlike : black, now, frame).empty();
    const bool still = drawn && now == last;
    last = std::move(now);
    return still;
  });
}

// A window of the application covers the whole screen (a clip's or a
// recording's overlay) within the time.
inline bool WaitForScreenCovered(QuorvelRun& run) {
  const QSize screen = ScreenNow(run).size();
  return run.WaitFor([&] {
    const std::vector<QRect> windows = WindowsTitled(run, "Quorvel");
    return !windows.empty() && windows[0].size() == screen;
  });
}

// Drags the region from its top left to its bottom right in steps, as a hand
// does, on an overlay that showed unlike before; true once the region shows
// otherwise (its selection drawn).
inline bool DragRegion(QuorvelRun& run, const QRect& region, const QImage& unlike) {
  run.desktop().MovePointer(static_cast<int16_t>(region.left()), static_cast<int16_t>(region.top()));
  run.desktop().Press(1);
  for (int step = 1; step <= 8; ++step) {
    run.desktop().MovePointer(static_cast<int16_t>(region.left() + region.width() * step / 8),
                              static_cast<int16_t>(region.top() + region.height() * step / 8));
  }
  run.desktop().Release(1);
  return run.WaitFor([&] { return !ChangedSpots(unlike, ScreenNow(run), region).empty(); });
}

// Presses keys (X key symbols) together, as a chord: each pressed in turn,
// then released in the reverse order.
inline void PressChord(QuorvelRun& run, const std::vector<uint32_t>& keysyms) {
  xcb_connection_t* connection = xcb_connect(run.desktop().display().c_str(), nullptr);
  xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
  std::vector<uint8_t> codes;
  for (const uint32_t keysym : keysyms) {
    xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, keysym);
    codes.push_back(found ? found[0] : 0);
    std::free(found);
  }
  for (const uint8_t code : codes) {
    xcb_test_fake_input(connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    xcb_test_fake_input(connection, XCB_KEY_RELEASE, *code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  }
  std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  xcb_key_symbols_free(symbols);
  xcb_disconnect(connection);
}

// The web window's frame once its page shows and the screen holds still
// (the toolbar's load indicator moves until the load ends); nothing when it
// did not in time.
inline std::optional<QRect> TimelineShown(QuorvelRun& run) {
  std::optional<QRect> web;
  QImage last;
  const bool shown = run.WaitFor([&] {
    const std::vector<QRect> windows = WindowsTitled(run, "Quorvel");
    if (windows.empty() || windows[0].width() < 600) return false;
    web = windows[0];
    QImage now = ScreenNow(run);
    const bool still = now == last && PageTop(now, *web);
    last = std::move(now);
    return still;
  });
  return shown ? web : std::nullopt;
}

// Signs in as the fixture's user and leaves the first sign-in's agent window
// with Done; the web window of the timeline then shows the server's page
// (its header's blue at the window's top). Returns the web window's frame,
// or nothing with what failed in failure.
inline std::optional<QRect> SignInToTimeline(QuorvelRun& run, AccessibleTexts& texts, std::string* failure) {
  run.TypeCredentials("ada@example.test", "lovelace-1815");
  if (!run.WaitFor([&run] { return run.SignedInAfter("USER_REQUEST_LOGIN"); })) {
    *failure = "not signed in: " + run.Step("signed-in");
    return std::nullopt;
  }
  if (!run.WaitForWindow("Remote Agent")) {
    *failure = "no agent window: " + run.Step("agent-window");
    return std::nullopt;
  }
  // The set-up window opens over the timeline's: the picture once the page
  // shows and the screen holds still.
  if (!TimelineShown(run)) {
    *failure = "no timeline page under the agent window: " + run.Step("agent-window");
    return std::nullopt;
  }
  run.Step("agent-window");
  if (!texts.Click("Done", "Remote Agent")) {
    *failure = "no Done in the agent window: " + run.Step("agent-window") + "\n" + texts.Last();
    return std::nullopt;
  }
  if (!run.WaitFor([&] { return !run.desktop().WindowTitled("Remote Agent"); })) {
    *failure = "the agent window stayed after Done: " + run.Step("agent-done");
    return std::nullopt;
  }
  const std::optional<QRect> web = TimelineShown(run);
  if (!web) {
    *failure = "the timeline page did not show: " + run.Step("timeline");
    return std::nullopt;
  }
  return web;
}

// The timeline as a signed-in user first sees it: the web window's frame,
// the step's picture of it and the page's links in it (PageLink order).
struct Timeline {
  QRect window;
  std::string picture;
  std::vector<QRect> links;
};

// Starts the run, signs in and takes the timeline's picture; nothing, with
// what failed in failure, when a step did not come.
inline std::optional<Timeline> OpenTimeline(QuorvelRun& run, AccessibleTexts& texts, std::string* failure) {
  if (!run.Start()) {
    *failure = "no login window: " + run.Step("login-window");
    return std::nullopt;
  }
  const std::optional<QRect> web = SignInToTimeline(run, texts, failure);
  if (!web) return std::nullopt;
  Timeline timeline{*web, run.Step("timeline"), {}};
  timeline.links = LinkSpots(QImage(QString::fromStdString(timeline.picture)), *web);
  if (timeline.links.size() != kPageLinks) {
    *failure = std::to_string(timeline.links.size()) + " links on the page: " + timeline.picture;
    return std::nullopt;
  }
  return timeline;
}

// A recording xdg-open first on the PATH the application starts with: each
// call appends its arguments as one line to a file. Restores PATH at its end.
class RecordingOpener {
 public:
  RecordingOpener()
      : folder_(std::filesystem::temp_directory_path() / ("qv-opener-" + std::to_string(getpid()))) {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const std::filesystem::path script = folder_ / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << calls().string() << "'\n";
    chmod(script.c_str(), 0700);
    const char* path = std::getenv("PATH");
    environment_.Set("PATH", folder_.string() + ":" + (path ? path : ""));
  }
  ~RecordingOpener() { std::filesystem::remove_all(folder_); }
  RecordingOpener(const RecordingOpener&) = delete;
  RecordingOpener& operator=(const RecordingOpener&) = delete;

  // The calls so far, one line each.
  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    std::ifstream file(calls());
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path calls() const { return folder_ / "calls"; }

  std::filesystem::path folder_;
  ScopedEnvironment environment_;
};

}  // namespace qvtest
