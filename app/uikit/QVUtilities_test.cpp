// The text and date helpers the kit builds on (app/text/), with URL encoding
// checked against Python; and the kit's alerts and modal overlay on the
// offscreen Qt platform. The non-UI tools are tested beside them in tools/.
#include <cstdlib>
#include <filesystem>
#include <random>

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/text/QVDateFormatter.h"
#include "app/text/QVStringExtension.h"
#include "app/uikit/ITShadowView.h"
#include "app/uikit/QVAlertBlocks.h"
#include "app/uikit/QVModalOverlayController.h"
#include "testing/OutsideTool.h"
#include "testing/QtWaitFor.h"
#include "testing/ScopedEnvironment.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunTool;
using qvtest::ShellQuote;

// One home folder for the whole program, so that nothing the kit or Qt
// writes there reaches the user's.
class TemporaryHome : public ::testing::Environment {
 public:
  // The environment is complete before the QApplication is made, because Qt chooses its platform
  // plugin while constructing it.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qv-uikit-home-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer it is given and returns a pointer to that buffer, so
    // the pattern must be writable and home_ takes a copy of the finished path.
    home_ = mkdtemp(pattern.data());
    environment_.Set("HOME", home_);
    // Dates in one named zone and locale, whatever the machine's.
    environment_.Set("TZ", "Europe/Berlin");
    environment_.Set("LC_ALL", "en_US");
    // The 1 replaces a platform already set outside, so the tests don't open windows on a real
    // display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
    // static and outlast this call.
    static int argc = 1;
    static char name[] = "QVUtilities_test";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }
  void TearDown() override {
    environment_.Restore();
    fs::remove_all(home_);
  }

 private:
  static inline std::string home_;
  QApplication* application_ = nullptr;
  qvtest::ScopedEnvironment environment_;
};
// Registered while the program's static objects are built. GoogleTest takes ownership and calls
// SetUp before the first test, so tests can create widgets without further preparation.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

// ---- strings ----

TEST(QVStringExtensionChecks, Basics) {
  EXPECT_EQ(QVStringExtension::trim(" \n\t \r\n"), "");
  EXPECT_FALSE(QVStringExtension::isNotEmpty(QVStringExtension::trim(" \n ")));
  EXPECT_EQ(QVStringExtension::trim("  a b \n"), "a b");
  // A trailing slash makes no difference to a path, but the case of its letters does, and a path
  // that is absent matches nothing.
  EXPECT_TRUE(QVStringExtension::isSamePath("/a/b/", std::string("/a/b")));
  EXPECT_FALSE(QVStringExtension::isSamePath("/a/b", std::string("/a/B")));
  EXPECT_FALSE(QVStringExtension::isSamePath("/a/b", std::nullopt));
  EXPECT_EQ(QVStringExtension::filterNumbers("+1 (555) 010-99"), "155501099");
  // Two arguments fill the first two placeholders; the third finds none left and stays in the
  // text.
  EXPECT_EQ(QVStringExtension::stringWithFormat("%@ and %@ (%@)", {"a", "b"}), "a and b (%@)");
  EXPECT_TRUE(QVStringExtension::containsString("Hello World", "world", true));
  EXPECT_FALSE(QVStringExtension::containsString("Hello World", "world"));
  EXPECT_EQ(QVStringExtension::safeStringForArrayItem(std::nullopt), "");
}

// Measured against the font's own metrics: one line is one line height, a
// line break or wrapping at a width adds lines, and nothing measures nothing.
TEST(QVStringExtensionChecks, MeasuresTextSetInAFont) {
  QFont font;
  font.setPointSizeF(11);
  font.setBold(true);
  const QFontMetricsF metrics(font);
  // A font of no height would make the comparisons below meaningless, so the test stops here.
  ASSERT_GT(metrics.height(), 0) << "no font to measure with";

  EXPECT_EQ(QVStringExtension::caculateSizeWithFontType("", font), QSizeF(0, 0));
  EXPECT_EQ(QVStringExtension::caculateHeightWithFontType("", font, 100), 0);

  const QSizeF word = QVStringExtension::caculateSizeWithFontType("Hello", font);
  EXPECT_NEAR(word.width(), metrics.horizontalAdvance("Hello"), 1.0);
  EXPECT_NEAR(word.height(), metrics.height(), 1.0);

  const double two = QVStringExtension::caculateHeightWithFontType("Hello\nWorld", font);
  // The second line adds a line spacing and not a height, since the font's leading counts between
  // lines.
  EXPECT_NEAR(two, metrics.height() + metrics.lineSpacing(), 1.0);

  const std::string sentence = "the quick brown fox jumps over the lazy dog again and again";
  const QSizeF line = QVStringExtension::caculateSizeWithFontType(sentence, font);
  EXPECT_NEAR(line.height(), metrics.height(), 1.0);
  // Shows that the sentence is far wider than the 80 it is given next, so that it has to wrap
  // there.
  EXPECT_GT(line.width(), 200);
  const QSizeF wrapped = QVStringExtension::caculateSizeWithFontType(sentence, font, 80);
  EXPECT_LE(wrapped.width(), 80);
  // One height and three line spacings mean at least four lines; the 1.0 allows for rounding.
  EXPECT_GE(wrapped.height(), metrics.height() + 3 * metrics.lineSpacing() - 1.0);
  EXPECT_EQ(QVStringExtension::caculateHeightWithFontType(sentence, font, 80), wrapped.height());
}

TEST(QVStringExtensionChecks, Json) {
  const auto object = QVStringExtension::JSONValue(R"({"a":[1,2],"b":"c"})");
  ASSERT_TRUE(object);
  EXPECT_EQ((*object)["a"][1].asInt(), 2);
  // Input that breaks off, has text after its value or is empty gives no value at all, not a
  // partial one.
  EXPECT_EQ(QVStringExtension::JSONValue("{\"a\":"), std::nullopt);
  EXPECT_EQ(QVStringExtension::JSONValue("{} extra"), std::nullopt);
  EXPECT_EQ(QVStringExtension::JSONValue(""), std::nullopt);
}

// The shortened rows with an even length n of 4 or more keep n / 2 characters, three dots and the
// last n / 2 - 2: 10 gives 5 and 3, 4 gives 2 and none. The dots come on top, so 10 yields 11
// characters. A length of at least the text's own, or a negative one, returns the text whole.
TEST(QVStringExtensionChecks, BriefStrings) {
  const std::string thirty = "abcdefghijklmnopqrstuvwxyz0123";
  const struct {
    int32_t n;
    std::string expected;
  } cases[] = {
      {10, "abcde...123"}, {30, thirty}, {31, thirty}, {-1, thirty}, {4, "ab..."},
      // Below 4 the tail would be negative; it is empty.
      {3, "a..."}, {1, "..."}, {0, "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(QVStringExtension::briefStringWithLength(thirty, c.n), c.expected) << c.n;
  // Characters, not bytes.
  EXPECT_EQ(QVStringExtension::briefStringWithLength("äöüäöüäöüä", 8), "äöüä...üä");
}

// The accepted endings have two or three letters, in either case; one letter ("c") and five
// ("comms") are refused. An absent address is as invalid as an empty one.
TEST(QVStringExtensionChecks, EmailAddresses) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"ada@example.com", true}, {"A.B+c@Sub.Example.ORG", true}, {"x_y%z@mail.co", true},
      {"a@example", false},       // no ending after a dot
      {"a@examplexcom", false},   // the dot is a dot, not any character
      {"a.example.com", false},   {"a@example.c", false}, {"a@example.comms", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(QVStringExtension::isValidateEmail(std::string(c.text)), c.valid) << c.text;
  EXPECT_FALSE(QVStringExtension::isValidateEmail(std::nullopt));
}

TEST(QVStringExtensionChecks, UrlEncodeMatchesPython) {
  EXPECT_EQ(QVStringExtension::urlEncode("a b&c=d/e"), "a%20b%26c%3Dd%2Fe");
  std::string every;
  // Each ASCII character but NUL, so each one's choice between staying and being escaped is
  // compared.
  for (int c = 1; c < 128; ++c) every += static_cast<char>(c);
  // A fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 random(11);
  std::vector<std::string> texts = {every, "Grüße <{|}> ~ 世界 🎉", "%41"};
  for (int i = 0; i < 20; ++i) {
    std::string text;
    // Bytes from 1 to 255 without regard to UTF-8, so the encoder has to work byte by byte and
    // can't depend on valid characters.
    for (int k = 0; k < 40; ++k) text += static_cast<char>(1 + random() % 255);
    texts.push_back(text);
  }
  const std::string reserved(QVStringExtension::kUrlReserved);
  for (const std::string& text : texts) {
    // Python is told to leave alone each ASCII character that is not in kUrlReserved, so both
    // sides follow the same list. It reads the text as raw bytes from its standard input, which
    // keeps the shell and any decoding away from it.
    const auto tool = RunTool(
        "/usr/bin/python3 -c 'import sys, urllib.parse\n"
        "reserved = sys.argv[1]\n"
        "safe = \"\".join(chr(c) for c in range(128) if chr(c) not in reserved)\n"
        "sys.stdout.write(urllib.parse.quote(sys.stdin.buffer.read(), safe=safe))' " +
            ShellQuote(reserved),
        text);
    // Without this stop, a Python that failed to run would show up as a wrong encoding.
    ASSERT_EQ(tool.status, 0);
    EXPECT_EQ(QVStringExtension::urlEncode(text), tool.output);
  }
}

// ---- dates ----

// Sets the formatter's clock to a local time of the test zone for one scope.
class FixedClock {
 public:
  // clock() gives access to the formatter's one shared time source. The old source is kept before
  // it is replaced, and the new one holds its own copy of the time.
  explicit FixedClock(QVDateFormatter::TimePoint now) : saved_(QVDateFormatter::clock()) {
    QVDateFormatter::clock() = [now] { return now; };
  }
  // Runs also when a failed assertion leaves the test early, so a fixed time can't leak into the
  // next test.
  ~FixedClock() { QVDateFormatter::clock() = saved_; }

 private:
  std::function<QVDateFormatter::TimePoint()> saved_;
};

// A Berlin wall-clock time in winter (UTC+1).
QVDateFormatter::TimePoint BerlinWinter(int year, int month, int day, int hour, int minute, int second = 0) {
  // tm counts years from 1900 and months from 0. Berlin's 00:30 gives hour -1 here, which timegm
  // carries back to 23:30 of the day before. The fixed hour makes this wrong for summer dates.
  std::tm utc{};
  utc.tm_year = year - 1900;
  utc.tm_mon = month - 1;
  utc.tm_mday = day;
  utc.tm_hour = hour - 1;
  utc.tm_min = minute;
  utc.tm_sec = second;
  return std::chrono::system_clock::from_time_t(timegm(&utc));
}

uint64_t Millis(QVDateFormatter::TimePoint t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

TEST(QVDateFormatterChecks, FileNamesUseTheCalendarYear) {
  // 30 December 2024 lies in the first week of 2025.
  FixedClock clock(BerlinWinter(2024, 12, 30, 9, 5, 7) + std::chrono::milliseconds(42));
  EXPECT_EQ(QVDateFormatter::getDateTimeStringForName(), "2024-12-30.09.05.07");
  // This form runs down to the milliseconds, padded to three digits: 42 ms ends it in 042.
  EXPECT_EQ(QVDateFormatter::getDateTimeStringForPage(), "20241230090507042");
  EXPECT_EQ(QVDateFormatter::getDateStringForName(), "12-30-2024");
  EXPECT_EQ(QVDateFormatter::getLocalizedFullDateString(QVDateFormatter::clock()()), "Mon, Dec 30, 2024");
  EXPECT_EQ(QVDateFormatter::getLocalizedFullWeekDataString(QVDateFormatter::clock()()), "Monday");
  EXPECT_EQ(QVDateFormatter::getLocalizedSingleDateString(QVDateFormatter::clock()()), "30");
  EXPECT_EQ(QVDateFormatter::getLocalizedShortDateString(std::nullopt), std::nullopt);
}

TEST(QVDateFormatterChecks, RelativeTimes) {
  const auto now = BerlinWinter(2025, 1, 15, 0, 30);
  FixedClock clock(now);
  // The limit is 86400 seconds. One second less still shows the time alone, although at 00:30 that
  // moment already lies on the previous calendar day; simpleTimeSinceTimestamp below goes by the
  // calendar day instead.
  const auto dayLessASecond = now - std::chrono::seconds(86399);
  const auto day = now - std::chrono::seconds(86400);
  EXPECT_EQ(QVDateFormatter::timeSinceTimestamp(Millis(dayLessASecond)),
            QVDateFormatter::getLocalizedShortTimeString(dayLessASecond));
  EXPECT_EQ(QVDateFormatter::timeSinceTimestamp(Millis(day)), QVDateFormatter::getLocalizedFullDateTimeString(day));
  EXPECT_EQ(QVDateFormatter::timeSinceTimestamp(Millis(now)), QVDateFormatter::getLocalizedShortTimeString(now));
  // A stamp in the future counts as more than a day old.
  const auto later = now + std::chrono::seconds(60);
  EXPECT_EQ(QVDateFormatter::timeSinceTimestamp(Millis(later)), QVDateFormatter::getLocalizedFullDateTimeString(later));
  // Yesterday 23:59 in Berlin is another day, though only 31 minutes ago.
  const auto yesterday = BerlinWinter(2025, 1, 14, 23, 59);
  EXPECT_EQ(QVDateFormatter::simpleTimeSinceTimestamp(Millis(yesterday)),
            QVDateFormatter::getLocalizedShortDateString(yesterday));
  const auto today = BerlinWinter(2025, 1, 15, 0, 1);
  EXPECT_EQ(QVDateFormatter::simpleTimeSinceTimestamp(Millis(today)), QVDateFormatter::getLocalizedShortTimeString(today));
  EXPECT_EQ(QVDateFormatter::getLocalizedShortTimeString(today), "12:01\u202FAM");  // ICU sets a narrow no-break space
  // One function takes milliseconds and the other seconds. The extra 999 ms stay within the same
  // second, so both must print the same text.
  EXPECT_EQ(QVDateFormatter::getLocallizedDateTimeStringFromLongLong(Millis(today) + 999),
            QVDateFormatter::getDateFormatStringFromLongLong(Millis(today) / 1000));
}

TEST(QVDateFormatterChecks, NoDateForAZeroStamp) {
  FixedClock clock(BerlinWinter(2025, 1, 15, 12, 0));
  using Text = std::string (*)(uint64_t);
  const struct {
    const char* name;
    Text text;
    uint64_t second;  // one second in the function's unit
  } cases[] = {
      {"timeSince", QVDateFormatter::timeSinceTimestamp, 1000},
      {"simpleTimeSince", QVDateFormatter::simpleTimeSinceTimestamp, 1000},
      {"dateTimeFromMilliseconds", QVDateFormatter::getLocallizedDateTimeStringFromLongLong, 1000},
      {"dateTimeFromSeconds", QVDateFormatter::getDateFormatStringFromLongLong, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text(0), "") << c.name;
    // Less than a second after the epoch is still no time.
    EXPECT_EQ(c.text(c.second - 1), "") << c.name;
    // Any real stamp, however old, is shown.
    EXPECT_NE(c.text(c.second), "") << c.name;
  }
}

// From one hour on the seconds are dropped: 3725 is 1 hour, 2 minutes and 5 seconds and reads "1
// hr 2 mins ". The trailing space belongs to the expected text, and a count of 0 minutes takes the
// singular.
TEST(QVDateFormatterChecks, Durations) {
  const struct {
    uint64_t seconds;
    const char* text;
  } cases[] = {
      {0, "0 sec"},          {45, "45 sec"},          {75, "1 min 15 sec"},      {119, "1 min 59 sec"},
      {120, "2 mins 0 sec"}, {3599, "59 mins 59 sec"}, {3600, "1 hr 0 min "},     {3725, "1 hr 2 mins "},
      {7200, "2 hrs 0 min "}, {7260, "2 hrs 1 min "},
  };
  for (const auto& c : cases) EXPECT_EQ(QVDateFormatter::formatTimeLengthString(c.seconds), c.text) << c.seconds;
}

TEST(QVDateFormatterChecks, TickCount) {
  FixedClock clock(QVDateFormatter::TimePoint(std::chrono::milliseconds(1000500)));
  // The clock stands at 1000.5 seconds and a second has 60 ticks, which makes 60030; the half
  // second must not be lost.
  EXPECT_DOUBLE_EQ(QVDateFormatter::tickCount(), 1000 * 60.0 + 30.0);
}

// ---- alerts and the modal overlay ----

// Clicks the index-th button of the alert once the event loop runs.
void ClickLater(int index) {
  // To be called before the alert is shown: a modal alert blocks its caller in an event loop of
  // its own, and the timer fires inside that loop, when the alert is the active modal widget.
  QTimer::singleShot(0, [index] {
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(alert, nullptr);
    alert->buttons().at(index)->click();
  });
}

TEST(QVAlertBlocksCodes, SheetButtonsAnswerInOrder) {
  QWidget window;
  window.show();
  for (int index = 0; index < 3; ++index) {
    // Empty until the handler runs, which tells a missing call from any answer.
    std::optional<qint64> code;
    // A QPointer turns null when its object is destroyed, so the test can watch the alert go
    // without touching freed memory.
    QPointer<QVAlertBlocks> alert = QVAlertBlocks::showSheetModalForWindow(
        &window, "Delete?", "It cannot be undone.", QVAlertBlocks::kCritical, {"Delete", "Cancel", "Later"},
        [&code](qint64 returned) { code = returned; });
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    ASSERT_EQ(alert->buttons().size(), 3);
    alert->buttons().at(index)->click();
    // The handler has run by the time click returns. Answers count from 1000 in the order of the
    // titles, so "Cancel" at index 1 answers 1001.
    EXPECT_EQ(code, 1000 + index);
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return alert.isNull(); }));  // deletes itself
  }
}

TEST(QVAlertBlocksCodes, SheetWithoutHandler) {
  QWidget window;
  window.show();
  QPointer<QVAlertBlocks> alert =
      QVAlertBlocks::showSheetModalForWindow(&window, "Note", "", QVAlertBlocks::kInformational, {"OK"}, nullptr);
  EXPECT_EQ(alert->icon(), QMessageBox::Information);
  // With a null handler, the press must still close the sheet and let it delete itself.
  alert->buttons().at(0)->click();
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return alert.isNull(); }));
}

TEST(QVAlertBlocksCodes, SheetHangsFramedFromTheWindowsTop) {
  QWidget window;
  window.resize(640, 420);
  window.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&window));
  QPointer<QVAlertBlocks> alert =
      QVAlertBlocks::showSheetModalForWindow(&window, "End?", "", QVAlertBlocks::kWarning, {"End"}, nullptr);
  ASSERT_TRUE(qvtest::QtWaitForExposed(alert));
  // Centred across the window with its top at the window's own: a sheet 400 wide in this window of
  // 640 would start at x = 120.
  EXPECT_EQ(alert->pos(), window.mapToGlobal(QPoint((window.width() - alert->width()) / 2, 0)));
  ASSERT_NE(alert->sheetShadow(), nullptr);
  EXPECT_EQ(alert->sheetShadow()->geometry(), alert->rect());
  EXPECT_TRUE(alert->sheetShadow()->hidenBottomShadow());
  const QImage picture = alert->grab().toImage();
  // Column 0 at half height is the frame; five pixels further in, the sheet's face must already be
  // light.
  const QRgb frame = picture.pixel(0, alert->height() / 2);
  EXPECT_LT(qGray(frame), 100);  // a dark frame round the sheet's light face
  EXPECT_GT(qGray(picture.pixel(5, alert->height() / 2)), 180);
  EXPECT_LT(qGray(picture.pixel(alert->width() / 2, 1)),
            qGray(picture.pixel(alert->width() / 2, 20)));  // shaded top
  // Closes the sheet without pressing a button.
  alert->done(0);
}

// The keys as the platform's alerts take them: Return presses the first
// button; Escape, and the window's close, the one titled Cancel where there
// is one; a question without one ignores both, a one-button message closes
// at Escape.
TEST(QVAlertBlocksCodes, ReturnEscapeAndTheWindowsClose) {
  enum class Input { kReturn, kEscape, kClose };
  const struct {
    QStringList titles;
    Input input;
    std::optional<qint64> answer;  // none: the alert stays open
  } cases[] = {
      {{"Quit", "Cancel"}, Input::kEscape, 1001},
      {{"Delete", "Cancel", "Later"}, Input::kEscape, 1001},
      {{"Yes", "No"}, Input::kEscape, std::nullopt},
      {{"OK"}, Input::kEscape, 1000},
      {{"Quit", "Cancel"}, Input::kReturn, 1000},
      {{"Cancel", "Quit"}, Input::kReturn, 1000},
      {{"Yes", "No"}, Input::kReturn, 1000},
      {{"Log Out", "Cancel"}, Input::kClose, 1001},
      {{"Yes", "No"}, Input::kClose, std::nullopt},
  };
  QWidget window;
  window.show();
  ASSERT_TRUE(qvtest::QtWaitForExposed(&window));
  for (const auto& row : cases) {
    SCOPED_TRACE(row.titles.join(", ").toStdString() + " " + std::to_string(static_cast<int>(row.input)));
    std::optional<qint64> answer;
    QPointer<QVAlertBlocks> alert =
        QVAlertBlocks::showSheetModalForWindow(&window, "Sure?", "", QVAlertBlocks::kWarning, row.titles,
                                               [&answer](qint64 returned) { answer = returned; });
    ASSERT_TRUE(qvtest::QtWaitForExposed(alert));
    // Key presses need a widget with the focus, and that belongs to the active window.
    QApplication::setActiveWindow(alert);
    // Where the keyboard is, as a key press reaches it.
    QWidget* focus = alert->focusWidget() ? alert->focusWidget() : alert.data();
    switch (row.input) {
      case Input::kReturn:
        QTest::keyClick(focus, Qt::Key_Return);
        break;
      case Input::kEscape:
        QTest::keyClick(focus, Qt::Key_Escape);
        break;
      case Input::kClose:
        alert->close();
        break;
    }
    EXPECT_EQ(answer, row.answer);
    // The pointer is tested first, because an answered alert may already have deleted itself. An
    // alert is expected to be open exactly in the rows without an answer.
    EXPECT_EQ(alert && alert->isVisible(), !row.answer.has_value());
    // A sheet that ignored its input is closed by hand, so that the next row starts with none on
    // the window.
    if (alert && alert->isVisible()) alert->done(0);
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return alert.isNull(); }));
  }
}

TEST(QVAlertBlocksCodes, ModalAlertsReturnToTheCaller) {
  std::optional<qint64> code;
  // Queued before the modal call, which does not return until a button is pressed.
  ClickLater(1);
  // The answer comes back both ways, as the return value and through the handler.
  EXPECT_EQ(QVAlertBlocks::showModalMessage("Quit?", "", QVAlertBlocks::kWarning, {"Quit", "Cancel"},
                                            [&code](qint64 returned) { code = returned; }),
            1001);
  EXPECT_EQ(code, 1001);
  QTimer::singleShot(0, [] {
    auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().at(0)->text(), "OK");
    EXPECT_EQ(alert->icon(), QMessageBox::Warning);
    EXPECT_EQ(alert->windowTitle(), "Title");
    alert->buttons().at(0)->click();
  });
  // The message comes first and the title second. The call blocks until the timer above has
  // pressed OK, and the checks on the alert run inside it.
  QVAlertBlocks::showModleMessage("Saved.", "Title");
}

TEST(QVModalOverlayControllerFlow, PresentIgnoreClicksDismiss) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  QVModalOverlayController controller;
  // Watched through a QPointer, because dismissing is expected to destroy the content.
  QPointer<QWidget> content = new QWidget;
  content->resize(200, 100);
  int opened = 0;
  // Without animation the completion runs before the call returns, so the count is checked at
  // once.
  controller.presentViewController(content, &window, false, [&opened] { ++opened; });
  EXPECT_EQ(opened, 1);
  ASSERT_NE(controller.modalOverlay(), nullptr);
  EXPECT_EQ(controller.modalOverlay()->geometry(), window.rect());
  EXPECT_EQ(content->parentWidget(), controller.modalOverlay());
  // The content, 200 x 100 in a window of 600 x 400, is well away from (5, 5), so the click lands
  // on the bare overlay, which must stay.
  QTest::mouseClick(controller.modalOverlay(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(controller.modalOverlay() && controller.modalOverlay()->isVisible());
  bool contentGoneFirst = false;
  // Checks the order inside the completion: by then the content is destroyed and the controller no
  // longer holds it. The flag is read straight after the call, so the completion must not come
  // later, even with true passed.
  controller.dismissViewControllerAnimated(true, [&] { contentGoneFirst = content.isNull() && !controller.content(); });
  EXPECT_TRUE(contentGoneFirst);
  EXPECT_EQ(controller.modalOverlay(), nullptr);
}

TEST(QVModalOverlayControllerFlow, AnimatedPresentationSlidesIn) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  QVModalOverlayController controller;
  auto* content = new QWidget;
  content->resize(200, 100);
  bool opened = false;
  controller.presentViewController(content, &window, true, [&opened] { opened = true; });
  // The completion has to wait for the end of the slide, and until then the content lies below its
  // resting place at y = 150.
  EXPECT_FALSE(opened);
  EXPECT_GT(content->y(), 150);
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return opened; }, 3000));
  // At rest it is centred: (600 - 200) / 2 = 200 and (400 - 100) / 2 = 150.
  EXPECT_EQ(content->pos(), QPoint(200, 150));
  // The shadow lies under the content where it came to rest, and the frame
  // round it.
  std::vector<ITShadowView*> shadows;  // the kit's views have no meta-object of their own
  for (QObject* child : controller.modalOverlay()->children()) {
    if (auto* shadow = dynamic_cast<ITShadowView*>(child)) shadows.push_back(shadow);
  }
  ASSERT_EQ(shadows.size(), 1u);
  // The content ends at 150 + 100 = 250, and the shadow starts one pixel lower, leaving a row for
  // the frame.
  EXPECT_EQ(shadows[0]->geometry().topLeft(), QPoint(200, 251));
  EXPECT_EQ(shadows[0]->width(), 200);
  const QImage picture = controller.modalOverlay()->grab().toImage();
  EXPECT_LT(qGray(picture.pixel(300, 252)), qGray(picture.pixel(300, 270)));  // darker just under the content
  // Column 199 is just left of the content, on the frame; column 150 is plain overlay.
  EXPECT_NE(picture.pixel(199, 200), picture.pixel(150, 200));                // the frame's line
}

}  // namespace
