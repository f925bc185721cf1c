// The application as a user runs it: the protocol test server on this
// machine, a private X server, a private session bus with a Secret Service on
// it, and the installed quorvel (the build installed once per test process)
// started against the server in a home of its own (XDG folders, runtime and
// temporary folder), with nothing of the tests inside it (no fake
// reachability, no stand-in). Input goes through the X test extension; what
// the user sees is read from the X server and from the application's log.
// One run per test.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/SecretServiceSession.h"
#include "testing/XvfbDesktop.h"
#include "testing/server/QvTestServer.h"

namespace qvtest {

// What a step's picture is checked for, besides more than one colour on
// the screen and every titled window on it drawn (not one colour, not
// mostly black: a window mapped and not yet painted shows the black screen
// below it).
struct StepShows {
  // The window the step shows (the top-most of that title that fits),
  // mapped; empty when the step names none.
  std::string window = {};
  std::function<bool(const XvfbDesktop::ShownWindow&)> fits = {};
  // What else the step shows and how to tell (a field's text read back).
  std::string what = {};
  std::function<bool()> holds = {};
  // A window of the step shows the screen (an overlay over it, a clip of
  // it): black where the screen is, which is no sign of a window undrawn.
  bool ofTheScreen = false;
};

class QuorvelRun {
 public:
  QuorvelRun() = default;
  // Ends the application (SIGTERM, as the desktop does at its session's end).
  ~QuorvelRun() {
    EndAdopted();
    app_.Stop();
  }
  QuorvelRun(const QuorvelRun&) = delete;
  QuorvelRun& operator=(const QuorvelRun&) = delete;

  // Starts the X server, the test server on fixture (with its further
  // arguments) and the application (program, or the installed one when
  // empty); true once its login window shows.
  bool Start(const std::string& fixture = {}, const std::string& program = {},
             const std::vector<std::string>& serverArguments = {});
  // Start's first half: true once the X server, the test server and the
  // application started, before anything shows.
  bool Launch(const std::string& fixture = {}, const std::string& program = {},
              const std::vector<std::string>& serverArguments = {});
  // Before Start: the program is started as "<loader> <program>" (the
  // dynamic loader), and what it writes to standard error is read with its
  // output.
  void StartThrough(const std::string& loader) { loader_ = loader; }
  // The rest of the first line of the application's output (with
  // StartThrough: also its standard error) that starts with prefix; empty
  // when it ended or the time ran out first.
  std::string WaitForOutput(const std::string& prefix,
                            std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Before Start: a window manager (openbox) runs on the X server, as on a
  // user's desktop; the windows found are the application's, in their frames.
  void UseWindowManager() { windowManager_ = true; }

  // How long after the program started its first login window showed
  // painted (timed to 10 ms); none before it showed.
  std::optional<std::chrono::milliseconds> FirstWindowAfterStart() const { return firstWindow_; }

  XvfbDesktop& desktop() { return desktop_; }
  QvTestServer& server() { return server_; }
  int Pid() const { return adopted_ > 0 ? adopted_ : app_.Pid(); }
  // The private home (its XDG folders below it) and the program run.
  const std::string& Home() const { return home_; }
  const std::string& Program() const { return program_; }

  // Ends the application as the desktop does at its session's end (SIGTERM)
  // and returns its exit status as waitpid reports it, once it ended by
  // itself (it saves its cache first) or the time ran out.
  int Quit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Starts the program that was quit again, as the user starts it: in the
  // same home, on the same X server and bus, against the same test server
  // (which kept its state); true once it started. Pid() and Log() then tell
  // of the new start.
  bool Restart();
  // Starts the program a second time, as the desktop does while it runs
  // (the application's list, a new `quorvel`; with a link, as the desktop
  // opens one), and returns its exit status once it ended: the running one
  // takes over.
  int StartAgain(const std::string& link = {});
  // The application that another program started (xdg-open, a start among
  // several) is the run's from now on: Pid() and Log() tell of it, and it is
  // ended (SIGTERM) with the run.
  void Adopt(int pid);
  // The process ids of the application's logs in the run's home.
  std::vector<int> LoggedPids() const;

  using Window = XvfbDesktop::ShownWindow;
  // The top-most window of that title that fits (any, without a test) once
  // it shows and is painted (more than one colour in its frame); none when
  // the time ran out.
  std::optional<Window> WaitForWindow(const std::string& title,
                                      const std::function<bool(const Window&)>& fits = {},
                                      std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The tray's popup, or the popup window without a tray: the application's
  // name as its title (as the web windows and the dialogs), 360 wide.
  static bool IsPopup(const Window& window) { return window.title == "Quorvel" && window.frame.width == 360; }
  // The window has painted: more than one colour in its frame (a window just
  // mapped shows the black screen below until it paints).
  bool Painted(const Window& window);
  // The window's frame on screen holds a pixel of that colour (0xRRGGBB).
  bool Shows(const Window& window, uint32_t rgb) { return Shows(window.frame, rgb); }
  // The same for a part of the screen (a control's frame).
  bool Shows(const xcb_rectangle_t& area, uint32_t rgb);

  // Types the e-mail into the focused field, Tab, the password, Return.
  void TypeCredentials(const std::string& email, const std::string& password);
  // The fixture's account signed in through the login window: its
  // credentials typed, then true once a request of the signed-in user
  // followed the login at the server.
  bool SignIn(const std::string& email = "ada@example.test", const std::string& password = "lovelace-1815");
  // Closes the windows a first sign-in opens (the agent's set-up window and
  // the timeline's web window) as the user closes them; an empty text once
  // both closed, else what was missing.
  std::string CloseFirstSignInWindows();
  // How many requests of the type reached the server.
  int Arrived(const std::string& type) const;
  // A request of a signed-in user reached the server after the first of the
  // type (the login); with no type, any such request.
  bool SignedInAfter(const std::string& type) const;
  // Saves the screen as the step's picture, numbered in the order of the
  // test's steps under the build folder, and returns its path (for the
  // message of a check that fails at that step). The picture shows the step:
  // taken once the screen shows what is asked, its windows drawn, and it
  // differs from the step before's picture (the step changed the screen); a
  // screen that does not within the time fails the step with a message that
  // names the picture.
  std::string Step(const std::string& name, const StepShows& shows = {});
  // The picture of a step that by design shows the same screen as the step
  // before (a check that something did not change): checked as Step's but
  // for the difference.
  std::string StepOfSameScreen(const std::string& name, const StepShows& shows = {});
  // The picture of a step whose point is that no window shows: the screen
  // of one colour, waited for.
  std::string StepOfNothingShown(const std::string& name);
  // The application's log so far (also once it ended), and where it is.
  std::string Log() const;
  std::string LogPath() const;
  // What a check that fails at this step names: the step's picture (saved
  // now), the log's path and the log.
  std::string Failure(const std::string& step);
  // Grabs pictures until lacks() finds nothing missing in one (true) or the
  // time runs out (false); *picture is the grab checked last, so that what a
  // step keeps is what it checked, and *lacking what lacks() found in it. The
  // windows that follow a sign-in take a busy machine well over ten seconds
  // to paint.
  static bool ShowingPicture(const std::function<QImage()>& grab,
                             const std::function<std::string(const QImage&)>& lacks, QImage* picture,
                             std::string* lacking,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // What a picture of the screen lacks to show a step, in words (empty when
  // nothing): more than one colour; each of the windows drawn in its frame
  // (not one colour, at most half of it black unless they show the screen);
  // unless before is null, a difference from it (in more than a thousandth
  // of the screen: more than a blinking caret), and in more than a hundredth
  // of the frame of the named window when there is one (not the screen it
  // was mapped over, kept until it draws).
  static std::string PictureLacks(const QImage& picture, const std::vector<Window>& windows,
                                  const QImage& before, const Window* named = nullptr,
                                  bool ofTheScreen = false);
  // done() held within the time.
  static bool WaitFor(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  XvfbDesktop desktop_;
  SecretServiceSession secrets_;
  QvTestServer server_;
  QvPeerProcess app_;
  std::string home_;
  std::string program_;
  // Saves the picture of the screen as the next step's; its path.
  std::string SaveStep(const std::string& name, const QImage& picture);
  // The picture of the test's step before; null before its first.
  static QImage LastStep();
  // Takes the step's picture once it shows what is asked (the same as the
  // step before allowed or not), saves it and fails the step with what it
  // lacks when the time ran out.
  std::string CheckedStep(const std::string& name, const StepShows& shows, bool changed);
  // What the picture lacks of what the step shows; empty when nothing.
  std::string Lacks(const QImage& picture, const StepShows& shows, bool changed);
  // Ends the adopted application, once it ended by itself or the time ran out.
  void EndAdopted();
  bool windowManager_ = false;
  std::string loader_;
  // The command that starts the program.
  std::vector<std::string> Command() const;
  int adopted_ = -1;

  // The application's process id, kept after it ended: its log's name.
  int logPid_ = -1;
  std::optional<std::chrono::milliseconds> firstWindow_;
  std::chrono::steady_clock::time_point launched_;
  // What Start set for the application, undone once the run ended: the
  // next run of this test process starts from the same environment.
  ScopedEnvironment environment_;
};

}  // namespace qvtest
