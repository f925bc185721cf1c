// test-label: acceptance
// test-timeout: 300
// A screen clip by its hot key: the combination the user stored, pressed
// while the timeline shows, covers the screen; a region dragged there and
// clipped (a double click inside it) goes to the upload window; Continue, a
// binder picked in the picker, Save: the server keeps one PNG of the region's
// size from that binder's upload.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "testing/OutsideTool.h"
#include "testing/acceptance/InstalledBuild.h"
#include "testing/acceptance/PopupTimeline.h"
#include "testing/acceptance/QuorvelRun.h"
#include "testing/acceptance/WebWindowSteps.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kControl = 0xffe3;  // XK_Control_L
constexpr uint32_t kShift = 0xffe1;    // XK_Shift_L

// The uploads that reached the server: for each, the request it carried
// (as the server recorded it, in JSON) and the bytes kept of each file part
// by the part's name.
struct Upload {
  std::string request;
  std::map<std::string, std::string> files;
};

std::vector<Upload> Uploads(qvtest::QuorvelRun& run) {
  std::string body;
  run.server().Control("GET", "/uploads", {}, &body);
  Json::Value uploads;
  Json::Reader().parse(body, uploads);
  run.server().Control("GET", "/requests", {}, &body);
  Json::Value requests;
  Json::Reader().parse(body, requests);
  std::vector<Upload> found;
  for (const Json::Value& upload : uploads["uploads"]) {
    Upload one;
    for (const Json::Value& request : requests["requests"]) {
      if (request["sequence"] == upload["sequence"]) one.request = request["json"].toStyledString();
    }
    for (const Json::Value& part : upload["parts"]) {
      run.server().Control("GET", "/uploads/kept?key=" + part["md5"].asString(), {},
                           &one.files[part["name"].asString()]);
    }
    found.push_back(std::move(one));
  }
  return found;
}

// A program that starts the installed application with the clip combination
// stored in its settings, as an earlier session's preferences left it.
class StartWithClipKey {
 public:
  explicit StartWithClipKey(const std::string& combination)
      : path_(fs::temp_directory_path() / ("qv-clip-start-" + std::to_string(getpid()))) {
    std::ofstream(path_) << "#!/bin/sh\nmkdir -p \"$XDG_CONFIG_HOME/Quorvel\"\n"
                         << "printf '[General]\\nclipScreen=" << combination
                         << "\\n' > \"$XDG_CONFIG_HOME/Quorvel/Quorvel.conf\"\n"
                         << "exec " << qvtest::ShellQuote(qvtest::InstalledBuild::Get().Program()) << " \"$@\"\n";
    fs::permissions(path_, fs::perms::owner_all);
  }
  ~StartWithClipKey() { fs::remove(path_); }
  StartWithClipKey(const StartWithClipKey&) = delete;
  StartWithClipKey& operator=(const StartWithClipKey&) = delete;

  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

TEST(ScreenClip, AHotKeyClipOfARegionReachesABinderAsAPictureOfItsSize) {
  const StartWithClipKey starter("Ctrl+Shift+X");
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  // Binders Ada may add to, so that the picker offers them.
  const bool started = run.Start(QV_SOURCE_DIR "/testing/server/fixtures/binders.textproto", starter.path());
  ASSERT_TRUE(started) << run.Step("login-window");
  std::string failure;
  const std::optional<QRect> web = qvtest::SignInToTimeline(run, texts, &failure);
  ASSERT_TRUE(web) << failure << "\n" << run.Log();
  const QImage desktop(QString::fromStdString(run.Step("timeline")));

  // The clip covers the whole screen.
  qvtest::PressChord(run, {kControl, kShift, 'x'});
  ASSERT_TRUE(qvtest::WaitForScreenCovered(run)) << "no clip after the hot key: " << run.Step("hot-key") << "\n"
                                                 << run.Log();
  // The screen dimmed under the clip.
  const bool dimmed = qvtest::WaitDrawn(run, desktop.rect(), &desktop);
  ASSERT_TRUE(dimmed) << "the clip was not drawn: " << run.Step("clip-started");
  const QImage dimmedScreen(QString::fromStdString(run.Step("clip-started")));

  // A region of 320 x 240 from (200, 150), dragged in steps as a hand does.
  // The selection drawn: the region no longer shows the dimmed screen.
  const QRect region(200, 150, 320, 240);
  ASSERT_TRUE(qvtest::DragRegion(run, region, dimmedScreen)) << "no selection drawn: " << run.Step("dragged");
  run.Step("dragged");
  run.desktop().MovePointer(static_cast<int16_t>(region.center().x()), static_cast<int16_t>(region.center().y()));
  run.desktop().Click();
  run.desktop().Click();
  std::vector<QRect> save;
  const bool clipped = run.WaitFor([&] { return !(save = qvtest::WindowsTitled(run, "Save to binder")).empty(); });
  ASSERT_TRUE(clipped) << "no upload window: " << run.Step("clipped") << "\n" << run.Log();
  run.Step("clipped");

  // Continue to the picker; its second row, "Travel plans"; Save.
  const QImage preview = qvtest::ScreenNow(run);
  ASSERT_TRUE(texts.Click("Continue", "Save to binder")) << run.Step("no-continue") << "\n" << texts.Last();
  const bool picker = run.WaitFor([&] {
    return qvtest::ChangedSpots(preview, qvtest::ScreenNow(run), save[0].adjusted(0, 0, 0, -60)).size() > 0 &&
           run.Log().find("offer binders from a list of 2") != std::string::npos;
  });
  ASSERT_TRUE(picker) << "no binder picker: " << run.Step("picker") << "\n" << run.Log();
  run.Step("picker");
  // Clicked where the bridge places the row once it shows: a click at a fixed
  // place could come before a busy machine laid the rows out.
  ASSERT_TRUE(texts.Click("Travel plans", "Save to binder")) << run.Step("no-row") << "\n" << texts.Last();
  const bool chosen = run.WaitFor([&] { return run.Log().find("row clicked: 1") != std::string::npos; });
  ASSERT_TRUE(chosen) << "the row was not chosen: " << run.Step("chosen") << "\n" << run.Log();
  run.Step("chosen");
  ASSERT_TRUE(texts.Click("Save", "Save to binder")) << run.Step("no-save") << "\n" << texts.Last();

  std::vector<Upload> uploads;
  const bool uploaded = run.WaitFor([&] { return !(uploads = Uploads(run)).empty(); });
  const std::string sent = run.Step("sent");
  ASSERT_TRUE(uploaded) << "nothing reached the server: " << sent << "\n" << run.Log();
  ASSERT_EQ(uploads.size(), 1u) << sent;
  // The new page's picture, and its background, each what the screen showed
  // inside the region: the picture keeps 5 pixels clear of the selection's
  // edge on every side.
  const QRect inside = region.adjusted(5, 5, -5, -5);
  const QImage shown = desktop.copy(inside).convertToFormat(QImage::Format_RGB32);
  for (const char* name : {"original", "background"}) {
    SCOPED_TRACE(name);
    const std::string& bytes = uploads[0].files[name];
    const QImage picture =
        QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()), "PNG");
    ASSERT_FALSE(picture.isNull()) << "no PNG: " << sent;
    EXPECT_EQ(picture.width(), inside.width()) << sent;
    EXPECT_EQ(picture.height(), inside.height()) << sent;
    EXPECT_TRUE(picture.convertToFormat(QImage::Format_RGB32) == shown) << "other pixels than the screen's: " << sent;
  }
  EXPECT_NE(uploads[0].request.find("B0000000000000000000002"), std::string::npos)
      << "not to the picked binder: " << uploads[0].request;
}

// The README's account clips a region from the popup's Capture Screen and
// writes a comment under its preview: the picture
// reaches the binder she picks, and the comment follows it there.
TEST(ScreenClip, AClipOfARegionWithACommentReachesTheBinderWithItsComment) {
  qvtest::PopupRun signedIn;
  signedIn.Open();
  if (HasFatalFailure()) return;
  qvtest::QuorvelRun& run = signedIn.run;
  qvtest::AccessibleTexts& texts = signedIn.texts;
  const QRect region(300, 200, 250, 180);
  qvtest::DragRegionFromPopup(signedIn, "Capture Screen", region);
  if (HasFatalFailure()) return;
  run.desktop().MovePointer(static_cast<int16_t>(region.center().x()), static_cast<int16_t>(region.center().y()));
  run.desktop().Click();
  run.desktop().Click();
  const auto save = run.WaitForWindow("Save to binder");
  ASSERT_TRUE(save) << "no upload window: " << run.Failure("clipped");

  const std::string comment = "Gear train, second sketch";
  // The comment field has the keyboard in the preview.
  run.desktop().Focus(save->window);
  run.desktop().TypeText(comment);
  ASSERT_TRUE(texts.WaitForFieldText(comment, "Save to binder")) << "the comment did not reach its field: " << run.Failure("commented") << texts.Last();
  run.Step("commented", {.ofTheScreen = true});
  qvtest::SaveToBinder(run, texts, "Engine notes");
  if (HasFatalFailure()) return;

  std::vector<Upload> uploads;
  const bool uploaded = run.WaitFor([&] { return !(uploads = Uploads(run)).empty(); });
  ASSERT_TRUE(uploaded) << "nothing reached the server: " << run.Failure("sent");
  EXPECT_NE(uploads[0].request.find("B0000000000000000000001"), std::string::npos)
      << "not to the picked binder: " << uploads[0].request;
  // The comment, in a request of the binder after the picture.
  const bool followed = run.WaitFor([&] {
    std::string body;
    run.server().Control("GET", "/requests", {}, &body);
    return body.find(comment) != std::string::npos;
  });
  const std::string picture = run.Step("sent");
  EXPECT_TRUE(followed) << "the comment did not reach the server: " << picture << "\n" << run.Log();
}

}  // namespace
