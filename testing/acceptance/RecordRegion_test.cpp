// test-label: acceptance
// test-timeout: 300
// The README's account records a region of the screen from the popup's
// Record Screen Clip, on a desktop with a window manager and a microphone on
// its sound server, the popup opened over the timeline's window: the overlay
// shows the window where the popup was, not the popup; the
// region dragged (600 pixels wide, a width whose rows the scaler writes past
// their end), Start Record, the countdown, a few seconds recorded, Stop; the
// upload window previews the movie; Continue, a binder picked, Save. The
// movie reaches the server with every byte it has on disk, and its thumbnail
// as a picture of the movie's first frame.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <regex>
#include <vector>

#include "testing/PulseAudioServer.h"
#include "testing/QvTracerTesting.h"
#include "testing/acceptance/PopupTimeline.h"
#include "testing/acceptance/WebWindowSteps.h"

namespace {

namespace fs = std::filesystem;

// The bytes the server kept of each part of every upload, and each part's
// name.
std::vector<std::pair<std::string, std::string>> KeptParts(qvtest::QuorvelRun& run) {
  std::string body;
  run.server().Control("GET", "/uploads", {}, &body);
  Json::Value uploads;
  Json::Reader().parse(body, uploads);
  std::vector<std::pair<std::string, std::string>> kept;
  for (const Json::Value& upload : uploads["uploads"]) {
    for (const Json::Value& part : upload["parts"]) {
      std::string bytes;
      run.server().Control("GET", "/uploads/kept?key=" + part["md5"].asString(), {}, &bytes);
      kept.emplace_back(part["name"].asString(), std::move(bytes));
    }
    if (upload["parts"].empty()) {
      std::string bytes;
      run.server().Control("GET", "/uploads/kept?key=" + upload["path"].asString(), {}, &bytes);
      kept.emplace_back(upload["path"].asString(), std::move(bytes));
    }
  }
  return kept;
}

// The movies the recorder left under the home.
std::vector<fs::path> Movies(const std::string& home) {
  std::vector<fs::path> movies;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.is_regular_file() && entry.path().extension() == ".mov") movies.push_back(entry.path());
  }
  return movies;
}

// The names of the crash files the application left (its state folder).
std::string CrashFiles(const std::string& home) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(home + "/state/Quorvel")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("native.crash.", 0) == 0) names += name + " ";
  }
  return names.empty() ? "none" : names;
}

// The share of the pixels of two pictures of the same area, where the
// screen's picture before differs from the popup's, that the overlay shows
// darkened as before rather than as the popup: 1 when the overlay shows
// what lay under the popup.
double ShareShownAsBefore(const QImage& overlay, const QImage& before, const QImage& popup) {
  // The overlay darkens what it shows by black at 0.4 until the pointer moves.
  const auto distance = [](QRgb shown, QRgb under) {
    return std::abs(qRed(shown) - qRed(under) * 0.6) + std::abs(qGreen(shown) - qGreen(under) * 0.6) +
           std::abs(qBlue(shown) - qBlue(under) * 0.6);
  };
  int differing = 0;
  int asBefore = 0;
  for (int y = 0; y < before.height(); ++y) {
    for (int x = 0; x < before.width(); ++x) {
      const QRgb under = before.pixel(x, y);
      const QRgb drawn = popup.pixel(x, y);
      if (std::abs(qGray(under) - qGray(drawn)) < 40) continue;
      ++differing;
      const QRgb shown = overlay.pixel(x, y);
      if (distance(shown, under) < distance(shown, drawn)) ++asBefore;
    }
  }
  return differing == 0 ? 0.0 : static_cast<double>(asBefore) / differing;
}

// Clicks the showing control that the bridge names so; false when none
// showed in time.
bool ClickControl(qvtest::QuorvelRun& run, qvtest::AccessibleTexts& texts, const std::string& name) {
  // Where the control stays in two readings running: the bar slides in to
  // its place, and a click at where it was on the way misses it.
  QRect place;
  texts.WaitFor([&](const qvtest::AccessibleTexts::Texts& shown) {
    const auto* found = qvtest::AccessibleTexts::Find(shown, name);
    const QRect before = place;
    place = found ? found->frame : QRect();
    return !place.isEmpty() && place == before;
  });
  if (place.isEmpty()) return false;
  run.desktop().ClickAt(place.center().x(), place.center().y());
  return true;
}

// The recording bar's elapsed time ("mm:ss" and "s") where the bridge places
// it, once it tells that many seconds or more; an empty frame when it did not
// in time.
QRect ElapsedLabel(qvtest::AccessibleTexts& texts, int seconds) {
  const std::regex elapsed(R"((\d\d):(\d\d)s)");
  QRect place;
  texts.WaitFor([&](const qvtest::AccessibleTexts::Texts& shown) {
    for (const auto& text : shown) {
      std::smatch time;
      if (text.role != "label" || !std::regex_match(text.name, time, elapsed)) continue;
      if (std::stoi(time[1]) * 60 + std::stoi(time[2]) >= seconds) place = text.frame;
    }
    return !place.isEmpty();
  });
  return place;
}

TEST(RecordRegion, ARecordedRegionIsPreviewedAndReachesABinderWithItsThumbnail) {
  qvtest::PulseAudioServer sound;
  ASSERT_TRUE(sound.Start("microphone", qvtest::PulseAudioServer::Default::kMonitorSource)) << "no sound server";
  qvtest::PopupRun signedIn;
  signedIn.run.UseWindowManager();
  signedIn.Open();
  if (HasFatalFailure()) return;
  qvtest::QuorvelRun& run = signedIn.run;
  qvtest::AccessibleTexts& texts = signedIn.texts;
  // The timeline's window from the popup, and the popup again over it.
  ASSERT_TRUE(signedIn.ClickInPopup("View History")) << run.Failure("popup") << texts.Last();
  QRect web;
  ASSERT_TRUE(run.WaitFor([&] {
    const auto windows = run.desktop().WindowsTitled("Quorvel");
    if (windows.size() != 1u || qvtest::QuorvelRun::IsPopup(windows.front())) return false;
    web = QRect(windows.front().frame.x, windows.front().frame.y, windows.front().frame.width,
                windows.front().frame.height);
    return true;
  })) << "no timeline in place of the popup: " << run.Failure("timeline");
  ASSERT_TRUE(qvtest::WaitDrawn(run, web)) << "the timeline was not drawn: " << run.Failure("timeline");
  const QImage desktop = qvtest::SettledPicture(run, QRect(QPoint(0, 0), qvtest::ScreenNow(run).size()));
  run.Step("timeline");
  signedIn.popup = std::nullopt;
  ASSERT_TRUE(run.WaitFor([&] {
    const auto windows = run.desktop().WindowsTitled("Quorvel");
    if (std::none_of(windows.begin(), windows.end(), qvtest::QuorvelRun::IsPopup)) signedIn.tray.Activate();
    signedIn.popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup, std::chrono::seconds(4));
    return signedIn.popup.has_value();
  })) << "no popup over the timeline: " << run.Failure("popup-again");
  const QRect popup(signedIn.popup->frame.x, signedIn.popup->frame.y, signedIn.popup->frame.width,
                    signedIn.popup->frame.height);
  ASSERT_TRUE(web.intersects(popup)) << "the popup is not over the timeline: " << run.Failure("popup-again");
  const QImage popupShown = qvtest::SettledPicture(run, popup);
  run.Step("popup-again");
  QImage overlay;
  qvtest::DragRegionFromPopup(signedIn, "Record Screen Clip", QRect(200, 150, 600, 330), &overlay, desktop);
  if (HasFatalFailure()) return;
  // Where the popup lay over the timeline, the overlay shows the timeline
  // darkened (where it lay over no window, the server painted the
  // background as it went).
  const QRect overTimeline = popup & web;
  EXPECT_GT(ShareShownAsBefore(overlay.copy(overTimeline), desktop.copy(overTimeline),
                               popupShown.copy(overTimeline.translated(-popup.topLeft()))),
            0.95)
      << "the overlay shows the closed popup: " << run.Failure("overlay");
  ASSERT_TRUE(ClickControl(run, texts, "Start Record")) << run.Failure("no-start") << texts.Last();
  // Recording after the 3-2-1: the bar tells the time; its Stop is named.
  const QRect elapsed = ElapsedLabel(texts, 2);
  ASSERT_FALSE(elapsed.isEmpty()) << "not recording: " << run.Failure("recording") << texts.Last();
  run.Step("recording", {.ofTheScreen = true});
  ASSERT_TRUE(ClickControl(run, texts, "Stop")) << "no Stop on the bar: " << run.Failure("no-stop") << texts.Last();

  const auto save = run.WaitForWindow("Save to binder");
  ASSERT_TRUE(save) << "no upload window after Stop: " << run.Failure("stopped");
  std::vector<fs::path> movies;
  ASSERT_TRUE(run.WaitFor([&] { return !(movies = Movies(run.Home())).empty(); })) << run.Failure("no-movie");
  // Before Play the preview tells the movie's length, not a zero (a busy
  // machine may stop the recording many seconds after the 2 s above).
  const std::regex length(R"(\d\d:\d\d)");
  QRect lengthLabel;
  ASSERT_TRUE(texts.WaitFor([&](const qvtest::AccessibleTexts::Texts& shown) {
    for (const auto& text : shown) {
      if (text.window == "Save to binder" && text.role == "label" && std::regex_match(text.name, length) &&
          text.name != "00:00")
        lengthLabel = text.frame;
    }
    return !lengthLabel.isEmpty();
  })) << "the preview tells no length: " << run.Failure("no-length") << texts.Last();
  // Its controls fade out once the movie is loaded and come back when the
  // pointer enters the player, as a user's would: the picture shows them.
  run.desktop().MovePointer(0, 0);
  run.desktop().MovePointer(static_cast<int16_t>(lengthLabel.center().x()),
                            static_cast<int16_t>(lengthLabel.top() - 30));
  ASSERT_TRUE(run.WaitFor([&] {
    const QImage screen = qvtest::ScreenNow(run);
    for (int x = lengthLabel.left(); x <= lengthLabel.right(); ++x) {
      if (qGray(screen.pixel(x, lengthLabel.center().y())) > 200) return true;
    }
    return false;
  })) << "the player's controls stay hidden: " << run.Failure("controls-hidden");
  run.Step("preview", {.ofTheScreen = true});
  qvtest::SaveToBinder(run, texts, "Engine notes");
  if (HasFatalFailure()) return;

  const std::string movie = qvtest::ReadFile(movies.front().string());
  ASSERT_GT(movie.size(), 1000u) << movies.front();
  std::vector<std::pair<std::string, std::string>> kept;
  const auto whole = [&] {
    return std::any_of(kept.begin(), kept.end(), [&](const auto& part) { return part.second == movie; });
  };
  const auto thumbnail = [&] {
    for (const auto& [name, bytes] : kept) {
      const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                              static_cast<int>(bytes.size()));
      if (!picture.isNull()) return picture;
    }
    return QImage();
  };
  const bool arrived = run.WaitFor([&] {
    kept = KeptParts(run);
    return whole() && !thumbnail().isNull();
  });
  std::string names;
  for (const auto& part : kept) names += part.first + " (" + std::to_string(part.second.size()) + " bytes) ";
  const std::string picture = run.Step("sent");
  ASSERT_TRUE(arrived) << "the movie and its thumbnail did not reach the server whole: " << names
                       << "\ncrash files: " << CrashFiles(run.Home()) << "\n" << picture << "\n" << run.Log();
  // The thumbnail fits its box with the movie's proportions.
  const QImage shown = thumbnail();
  EXPECT_LE(shown.width(), 320);
  EXPECT_LE(shown.height(), 280);
  EXPECT_NEAR(static_cast<double>(shown.width()) / shown.height(), 600.0 / 330.0, 0.05)
      << shown.width() << "x" << shown.height();
}

}  // namespace
