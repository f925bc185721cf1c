// test-label: gui
// The main menu on the offscreen Qt platform: its titles without a "menu"
// string table, the items enabled in each user state, its own actions
// reaching the application manager, the Edit items acting on the focused
// field and the Window items on the application's windows; its shortcuts
// working in any window of the application, Quit also while nobody is
// signed in, and not in a dialog.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/shell/QVAppManager.h"
#include "app/shell/QVMainMenu.h"
#include "testing/QtWaitFor.h"
#include "testing/fakes/FakeAppParts.h"

namespace {

using qvfake::CallLog;
using qvfake::FakeAppParts;

// The application has to exist before any fixture is built, because the menu's constructor
// installs an event filter on qApp.
class MainMenuApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    // QApplication picks its platform plugin while it is constructed, so this must come first; the
    // 1 overwrites a value already set.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
    // static rather than locals of SetUp.
    static int argc = 1;
    static char name[] = "QVMainMenu_test";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
  }

 private:
  QApplication* application_ = nullptr;
};
// Registered during static initialisation, before the tests run; the variable exists only to make
// the call happen.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new MainMenuApplication);

// Declaration order matters: the manager is built from the fakes and the menu from the manager,
// and they are destroyed in reverse. The lambda reads the fake's state at each validation, so a
// test changes the user state by a plain assignment, which takes effect when the menu next
// validates.
class QVMainMenuTest : public ::testing::Test {
 protected:
  FakeAppParts fakes_;
  QVAppManager manager_{fakes_.parts()};
  QVMainMenu menu_{manager_, [this] { return fakes_.core.userState; }};
};

TEST_F(QVMainMenuTest, TitlesWithoutAMenuTable) {
  // The menu's constructor has already set the titles, so nothing is called first. The name
  // replaces "%@" in a key: "About %@" becomes "About Quorvel".
  const std::pair<QVMainMenu::Item, const char*> titles[] = {
      {QVMainMenu::kAbout, "About Quorvel"},
      {QVMainMenu::kHide, "Hide Quorvel"},
      {QVMainMenu::kQuit, "Quit Quorvel"},
      {QVMainMenu::kCheckUpdates, "Check for Updates\u2026"},
      {QVMainMenu::kUploadFile, "Upload File..."},
      {QVMainMenu::kRecordScreen, "Record Screen Clip..."},
      {QVMainMenu::kMeet, "Meet..."},  // the organisation's word, here none
      {QVMainMenu::kFind, "Find\u2026"},
      {QVMainMenu::kMainWindow, "Main Window"},
      {QVMainMenu::kLogout, "Log Out"},
  };
  for (const auto& [item, title] : titles) EXPECT_EQ(menu_.item(item)->text().toStdString(), title);
  EXPECT_EQ(menu_.menuTitle(QVMainMenu::kFirstMenu).toStdString(), "Quorvel");
  EXPECT_EQ(menu_.menuTitle(QVMainMenu::kFileMenu).toStdString(), "File");
  EXPECT_EQ(menu_.menuTitle(QVMainMenu::kWindowMenu).toStdString(), "Window");
  EXPECT_FALSE(menu_.item(QVMainMenu::kServerSetting)->isVisible());
  // Nothing here can hide other programs' windows.
  EXPECT_FALSE(menu_.item(QVMainMenu::kHideOthers)->isVisible());
  QMenuBar bar;
  menu_.populate(&bar);
  ASSERT_EQ(bar.actions().size(), 4);
  EXPECT_EQ(bar.actions()[1]->text().toStdString(), "File");
  // Upload File, Capture Screen, Record Screen Clip, Meet and Close.
  EXPECT_EQ(bar.actions()[1]->menu()->actions().size(), 5);
}

TEST_F(QVMainMenuTest, EnabledItemsPerState) {
  const QVMainMenu::Item onlineOnly[] = {QVMainMenu::kPreference,   QVMainMenu::kLogout,
                                         QVMainMenu::kUploadFile,   QVMainMenu::kCaptureScreen,
                                         QVMainMenu::kRecordScreen, QVMainMenu::kMeet};
  const QVMainMenu::Item always[] = {QVMainMenu::kAbout, QVMainMenu::kCheckUpdates, QVMainMenu::kMainWindow};
  // Filling a bar is what connects aboutToShow to the validation; without it the signal emitted
  // below would change nothing.
  QMenuBar bar;
  menu_.populate(&bar);
  for (const uint64_t state : {0, 1, 2}) {
    // The assignment alone leaves the actions as they were; they follow once the menu is about to
    // show.
    fakes_.core.userState = state;
    // Validated as the menu opens.
    emit bar.actions()[0]->menu()->aboutToShow();
    // Being offline (1) counts the same as being signed out (0) here: these items need exactly 2.
    for (const auto item : onlineOnly)
      EXPECT_EQ(menu_.item(item)->isEnabled(), state == 2) << item << " in " << state;
    for (const auto item : always) EXPECT_TRUE(menu_.item(item)->isEnabled()) << item << " in " << state;
    // Hidden, so its action reads as disabled; the rule still tells.
    EXPECT_EQ(QVMainMenu::validateMenuItem(QVMainMenu::kServerSetting, state), state == 0);
  }
}

TEST_F(QVMainMenuTest, ActionsReachTheManager) {
  fakes_.core.userState = 2;
  // The expected entries are the calls that arrive at the parts behind the manager, not the
  // manager's own methods: Preferences goes through openPreferences and ends as
  // shell.showPreferences.
  const std::pair<QVMainMenu::Item, CallLog> cases[] = {
      {QVMainMenu::kAbout, {"shell.showAboutWindow"}},
      {QVMainMenu::kPreference, {"shell.showPreferences"}},
      {QVMainMenu::kCheckUpdates, {"shell.startManualUprgade"}},
      {QVMainMenu::kUploadFile, {"transfers.uploadFile"}},
      {QVMainMenu::kCaptureScreen, {"capture.startCapture"}},
      {QVMainMenu::kRecordScreen, {"capture.startRecordScreen"}},
      {QVMainMenu::kMeet, {"web.startMeet"}},
      {QVMainMenu::kQuit, {"shell.terminate"}},
  };
  for (const auto& [item, calls] : cases) {
    // Triggering a disabled action does nothing, and the items were last validated before this
    // test set its state.
    menu_.item(item)->setEnabled(true);
    menu_.item(item)->trigger();
    EXPECT_EQ(fakes_.Take(), calls) << item;
  }
}

TEST_F(QVMainMenuTest, EditItemsActOnTheFocusedField) {
  QLineEdit field("quorvel");
  field.show();
  QApplication::setActiveWindow(&field);
  field.setFocus();
  // The Edit items send their keys to the focus widget and drop them when there is none, so the
  // test waits until the focus has arrived.
  ASSERT_TRUE(qvtest::QtWaitFor([&] { return QApplication::focusWidget() == &field; }));
  // Each step works on what the one before left. Cut empties the field and fills the clipboard,
  // the first paste restores the word, the second appends it at the cursor, undo takes back that
  // one paste and redo repeats it.
  const struct {
    QVMainMenu::Item item;
    const char* text;
  } steps[] = {
      {QVMainMenu::kSelectAll, "quorvel"}, {QVMainMenu::kCut, ""},     {QVMainMenu::kPaste, "quorvel"},
      {QVMainMenu::kPaste, "quorvelquorvel"}, {QVMainMenu::kUndo, "quorvel"}, {QVMainMenu::kRedo, "quorvelquorvel"},
  };
  for (const auto& step : steps) {
    menu_.item(step.item)->trigger();
    EXPECT_EQ(field.text().toStdString(), step.text) << step.item;
  }
}

TEST_F(QVMainMenuTest, HideAndShowAllTheWindows) {
  QWidget first;
  QWidget second;
  // Hide remembers only the windows that are visible at that moment, and Show All brings back just
  // those, so both must be shown first.
  first.show();
  second.show();
  menu_.item(QVMainMenu::kHide)->trigger();
  EXPECT_FALSE(first.isVisible());
  EXPECT_FALSE(second.isVisible());
  menu_.item(QVMainMenu::kShowAll)->trigger();
  EXPECT_TRUE(first.isVisible());
  EXPECT_TRUE(second.isVisible());
}

// Focuses a widget shown in a window of its own.
void Focus(QWidget& widget) {
  widget.show();
  QApplication::setActiveWindow(&widget);
  widget.setFocus();
  // A failed wait is recorded as a failure but does not end the calling test.
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return QApplication::focusWidget() == &widget; }));
}

TEST_F(QVMainMenuTest, TheEditMenusSubmenusAndWhatHasNoCounterpart) {
  QMenuBar bar;
  menu_.populate(&bar);
  // Index 2 is Edit, after the application's menu and File.
  QMenu* edit = bar.actions()[2]->menu();
  ASSERT_NE(edit, nullptr);
  // An item's place follows from the order of the enum: Make Lower Case comes after the
  // Transformations item and before the Speech item, so it lands in Transformations. The titles
  // are therefore compared in order, not as a set.
  const struct {
    QVMainMenu::Item submenu;
    const char* title;
    std::vector<const char*> items;
    bool shown;
  } submenus[] = {
      {QVMainMenu::kFindMenu,
       "Find",
       {"Find\u2026", "Find and Replace\u2026", "Find Next", "Find Previous", "Use Selection for Find",
        "Jump to Selection"},
       true},
      {QVMainMenu::kSpellingMenu,
       "Spelling and Grammar",
       {"Show Spelling and Grammar", "Check Document Now", "Check Spelling While Typing",
        "Check Grammar With Spelling", "Correct Spelling Automatically"},
       false},
      {QVMainMenu::kSubstitutionsMenu,
       "Substitutions",
       {"Show Substitutions", "Smart Copy/Paste", "Smart Quotes", "Smart Dashes", "Smart Links", "Data Detectors",
        "Text Replacement"},
       false},
      {QVMainMenu::kTransformationsMenu, "Transformations", {"Make Upper Case", "Make Lower Case", "Capitalize"}, true},
      {QVMainMenu::kSpeechMenu, "Speech", {"Start Speaking", "Stop Speaking"}, false},
  };
  for (const auto& row : submenus) {
    SCOPED_TRACE(row.title);
    QAction* holder = menu_.item(row.submenu);
    EXPECT_EQ(holder->text().toStdString(), row.title);
    EXPECT_TRUE(edit->actions().contains(holder));
    // The constructor sets this visibility from isHidden, so the two checks must agree. Hidden
    // submenus are filled as well, which is why their titles can be compared below.
    EXPECT_EQ(holder->isVisible(), row.shown);
    EXPECT_EQ(QVMainMenu::isHidden(row.submenu), !row.shown);
    ASSERT_NE(holder->menu(), nullptr);
    std::vector<std::string> titles;
    for (const QAction* action : holder->menu()->actions()) titles.push_back(action->text().toStdString());
    EXPECT_EQ(titles, std::vector<std::string>(row.items.begin(), row.items.end()));
  }
  // Undo to Select All, then the five submenus.
  EXPECT_EQ(edit->actions().size(), 8 + 5);
  // A second bar shares the submenus and adds nothing to them.
  QMenuBar second;
  menu_.populate(&second);
  EXPECT_EQ(menu_.item(QVMainMenu::kTransformationsMenu)->menu()->actions().size(), 3);
}

TEST_F(QVMainMenuTest, TransformationsChangeTheSelectionOfAFocusedField) {
  // Start and length count QString characters, not the bytes of the UTF-8 literals: in "die
  // straße" the word starts at 4 and has 6 characters, and its ß becomes SS, which makes 7. The
  // Capitalize row shows that a hyphen begins a new word and an apostrophe does not.
  const struct {
    QVMainMenu::Item item;
    const char* text;
    int start, length;
    const char* changed;
    int selected;  // the changed selection's length
  } cases[] = {
      {QVMainMenu::kMakeUpperCase, "plans for spring", 0, 5, "PLANS for spring", 5},
      {QVMainMenu::kMakeLowerCase, "PLANS For Spring", 6, 10, "PLANS for spring", 10},
      {QVMainMenu::kCapitalize, "plans FOR élan-vital o'neil", 0, 27, "Plans For Élan-Vital O'neil", 27},
      // Upper case may lengthen the text; the selection follows.
      {QVMainMenu::kMakeUpperCase, "die straße", 4, 6, "die STRASSE", 7},
      // Nothing selected: nothing changes.
      {QVMainMenu::kMakeUpperCase, "plans", 2, 0, "plans", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QLineEdit line(QString::fromUtf8(c.text));
    Focus(line);
    line.setSelection(c.start, c.length);
    menu_.item(c.item)->trigger();
    EXPECT_EQ(line.text().toStdString(), c.changed);
    // The selection has to stay on the changed words, so that another transformation can follow
    // without selecting again.
    EXPECT_EQ(line.selectedText().size(), c.selected);
    // One step of undo brings the text back.
    if (c.selected) {
      line.undo();
      EXPECT_EQ(line.text().toStdString(), c.text);
    }
    // The same case again in a rich text editor, whose selection is made through a cursor instead
    // of by start and length.
    QTextEdit editor(QString::fromUtf8(c.text));
    Focus(editor);
    QTextCursor cursor = editor.textCursor();
    cursor.setPosition(c.start);
    // KeepAnchor leaves the anchor at the start and moves only the position, which makes the
    // selection. The cursor is a copy, so the editor sees it only after setTextCursor.
    cursor.setPosition(c.start + c.length, QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
    menu_.item(c.item)->trigger();
    EXPECT_EQ(editor.toPlainText().toStdString(), c.changed);
    EXPECT_EQ(editor.textCursor().selectedText().size(), c.selected);
  }
  // A password field and a read-only one keep their text.
  QLineEdit secret("hunter two");
  secret.setEchoMode(QLineEdit::Password);
  QLineEdit shown("read only");
  shown.setReadOnly(true);
  for (QLineEdit* field : {&secret, &shown}) {
    const QString before = field->text();
    Focus(*field);
    // With everything selected, unchanged text must come from the field's mode and not from an
    // empty selection.
    field->selectAll();
    menu_.item(QVMainMenu::kMakeUpperCase)->trigger();
    EXPECT_EQ(field->text(), before);
  }
}

TEST_F(QVMainMenuTest, UseSelectionForFindThenFindNextAndPrevious) {
  QTextEdit editor("one two one two one");
  Focus(editor);
  QTextCursor cursor = editor.textCursor();
  // Characters 4 to 7 are the first "two"; the second one starts at 12.
  cursor.setPosition(4);
  cursor.setPosition(7, QTextCursor::KeepAnchor);
  editor.setTextCursor(cursor);
  menu_.item(QVMainMenu::kUseSelectionForFind)->trigger();
  EXPECT_EQ(menu_.findText().toStdString(), "two");
  // The first Find Next moves from 4 to 12. The second has no later match and must keep the
  // selection at 12 instead of wrapping round to 4; Find Previous then returns to 4.
  const std::pair<QVMainMenu::Item, int> steps[] = {
      {QVMainMenu::kFindNext, 12}, {QVMainMenu::kFindNext, 12}, {QVMainMenu::kFindPrevious, 4}};
  for (const auto& [item, at] : steps) {
    menu_.item(item)->trigger();
    EXPECT_EQ(editor.textCursor().selectionStart(), at) << item;
    EXPECT_EQ(editor.textCursor().selectedText().toStdString(), "two");
  }
  // A password field gives its selection to nothing.
  QLineEdit secret("hunter");
  secret.setEchoMode(QLineEdit::Password);
  Focus(secret);
  secret.selectAll();
  menu_.item(QVMainMenu::kUseSelectionForFind)->trigger();
  // An empty selection leaves the stored text alone, so the word taken from the editor is still
  // there.
  EXPECT_EQ(menu_.findText().toStdString(), "two");
}

TEST_F(QVMainMenuTest, JumpToSelectionAndPasteAndMatchStyle) {
  QPlainTextEdit editor;
  editor.resize(200, 80);
  QStringList lines;
  for (int line = 0; line < 200; ++line) lines << QString("line %1").arg(line);
  editor.setPlainText(lines.join('\n'));
  Focus(editor);
  QTextCursor cursor(editor.document()->findBlockByNumber(150));
  cursor.select(QTextCursor::LineUnderCursor);
  editor.setTextCursor(cursor);
  // Done after setting the cursor, which may itself scroll the editor; the jump has to start from
  // the top to prove anything.
  editor.verticalScrollBar()->setValue(0);
  menu_.item(QVMainMenu::kJumpToSelection)->trigger();
  const int first = editor.cursorForPosition(QPoint(2, 2)).blockNumber();
  EXPECT_LE(first, 150);
  EXPECT_GT(first, 100) << "the selection is not in view";

  // Styled text from the clipboard comes in as its words alone.
  auto* styled = new QMimeData;
  // The clipboard offers both forms, so the result shows which one each command took.
  styled->setHtml("<b>bold</b>");
  styled->setText("bold");
  // The clipboard takes ownership of the data, so the test does not delete it.
  QApplication::clipboard()->setMimeData(styled);
  QTextEdit rich;
  Focus(rich);
  menu_.item(QVMainMenu::kPasteAndMatch)->trigger();
  EXPECT_EQ(rich.toPlainText().toStdString(), "bold");
  QTextCursor inside(rich.document());
  // A cursor's character format is that of the character before it, so position 2 reads a letter
  // inside the word.
  inside.setPosition(2);
  EXPECT_NE(inside.charFormat().fontWeight(), QFont::Bold);
  // The counter-check: an ordinary paste of the same clipboard must come in bold, or the check
  // above would also pass in an editor that drops all styles.
  rich.clear();
  menu_.item(QVMainMenu::kPaste)->trigger();
  inside = QTextCursor(rich.document());
  inside.setPosition(2);
  EXPECT_EQ(inside.charFormat().fontWeight(), QFont::Bold) << "the plain paste proves nothing";
}

// A window that has no menu of its own (the login window, a web window):
// Ctrl+Q asks to quit, signed out too, and Ctrl+W closes it, typed in its
// focused field; a dialog keeps its keys.
TEST_F(QVMainMenuTest, ShortcutsWorkInEveryWindowButDialogs) {
  // The field and the layout are children of the window and go with it. The window is shown only
  // after the menu exists, because the menu's event filter adds the actions to a window when it
  // sees the Show event.
  const auto focusedField = [](QWidget& window) {
    auto* field = new QLineEdit(&window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    EXPECT_TRUE(qvtest::QtWaitFor([field] { return QApplication::focusWidget() == field; }));
    return field;
  };
  for (const uint64_t state : {0, 2}) {
    // Nothing validates the menu at this point. The key press does: it is preceded by a
    // ShortcutOverride event, on which the filter brings the enabled states up to date before the
    // shortcut is matched.
    fakes_.core.userState = state;
    QWidget window;
    QLineEdit* field = focusedField(window);
    QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
    // The fake shell only records the request, so the window is still open and active for Ctrl+W.
    EXPECT_EQ(fakes_.Take(), CallLog{"shell.terminate"}) << state;
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(window.isVisible()) << state;
  }
  QDialog dialog;
  QLineEdit* field = focusedField(dialog);
  QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
  // The filter passes over a QDialog when it hands out the actions, so Ctrl+Q matches no shortcut
  // here and the call log stays empty.
  EXPECT_EQ(fakes_.Take(), CallLog{});
  EXPECT_TRUE(dialog.isVisible());
}

}  // namespace
