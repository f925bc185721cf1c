// The tray popup's timeline of the fixture's Ida (userboards.textproto) as a
// screen reader reads it, and the steps that bring it on screen: the login
// window, her credentials, the tray item activated as a tray host does.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testing/acceptance/AccessibleTexts.h"
#include "testing/acceptance/QuorvelRun.h"
#include "testing/acceptance/TrayHost.h"
#include "testing/acceptance/WebWindowSteps.h"

namespace qvtest {

using TimelineRows = std::vector<std::pair<std::string, std::string>>;  // binder name, unread count shown

inline const std::string kPopupFixture = QV_SOURCE_DIR "/testing/server/fixtures/userboards.textproto";

// Invitations first, then the latest activity first, a meeting by its
// creation; the badge shows the unread feeds (none on an invitation or a
// meeting).
inline const TimelineRows kIdaTimeline = {{"Alpha partners", ""},
                                          {"Vendor sync", ""},
                                          {"Alpha crew", "2"},
                                          {"Alpha launch", "3"},
                                          {"Budget review", "1"}};

// The rows as read: the timeline's table cells, each naming its binder and
// telling the unread count its badge shows.
inline TimelineRows ReadTimeline(const AccessibleTexts::Texts& texts) {
  TimelineRows rows;
  for (const auto& text : texts) {
    if (text.role == "table cell") rows.push_back({text.name, text.description});
  }
  return rows;
}

inline std::string PrintTimeline(const TimelineRows& rows) {
  std::string out;
  for (const auto& [name, unread] : rows) out += name + " (" + unread + ") ";
  return out;
}

// Within the core's back-off between attempts to reach the server (up to
// half a minute).
inline constexpr std::chrono::seconds kReconnect{75};

// The user state the application reported last ("state = N" in its log: 1
// offline, 2 online); -1 before any.
inline int LastUserState(const std::string& log) {
  const size_t at = log.rfind("state = ");
  return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 8);
}

// Activates the item and waits for Ida's timeline in the popup; the step's
// picture is saved either way. A click while the item refreshes opens
// nothing: it is clicked again, as a user does, while no popup shows, each
// time after a longer wait (a loaded machine shows the popup late, and a
// click on a shown popup closes it).
inline void OpenPopup(QuorvelRun& run, AccessibleTexts& texts, TrayHost& tray, const std::string& step) {
  std::chrono::steady_clock::time_point clicked;
  int clicks = 0;
  bool answered = true;
  const bool listed = texts.WaitFor(
      [&](const auto& shown) {
        const TimelineRows rows = ReadTimeline(shown);
        // A popup that shows but is not read yet is left open: a click
        // would close it, and the next open would start the reading again.
        const auto titled = run.desktop().WindowsTitled("Quorvel");
        const bool popupShows = std::any_of(titled.begin(), titled.end(), QuorvelRun::IsPopup);
        if (rows.empty() && !popupShows &&
            std::chrono::steady_clock::now() - clicked > clicks * std::chrono::seconds(4)) {
          answered = answered && tray.Activate();
          clicked = std::chrono::steady_clock::now();
          ++clicks;
        }
        return rows == kIdaTimeline;
      },
      std::chrono::seconds(90));
  const std::string picture = run.Step(step);
  ASSERT_TRUE(answered) << "the item did not answer: " << picture;
  ASSERT_TRUE(listed) << picture << "\nclicks: " << clicks
                      << "\nread: " << PrintTimeline(ReadTimeline(texts.Showing())) << "\n"
                      << texts.Last();
}

// Ida signs in through the login window; her tray item registers with the
// host and opens the popup with her timeline.
inline void SignInAndOpenPopup(QuorvelRun& run, AccessibleTexts& texts, TrayHost& tray) {
  ASSERT_TRUE(tray.started()) << "no StatusNotifier watcher on the session bus";
  const bool started = run.Start(kPopupFixture);
  ASSERT_TRUE(started) << run.Step("login-window") << "\n" << run.Log();
  // The reader comes up before any popup shows: it learns of popups as they do.
  const bool read = texts.WaitForName("Log In", "Log In");
  ASSERT_TRUE(read) << "the login window was not read: " << run.Step("login-window") << "\n" << texts.Last();
  run.TypeCredentials("ida@example.test", "lamarr-1914");
  const bool online = run.WaitFor([&run] { return run.SignedInAfter("USER_REQUEST_LOGIN"); });
  const bool registered = online && !tray.WaitForItem().empty();
  const std::string picture = run.Step("signed-in");
  ASSERT_TRUE(online) << picture << "\n" << run.Log();
  ASSERT_TRUE(registered) << "no tray item registered: " << picture << "\n" << run.Log();
  OpenPopup(run, texts, tray, "popup");
}

// The README's account signs in through the login window of a run (its
// test server started with those further arguments), closes the first sign-in's
// windows (the agent window, the timeline) as the user closes them, and
// opens the popup from the tray item, clicked again while none shows; popup
// gets its window.
inline void SignInAndOpenPopupAlone(QuorvelRun& run, AccessibleTexts& texts, TrayHost& tray,
                                    std::optional<QuorvelRun::Window>* popup,
                                    const std::vector<std::string>& serverArguments = {}) {
  ASSERT_TRUE(tray.started()) << "no StatusNotifier watcher on the session bus";
  ASSERT_TRUE(run.Start({}, {}, serverArguments)) << run.Failure("login-window");
  ASSERT_TRUE(texts.WaitForName("Log In", "Log In")) << run.Failure("login-window") << texts.Last();
  ASSERT_TRUE(run.SignIn()) << "not online: " << run.Failure("typed");
  ASSERT_FALSE(tray.WaitForItem().empty()) << "no tray item: " << run.Failure("signed-in");
  ASSERT_EQ(run.CloseFirstSignInWindows(), "");
  // A window manager keeps windows of its own mapped.
  ASSERT_TRUE(run.WaitFor([&] {
    const auto windows = run.desktop().ViewableWindows();
    return std::none_of(windows.begin(), windows.end(), [](const QuorvelRun::Window& window) {
      return window.title == "Quorvel" || window.title == "Remote Agent";
    });
  })) << "the first sign-in's windows stayed: " << run.Failure("closed");
  const bool opened = run.WaitFor(
      [&] {
        if (!run.desktop().WindowTitled("Quorvel")) tray.Activate();
        *popup = run.WaitForWindow("Quorvel", QuorvelRun::IsPopup, std::chrono::seconds(4));
        return popup->has_value();
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(opened) << "no popup: " << run.Failure("popup");
  run.Step("popup");
}

// A run of the README's account with a tray host: Open signs in and opens
// the popup as SignInAndOpenPopupAlone does.
struct PopupRun {
  QuorvelRun run;
  AccessibleTexts texts{run};
  TrayHost tray{run};
  std::optional<QuorvelRun::Window> popup;

  void Open(const std::vector<std::string>& serverArguments = {}) {
    SignInAndOpenPopupAlone(run, texts, tray, &popup, serverArguments);
  }
  // Clicks the popup's control of that name where the bridge places it.
  bool ClickInPopup(const std::string& name) {
    return popup && texts.Click(name, {}, QRect(popup->frame.x, popup->frame.y, popup->frame.width, popup->frame.height));
  }
};

// Where the popup shows, once it shows painted; none when it did not in time.
inline std::optional<QRect> PopupFrame(QuorvelRun& run) {
  const auto popup = run.WaitForWindow("Quorvel", QuorvelRun::IsPopup);
  if (!popup) return std::nullopt;
  return QRect(popup->frame.x, popup->frame.y, popup->frame.width, popup->frame.height);
}

// The popup's button of that name (Capture Screen, Record Screen Clip)
// covers the screen with its overlay, on which the region is dragged; the
// step's picture shows the region drawn.
// With overlay, the screen once the overlay covers it and has drawn the part
// of the screen the popup covered (it differs there from underPopup, the
// screen before the popup showed, and holds still) is kept there.
inline void DragRegionFromPopup(PopupRun& signedIn, const std::string& button, const QRect& region,
                                QImage* overlay = nullptr, const QImage& underPopup = {}) {
  QuorvelRun& run = signedIn.run;
  const std::optional<QRect> popup = PopupFrame(run);
  ASSERT_TRUE(signedIn.ClickInPopup(button)) << run.Failure("popup") << signedIn.texts.Last();
  ASSERT_TRUE(WaitForScreenCovered(run)) << "no overlay after " << button << ": " << run.Failure("overlay");
  if (overlay) {
    ASSERT_TRUE(popup && WaitDrawn(run, *popup, &underPopup)) << "no overlay drawn: " << run.Failure("overlay");
    *overlay = QImage(QString::fromStdString(run.Step("overlay", {.ofTheScreen = true})));
  }
  // The overlay dims the screen: black, as nothing else shows.
  ASSERT_TRUE(DragRegion(run, region, ScreenNow(run))) << "no region drawn: " << run.Failure("dragged");
  run.Step("dragged", {.ofTheScreen = true});
}

// In the upload window of a clip or a recording ("Save to binder"):
// Continue, the binder's row in the picker, Save.
inline void SaveToBinder(QuorvelRun& run, AccessibleTexts& texts, const std::string& binder) {
  ASSERT_TRUE(texts.Click("Continue", "Save to binder")) << run.Failure("no-continue") << texts.Last();
  ASSERT_TRUE(texts.Click(binder, "Save to binder")) << run.Failure("no-picker") << texts.Last();
  ASSERT_TRUE(run.WaitFor([&] { return run.Log().find("row clicked: ") != std::string::npos; }))
      << "the row was not chosen: " << run.Failure("chosen");
  run.Step("chosen", {.ofTheScreen = true});
  ASSERT_TRUE(texts.Click("Save", "Save to binder")) << run.Failure("no-save") << texts.Last();
}

// Opens the popup's options menu and clicks its item where the bridge places
// it; for a submenu, the item at that place in it (from 1), chosen with the
// keyboard as the menu has it (the bridge does not read submenus). The
// options button is the header's last control: on the row of the popup's
// name (its first button), the dark pixels nearest the popup's right edge are
// its menu arrow, beside the gear.
inline void ChooseInOptionsMenu(QuorvelRun& run, AccessibleTexts& texts, const QuorvelRun::Window& popup,
                                const std::string& item, int inSubmenu = 0) {
  constexpr uint32_t kDown = 0xff54;    // XK_Down
  constexpr uint32_t kReturn = 0xff0d;  // XK_Return
  const QRect frame(popup.frame.x, popup.frame.y, popup.frame.width, popup.frame.height);
  QRect header;
  texts.WaitFor([&](const AccessibleTexts::Texts& shown) {
    for (const auto& text : shown) {
      if (text.role == "push button" && text.name == "Quorvel" && frame.contains(text.frame)) header = text.frame;
    }
    return !header.isEmpty();
  });
  ASSERT_FALSE(header.isEmpty()) << "no popup header: " << run.Failure("options-menu") << texts.Last();
  const QImage row = run.desktop().Picture(
      {static_cast<int16_t>(frame.x()), static_cast<int16_t>(header.center().y()), static_cast<uint16_t>(frame.width()), 1});
  int arrow = -1;
  for (int x = row.width() - 1; x >= 0 && arrow < 0; --x) {
    if (qGray(row.pixel(x, 0)) < 96) arrow = x;
  }
  ASSERT_GE(arrow, 0) << "no options button: " << run.Failure("options-menu");
  run.desktop().ClickAt(frame.x() + arrow - 6, header.center().y());
  QRect place;
  QRect menu;
  texts.WaitFor([&](const AccessibleTexts::Texts& shown) {
    for (const auto& text : shown) {
      if (text.role != "menu item" || text.frame.isEmpty()) continue;
      menu |= text.frame;
      if (text.name == item) place = text.frame;
    }
    return !place.isEmpty();
  });
  ASSERT_FALSE(place.isEmpty()) << "no " << item << " in the options menu: " << run.Failure("options-menu") << "\n"
                                << texts.Last();
  // Taken before the click: the submenu may show before a later picture.
  const QImage before = inSubmenu == 0 ? QImage() : run.desktop().Picture();
  run.desktop().ClickAt(place.center().x(), place.center().y());
  if (inSubmenu == 0) return;
  // The submenu shows beside the options menu; inside it the click only
  // highlights the item. The bridge does not list a submenu's items.
  const QRect options = menu.adjusted(-8, -8, 8, 8);
  const auto changedBeside = [&](const QImage& now) {
    for (int y = 0; y < now.height(); ++y) {
      for (int x = 0; x < now.width(); ++x) {
        if (!options.contains(x, y) && now.pixel(x, y) != before.pixel(x, y)) return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(run.WaitFor([&] { return changedBeside(run.desktop().Picture()); }))
      << "no submenu: " << run.Failure("submenu");
  const QImage unmarked = run.desktop().Picture();
  for (int down = 0; down < inSubmenu; ++down) run.desktop().PressKey(kDown);
  // The picture shows the item the keys marked.
  ASSERT_TRUE(run.WaitFor([&] { return run.desktop().Picture() != unmarked; }))
      << "nothing marked in the submenu: " << run.Failure("submenu");
  run.Step("submenu");
  run.desktop().PressKey(kReturn);
}

// The popup's search field as the bridge reads it: the edit field named
// "Search" in the popup's frame.
inline std::optional<AccessibleTexts::Text> SearchField(AccessibleTexts& texts, const QRect& popup) {
  std::optional<AccessibleTexts::Text> field;
  texts.WaitFor([&](const AccessibleTexts::Texts& shown) {
    for (const auto& text : shown) {
      if (text.role == "text" && text.name == "Search" && popup.contains(text.frame)) field = text;
    }
    return field.has_value();
  });
  return field;
}

// Clicks the popup's search field and types the text; true once the search
// for it was answered (the nth answer of the run).
inline bool Search(QuorvelRun& run, AccessibleTexts& texts, const QRect& popup, const std::string& text,
                   int nth) {
  const auto field = SearchField(texts, popup);
  const auto window = run.WaitForWindow("Quorvel", QuorvelRun::IsPopup);
  if (!field || !window) return false;
  // No window manager runs here to give the popup the keyboard.
  run.desktop().Focus(window->window);
  run.desktop().ClickAt(field->frame.center().x(), field->frame.center().y());
  // The field takes the keyboard once the search page came in.
  if (!run.WaitFor(
          [&run] { return run.Log().find("search field became first responder") != std::string::npos; }))
    return false;
  run.desktop().TypeText(text);
  return run.WaitFor([&] {
    const std::string log = run.Log();
    size_t at = 0;
    for (int seen = 0; (at = log.find("binder search answered", at)) != std::string::npos; ++at) {
      if (++seen == nth) return true;
    }
    return false;
  });
}

// A frame as "WIDTHxHEIGHT+X+Y", for checks that compare frames.
inline std::string Geometry(const QRect& frame) {
  return std::to_string(frame.width()) + "x" + std::to_string(frame.height()) + "+" +
         std::to_string(frame.x()) + "+" + std::to_string(frame.y());
}

// The screen's picture of the area once it has stayed the same for half a
// second (what was drawn there last has reached the screen); the last one
// taken when the time ran out.
inline QImage SettledPicture(QuorvelRun& run, const QRect& area,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const xcb_rectangle_t rectangle = {static_cast<int16_t>(area.x()), static_cast<int16_t>(area.y()),
                                     static_cast<uint16_t>(area.width()),
                                     static_cast<uint16_t>(area.height())};
  QImage last = run.desktop().Picture(rectangle);
  QuorvelRun::WaitFor(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        QImage now = run.desktop().Picture(rectangle);
        const bool same = now == last;
        last = std::move(now);
        return same;
      },
      timeout);
  return last;
}

// A click on the item while the popup is open closes it; the step's picture
// is saved once it is gone and the windows below have drawn its place again
// (until then the screen still shows what the popup last drew there).
inline void ClosePopup(QuorvelRun& run, TrayHost& tray, const std::string& step) {
  const std::optional<QRect> frame = PopupFrame(run);
  const QImage shown = frame ? SettledPicture(run, *frame) : QImage();
  ASSERT_TRUE(tray.Activate()) << "the item did not answer: " << run.Failure(step);
  const bool closed = run.WaitFor([&run] {
    const auto windows = run.desktop().WindowsTitled("Quorvel");
    return std::none_of(windows.begin(), windows.end(), QuorvelRun::IsPopup);
  });
  if (closed && frame)
    QuorvelRun::WaitFor([&] { return SettledPicture(run, *frame) != shown; }, std::chrono::seconds(10));
  const std::string picture = run.Step(step);
  ASSERT_TRUE(closed) << "the popup stayed: " << picture;
}

}  // namespace qvtest
