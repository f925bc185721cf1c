// test-label: acceptance
// test-timeout: 400
// Quit while the user is in a meeting, signed in as the fixture's Ida with a
// tray host: the meeting joined from a link a second start handed over,
// Ctrl+Q pressed in its window. The application asks once, "Do you want to
// end your Meet?", and Quit ends it: the meeting's window asks nothing more
// and loads no end of the meeting, the core saves its cache and the program
// ends with status 0. With an upload running (the server holds it) the
// upload's question comes first: Quit to both ends the program; Quit, then
// Cancel to the meeting's keeps everything running, and the upload reaches
// the server once the server lets it go.
#include <X11/keysym.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/ProcessState.h"
#include "testing/acceptance/PopupTimeline.h"
#include "testing/acceptance/PopupUpload.h"
#include "testing/acceptance/Questions.h"
#include "testing/acceptance/WebWindowSteps.h"

namespace {

constexpr char kLink[] = "quorvel://?action=meetlist&boardid=B1&sessionKey=K7";
constexpr char kMeetQuestion[] = "Do you want to end your Meet?";
constexpr char kUploadQuestion[] = "Upload or download file is in progress, Do you want to quit?";
// What the application logs when a meeting's window loads the end of the
// meeting (a route of the server's pages).
constexpr char kEndRoute[] = "api.endMeet/K7";

// A meeting link handed over by a second start and Join answered: the
// meeting's window once its page reported the meeting started.
void JoinMeeting(qvtest::QuorvelRun& run, qvtest::AccessibleTexts& texts,
                 std::optional<qvtest::QuorvelRun::Window>* meeting) {
  std::vector<xcb_window_t> before;
  for (const auto& window : run.desktop().ViewableWindows()) before.push_back(window.window);
  ASSERT_EQ(run.StartAgain(kLink), 0) << "the second start did not hand over";
  const auto question = qvtest::QuestionShowing(run, texts, "Meet ID: K7");
  ASSERT_TRUE(question) << "no question about the link: " << run.Failure("link-question") << texts.Last();
  run.Step("link-question");
  ASSERT_TRUE(qvtest::AnswerQuestion(run, texts, *question, "Join")) << run.Failure("join") << texts.Last();
  const bool started = run.WaitFor(
      [&] { return run.Log().find("meet status 1, sessionKey=K7") != std::string::npos; }, std::chrono::seconds(60));
  const auto isMeeting = [&](const qvtest::QuorvelRun::Window& window) {
    return std::find(before.begin(), before.end(), window.window) == before.end() &&
           !qvtest::QuorvelRun::IsPopup(window) && !qvtest::IsProgress(window);
  };
  *meeting = run.WaitForWindow("Quorvel", isMeeting);
  ASSERT_TRUE(started && *meeting) << "the meeting did not start: " << run.Failure("joined") << "\n" << run.Log();
  run.Step("joined", {"Quorvel", isMeeting});
}

// Ctrl+Q in the meeting's window: its first question, once it shows.
std::optional<qvtest::ShownQuestion> PressQuit(qvtest::QuorvelRun& run, qvtest::AccessibleTexts& texts,
                                               const qvtest::QuorvelRun::Window& meeting,
                                               const std::string& question) {
  run.desktop().Focus(meeting.window);
  qvtest::PressChord(run, {XK_Control_L, XK_q});
  return qvtest::QuestionShowing(run, texts, question);
}

// The application ended by itself within the time.
bool Ended(qvtest::QuorvelRun& run) {
  const int pid = run.Pid();
  return run.WaitFor([pid] { return qvtest::ProcessEnded(pid); });
}

// The program ended after the last question: no question of the meeting's
// window, no end route, the cache saved, status 0.
void ExpectEndedWithoutAnotherQuestion(qvtest::QuorvelRun& run, qvtest::AccessibleTexts& texts) {
  const bool ended = Ended(run);
  // A question the program still asks may stand where the last one stood.
  const std::string picture = ended ? run.StepOfNothingShown("ended") : run.StepOfSameScreen("still-running");
  ASSERT_TRUE(ended) << "the program did not end: " << picture << "\n" << qvtest::ShowingNow(texts) << run.Log();
  const std::string log = run.Log();
  EXPECT_EQ(log.find(kEndRoute), std::string::npos) << "the meeting's window loaded its end: " << log;
  EXPECT_NE(log.find("save changes to disk request"), std::string::npos) << log;
  EXPECT_EQ(run.Quit(), 0) << log;
}

TEST(QuitInMeeting, QuitEndsTheProgramAfterOneQuestion) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  qvtest::SignInAndOpenPopup(run, texts, tray);
  if (HasFatalFailure()) return;
  std::optional<qvtest::QuorvelRun::Window> meeting;
  JoinMeeting(run, texts, &meeting);
  if (HasFatalFailure()) return;

  const auto question = PressQuit(run, texts, *meeting, kMeetQuestion);
  ASSERT_TRUE(question) << "no question after Ctrl+Q: " << run.Failure("quit-question") << texts.Last();
  run.Step("quit-question");
  ASSERT_TRUE(qvtest::AnswerQuestion(run, texts, *question, "Quit")) << run.Failure("quit") << texts.Last();
  ExpectEndedWithoutAnotherQuestion(run, texts);
}

// Ida's upload from the popup, held by the server, and the meeting joined;
// Ctrl+Q, Quit to the upload's question: the meeting's question then.
void UploadJoinAndQuit(qvtest::QuorvelRun& run, qvtest::AccessibleTexts& texts, qvtest::TrayHost& tray,
                       std::optional<qvtest::ShownQuestion>* meetQuestion) {
  qvtest::SignInAndOpenPopup(run, texts, tray);
  if (::testing::Test::HasFatalFailure()) return;
  const std::string file = run.Home() + "/Documents/minutes.txt";
  std::filesystem::create_directories(run.Home() + "/Documents");
  std::ofstream(file) << "Minutes of the quarterly review.\n";
  const auto popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
  ASSERT_TRUE(popup) << run.Failure("popup");
  const QRect popupFrame(popup->frame.x, popup->frame.y, popup->frame.width, popup->frame.height);
  qvtest::ChooseUploadInPopup(run, texts, popupFrame, file);
  if (::testing::Test::HasFatalFailure()) return;
  qvtest::SaveWithTheUploadHeld(run, texts, "uploading");
  if (::testing::Test::HasFatalFailure()) return;

  std::optional<qvtest::QuorvelRun::Window> meeting;
  JoinMeeting(run, texts, &meeting);
  if (::testing::Test::HasFatalFailure()) return;
  const auto uploadQuestion = PressQuit(run, texts, *meeting, kUploadQuestion);
  ASSERT_TRUE(uploadQuestion) << "no upload question after Ctrl+Q: " << run.Failure("upload-question")
                              << texts.Last();
  run.Step("upload-question");
  ASSERT_TRUE(qvtest::AnswerQuestion(run, texts, *uploadQuestion, "Quit")) << run.Failure("upload-quit");
  *meetQuestion = qvtest::QuestionShowing(run, texts, kMeetQuestion);
  ASSERT_TRUE(*meetQuestion) << "no meeting question: " << run.Failure("meet-question") << texts.Last();
  run.Step("meet-question");
}

TEST(QuitInMeeting, QuitToTheUploadsAndTheMeetingsQuestionEndsTheProgram) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  std::optional<qvtest::ShownQuestion> question;
  UploadJoinAndQuit(run, texts, tray, &question);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(qvtest::AnswerQuestion(run, texts, *question, "Quit")) << run.Failure("quit") << texts.Last();
  ExpectEndedWithoutAnotherQuestion(run, texts);
}

// The last answer decides: Cancel keeps the program, the meeting and the
// upload, which reaches the server once the server lets it go.
TEST(QuitInMeeting, CancelToTheMeetingsQuestionKeepsTheMeetingAndTheUpload) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  std::optional<qvtest::ShownQuestion> question;
  UploadJoinAndQuit(run, texts, tray, &question);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(qvtest::AnswerQuestion(run, texts, *question, "Cancel")) << run.Failure("cancel") << texts.Last();
  const std::string picture = run.Step("cancelled");
  EXPECT_FALSE(qvtest::ProcessEnded(run.Pid())) << "the program ended: " << picture;
  ASSERT_EQ(run.server().Control("POST", "/transfers/release"), 200);
  std::vector<std::string> kept;
  const bool arrived = run.WaitFor([&] { return !(kept = qvtest::KeptFor(run, qvtest::kBudgetReview)).empty(); });
  // The upload's progress window, over the meeting's window, may still show
  // or have gone by the time the upload is at the server.
  const std::string sent = run.StepOfSameScreen("sent");
  EXPECT_TRUE(arrived) << "the upload did not reach the server: " << sent << "\n" << run.Log();
  EXPECT_EQ(kept, std::vector<std::string>{"Minutes of the quarterly review.\n"}) << sent;
  const std::string log = run.Log();
  EXPECT_EQ(log.find(kEndRoute), std::string::npos) << "the meeting was ended: " << sent;
  EXPECT_FALSE(qvtest::ProcessEnded(run.Pid())) << "the program ended: " << sent;
  const qvtest::AccessibleTexts::Texts shown = texts.Showing();
  EXPECT_EQ(qvtest::AccessibleTexts::Find(shown, kMeetQuestion), nullptr) << "asked again: " << sent;
  EXPECT_EQ(run.Quit(), 0) << log;
}

}  // namespace
