// test-label: gui
// The search's items, cells, table and field on the offscreen platform,
// with entities read from a FakeCoreApi: result items' titles and pictures,
// the contact line, the team count, the literal case-insensitive highlight,
// the binder cell by state and its pictures (a late picture for a binder the
// cell no longer shows is dropped), the page cell, long one-line texts cut
// with an ellipsis within the row, the table's inside rule, the field's
// spinner and the inputs' placeholder.
#include <QApplication>
#include <QLayout>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/popup/QVGlobalSearchResultItem.h"
#include "app/popup/QVGlobalSearchResultTableView.h"
#include "app/popup/QVSearchBinderCell.h"
#include "app/popup/QVSearchContactCell.h"
#include "app/popup/QVSearchFeedCell.h"
#include "app/popup/QVSearchFieldSpinner.h"
#include "app/popup/QVSearchPageCell.h"
#include "app/popup/QVSearchResultSectionCell.h"
#include "app/popup/QVSearchResultTableRow.h"
#include "app/popup/QVSearchTeamCell.h"
#include "app/uikit/QVChatInputView.h"
#include "app/uikit/QVPopupImages.h"
#include "app/uikit/QVSearchField.h"
#include "model/binder/QVBinder.h"
#include "model/feed/QVFeed.h"
#include "model/file/QVPage.h"
#include "model/member/QVContact.h"
#include "model/member/QVTeam.h"
#include "testing/QtTestApplication.h"
#include "testing/QtWaitFor.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

// The initialiser runs before main, so the environment is registered before the tests start.
// googletest owns and deletes it; the pointer is there only to make the call happen.
const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVSearchCells_test"));

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using Item = QVGlobalSearchResultItem;

// Scripted answers with this code are paired with kPending: their real body, in the last braces,
// is held back until PlayLater. The tests use it to act between a request and its answer.
constexpr long kLater = 10001;

// Each test gets its own core, signed in as U1, and its own picture folder. Properties are stored
// under an owner id and an item id, and the entities made with the same pair read them.
class SearchCellsTest : public ::testing::Test {
 protected:
  SearchCellsTest() {
    core_.signIn("U1");
    // Empties the request log after sign-in, so a test that looks at requests sees only those made
    // since.
    core().ClearRequests();
  }

  FakeCoreApi& core() { return core_.core(); }
  // A one-colour picture file.
  std::string Picture(const QString& name, QColor colour) {
    // One flat colour lets a single pixel tell which picture is shown, even after scaling, and PNG
    // keeps that colour exact. A second call with the same name overwrites the file.
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    const QString path = folder_.filePath(name + ".png");
    image.save(path, "PNG");
    return path.toStdString();
  }
  // The binder's item in the user's data is UB plus the id, so Binder("B1", "Trips") writes to
  // UBB1 under U1, while board_id holds plain B1. Tests that add properties to a binder must use
  // the long form.
  std::shared_ptr<QVBinder> Binder(const std::string& id, const std::string& name) {
    core().SetProperty("U1", "UB" + id, "board_id", id);
    core().SetProperty("U1", "UB" + id, "name", name);
    return std::make_shared<QVBinder>("UB" + id, "U1");
  }
  // Pages are stored under B1, so further properties of a page, such as its name or thumbnail,
  // must be set there too.
  std::shared_ptr<QVPage> Page(const std::string& id, unsigned type) {
    core().SetProperty("B1", id, "page_type", type);
    return std::make_shared<QVPage>(id, "B1");
  }
  static QRgb Centre(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); }
  // The widget as drawn, in one pixel format whether it is a window or a child.
  static QImage Drawn(QWidget& widget) {
    // QImage's comparison also looks at the format, so without the conversion two equal drawings
    // could count as different.
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  }

  // Declared before core_ and so destroyed after it: the picture files outlast the core that names
  // them.
  QTemporaryDir folder_;
  FakeModelCore core_;
};

TEST_F(SearchCellsTest, ResultItemsTakeTitleAndPictureByKind) {
  core().SetProperty("U1", "C1", "first_name", "Ann");
  const auto contact = Item::fetchResultItemWithObject(std::make_shared<QVContact>("C1", "U1"));
  EXPECT_EQ(contact->title(), "Ann");
  EXPECT_TRUE(contact->image().isNull());  // its picture is still being fetched

  const auto team = Item::fetchResultItemWithObject(std::make_shared<QVTeam>("T1", "U1"));
  EXPECT_EQ(team->title(), "");
  EXPECT_TRUE(team->image().isNull());

  // Clears what the contact and the team may have asked for, so that the check below speaks of the
  // URL page alone: its picture is built in and needs no fetch.
  core().ClearRequests();
  const auto url = Item::fetchResultItemWithObject(Page("P1", QVPage::kPageTypeUrl));
  EXPECT_EQ(QVPopupImages::nameOf(url->image()), "search_webpage");
  EXPECT_TRUE(core().RequestsOf("RETRIEVE_PROPERTY").empty());
  EXPECT_EQ(QVPopupImages::nameOf(Item::fetchResultItemWithObject(Page("P2", QVPage::kPageTypeNote))->image()),
            "search_note");
  // A thumbnail that is not a picture gives the page stand-in.
  core().Script("RETRIEVE_PROPERTY", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"thumbnail_path":")" +
                                                  folder_.filePath("missing.png").toStdString() + R"("}}})",
                                      {}, {}});
  const auto pdf = Item::fetchResultItemWithObject(Page("P3", QVPage::kPageTypePdf));
  EXPECT_EQ(QVPopupImages::nameOf(pdf->image()), "search_page");
  EXPECT_EQ(QVPopupImages::nameOf(Item::fetchResultItemWithObject(std::make_shared<QVFeed>("F1", "B1"))->image()),
            "search_chat");

  const auto binder = Item::fetchResultItemWithObject(Binder("B1", "Trips"));
  EXPECT_EQ(binder->title(), "Trips");
  EXPECT_TRUE(binder->subItems().empty());
  // Adding works on both sides: the binder's list grows and the page's item learns that it is a
  // sub item.
  binder->addSubItem(pdf);
  EXPECT_TRUE(pdf->isSubItem());
  EXPECT_EQ(binder->subItems().size(), 1u);
}

TEST_F(SearchCellsTest, AContactsPictureArrivesWhenItsDownloadEnds) {
  core().Script("RETRIEVE_PROPERTY", {kLater, qvtest::kPending, {},
                                      {R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"picture2x":")" +
                                       Picture("ann", Qt::green) + R"("}}})"}});
  const auto contact = Item::fetchResultItemWithObject(std::make_shared<QVContact>("C1", "U1"));
  int changes = 0;
  // The handler can be set after the item is made only because the answer is held back. Had it
  // come at once, the change would have passed unheard and the count would stay 0.
  contact->setImageChanged([&changes] { ++changes; });
  core().PlayLater();
  EXPECT_EQ(Centre(contact->image()), QColor(Qt::green).rgb());
  EXPECT_EQ(changes, 1);
}

TEST_F(SearchCellsTest, ContactSecondLineAndTeamCount) {
  struct Row {
    std::string division, department, line;
  };
  // The department decides the form. Without one the line is the bare email, even when a division
  // is set; with one it goes in brackets before the email, preceded by the division if there is
  // one.
  const std::vector<Row> rows = {{"Sales", "", "ann@x.example"},
                                 {"", "Support", "(Support)-(ann@x.example)"},
                                 {"Sales", "Support", "(Sales - Support)-(ann@x.example)"},
                                 {"", "", "ann@x.example"}};
  int n = 0;
  for (const Row& row : rows) {
    // A new id for each row keeps the values of one row out of the next.
    const std::string id = "C" + std::to_string(n++);
    core().SetProperty("U1", id, "division", row.division);
    core().SetProperty("U1", id, "department", row.department);
    core().SetProperty("U1", id, "email", "ann@x.example");
    QVContact contact(id, "U1");
    EXPECT_EQ(QVSearchContactCell::secondLine(contact), row.line) << row.division << "/" << row.department;
  }
  // The plural starts at two, so zero takes the singular form.
  EXPECT_EQ(QVSearchTeamCell::memberCountText(0), "0 Team Member");
  EXPECT_EQ(QVSearchTeamCell::memberCountText(1), "1 Team Member");
  EXPECT_EQ(QVSearchTeamCell::memberCountText(2), "2 Team Members");
}

TEST_F(SearchCellsTest, HighlightsTheSearchTextLiterallyIgnoringCase) {
  using Ranges = std::vector<std::pair<int, int>>;
  // Ranges are start and length, not start and end: the second Hello begins at index 10 and is 5
  // long.
  EXPECT_EQ(QVSearchFeedCell::highlightRanges("hello and Hello", "HELLO"), (Ranges{{0, 5}, {10, 5}}));
  // Read as a regular expression, a.b would also match axb at index 4; the single range shows that
  // the dot is literal.
  EXPECT_EQ(QVSearchFeedCell::highlightRanges("a.b axb", "a.b"), (Ranges{{0, 3}}));
  // As a character class, [x] would match the lone x at 1 and at 4, each one long, instead of the
  // three characters at 0.
  EXPECT_EQ(QVSearchFeedCell::highlightRanges("[x] x", "[x]"), (Ranges{{0, 3}}));
  // An empty text occurs at every position, so it has to be treated as no match.
  EXPECT_TRUE(QVSearchFeedCell::highlightRanges("hello", "").empty());
  // Markup in the comment must be escaped while the highlight stays on the right word. Escaping
  // moves it: hello starts at 6 in the raw text and at 12 once the brackets are written as
  // entities. The word keeps the comment's own case, not that of the search.
  const QString html = QVSearchFeedCell::attributedText("Ann", "a <b> hello", "HELLO");
  EXPECT_TRUE(html.startsWith("Ann :&nbsp; a &lt;b&gt; <span")) << html.toStdString();
  EXPECT_TRUE(html.endsWith(">hello</span>")) << html.toStdString();
  // A comment without an author stands alone.
  EXPECT_EQ(QVSearchFeedCell::attributedText("", "hi <b>", "").toStdString(), "hi &lt;b&gt;");
}

TEST_F(SearchCellsTest, BinderCellShowsItsExpandState) {
  struct Row {
    int64_t state;
    bool button, spinner;
    QString image;
    // What a screen reader says of the button: what a click does.
    QString name;
  };
  // Image and spoken name are opposites on purpose: the image tells the state, the name tells what
  // a click will do.
  const std::vector<Row> rows = {{Item::kStateTitleMatch, false, false, "", ""},
                                 {Item::kStateCollapsed, true, false, "search_collapse", "Expand"},
                                 {Item::kStateSearching, false, true, "", ""},
                                 {Item::kStateExpanded, true, false, "search_expand", "Collapse"}};
  for (const Row& row : rows) {
    // A new cell for each row, because moreImage keeps its last value when the button is hidden; a
    // reused cell would not give the empty names expected here.
    QVSearchBinderCell cell;
    const auto item = Item::fetchResultItemWithObject(Binder("B1", "Trips"));
    item->setState(row.state);
    cell.setItem(item);
    cell.updateContents();
    // The cell is never shown, so isVisible would be false throughout. isVisibleTo asks whether
    // the child would appear if the cell did.
    EXPECT_EQ(cell.moreButton()->isVisibleTo(&cell), row.button) << row.state;
    EXPECT_EQ(cell.progressIndicator()->isVisibleTo(&cell), row.spinner) << row.state;
    EXPECT_EQ(cell.moreImage(), row.image) << row.state;
    if (row.button) {
      EXPECT_EQ(cell.moreButton()->accessibleName(), row.name) << row.state;
    }
    EXPECT_EQ(cell.textField()->text(), "Trips");
  }
  QVSearchBinderCell cell;
  int clicks = 0;
  // This cell has no item, so the handler runs whatever the cell shows.
  cell.setHandleMoreButtonClicked([&clicks] { ++clicks; });
  cell.moreButtonClicked();
  EXPECT_EQ(clicks, 1);
}

TEST_F(SearchCellsTest, ALateCoverForAnotherBinderIsDropped) {
  // Holds back the first binder's cover, a red picture, until PlayLater, by which time the cell
  // has moved on.
  core().Script("RETRIEVE_PROPERTY", {kLater, qvtest::kPending, {},
                                      {R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"cover_path":")" +
                                       Picture("first", Qt::red) + R"("}}})"}});
  // Held by pointer so that the test can delete the cell while a picture is still awaited.
  auto cell = std::make_unique<QVSearchBinderCell>();
  // The first binder's item stays in the results, so its fetch answers.
  const auto first = Item::fetchResultItemWithObject(Binder("B1", "First"));
  cell->setItem(first);
  cell->updateContents();
  // The cell now shows another binder, whose cover is on disk.
  core().SetProperty("U1", "UBB2", "cover_path", Picture("second", Qt::blue));
  cell->setItem(Item::fetchResultItemWithObject(Binder("B2", "Second")));
  cell->updateContents();
  EXPECT_EQ(cell->coverImageView()->size(), QSize(36, 36));
  EXPECT_EQ(Centre(cell->coverImageView()->coverImage()), QColor(Qt::blue).rgb());
  // Now the red cover is released. Its guard compares B1 with the cell's present B2 and refuses
  // it, so the centre stays blue.
  core().PlayLater();
  EXPECT_EQ(Centre(cell->coverImageView()->coverImage()), QColor(Qt::blue).rgb());
  // A cell gone before its picture came is left alone.
  cell->setItem(Item::fetchResultItemWithObject(Binder("B3", "Third")));
  cell->updateContents();
  // From here the guard's QPointer is null. No expectation follows: getting through PlayLater
  // without touching the deleted cell is the check.
  cell.reset();
  core().PlayLater();
}

TEST_F(SearchCellsTest, AConversationShowsFourMembersFromTheLastSkippingTheUser) {
  // Both this flag and a count above one are needed for the cell to choose the group picture over
  // the cover.
  core().SetProperty("U1", "UBB1", "isconversation", true);
  core().SetProperty("U1", "UBB1", "total_members", Json::UInt64(5));
  // The members are read from this inner board, so their pictures and the user list are stored
  // under IB1 and not under U1.
  core().SetProperty("U1", "UBB1", "inner_board_id", "IB1");
  Json::Value users(Json::arrayValue);
  const std::vector<QColor> colours = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan};
  for (int i = 0; i < 5; ++i) {
    const std::string id = "M" + std::to_string(i + 1);
    users.append(id);
    core().SetProperty("IB1", id, "picture2x", Picture(QString::fromStdString(id), colours[i]));
  }
  // M5, the cyan one, is the user. Going back from the end and skipping it gives M4, M3, M2, M1:
  // yellow, blue, green, red. Without the skip the row would start with cyan and lose red.
  core().SetProperty("IB1", "M5", "is_myself", true);
  core().SetProperty("IB1", "", "users", users);
  QVSearchBinderCell cell;
  cell.setItem(Item::fetchResultItemWithObject(Binder("B1", "Chat")));
  cell.updateContents();
  EXPECT_TRUE(cell.groupChatPicView()->isVisibleTo(&cell));
  EXPECT_FALSE(cell.coverImageView()->isVisibleTo(&cell));
  std::vector<QRgb> shown;
  // The pictures can be read straight after updateContents, as they were all stored beforehand and
  // none has to be fetched later.
  for (const QImage& image : cell.groupChatPicView()->images()) shown.push_back(Centre(image));
  EXPECT_EQ(shown, (std::vector<QRgb>{QColor(Qt::yellow).rgb(), QColor(Qt::blue).rgb(), QColor(Qt::green).rgb(),
                                      QColor(Qt::red).rgb()}));
}

TEST_F(SearchCellsTest, PageCellPictureAndTitle) {
  QVSearchPageCell cell;
  core().SetProperty("B1", "P1", "name", "Map");
  cell.setPageItem(Page("P1", QVPage::kPageTypeUrl));
  // The cell's image name carries the .png ending, unlike the names the result items give for the
  // same kind of page.
  EXPECT_EQ(QVPopupImages::nameOf(cell.coverImage()), "search_webpage.png");
  EXPECT_EQ(cell.textField()->text(), "Map");
  // The web type is not the URL type: it takes the general page picture.
  cell.setPageItem(Page("P2", QVPage::kPageTypeWeb));
  EXPECT_EQ(QVPopupImages::nameOf(cell.coverImage()), "search_page.png");
  // Without a name the field keeps its text.
  EXPECT_EQ(cell.textField()->text(), "Map");
  // A stored thumbnail that can be read wins over the built-in page picture.
  core().SetProperty("B1", "P3", "thumbnail_path", Picture("thumb", Qt::magenta));
  cell.setPageItem(Page("P3", QVPage::kPageTypePdf));
  EXPECT_EQ(Centre(cell.coverImage()), QColor(Qt::magenta).rgb());
}

TEST_F(SearchCellsTest, LongOneLineTextEndsWithAnEllipsisWithinTheRow) {
  const std::string text = "Ida Berg, Kai Moreno, Lin Alpha, Noor Haddad, Oskar Lind and Pia Sato";
  core().SetProperty("U1", "C1", "first_name", text);
  core().SetProperty("U1", "C1", "department", text);
  core().SetProperty("U1", "C1", "email", "ida.berg@x.example");
  core().SetProperty("U1", "T1", "name", text);
  core().SetProperty("B1", "P1", "name", text);
  // Each cell sits in a row of the popup's width, as the table places it.
  QWidget table;
  auto* contact = new QVSearchContactCell(&table);
  contact->setItem(Item::fetchResultItemWithObject(std::make_shared<QVContact>("C1", "U1")));
  contact->updateContents();
  auto* team = new QVSearchTeamCell(&table);
  team->setItem(Item::fetchResultItemWithObject(std::make_shared<QVTeam>("T1", "U1")));
  team->updateContents();
  auto* binder = new QVSearchBinderCell(&table);
  const auto found = Item::fetchResultItemWithObject(Binder("B1", text));
  // The collapsed state brings up the more button, which takes width from the title, so the field
  // is tested at its narrowest.
  found->setState(Item::kStateCollapsed);
  binder->setItem(found);
  binder->updateContents();
  auto* page = new QVSearchPageCell(&table);
  // The page cell fills itself in setPageItem and needs no updateContents call, unlike the three
  // cells above.
  page->setPageItem(Page("P1", QVPage::kPageTypeUrl));
  auto* section = new QVSearchResultSectionCell(&table);
  section->setTitle(QString::fromStdString(text));
  struct Row {
    const char* name;
    QWidget* cell;
    std::vector<QLabel*> fields;
  };
  const std::vector<Row> rows = {{"contact", contact, {contact->textField(), contact->secordTextField()}},
                                 {"team", team, {team->title()}},
                                 {"binder", binder, {binder->textField()}},
                                 {"page", page, {page->textField()}},
                                 {"section", section, {section->titleTextField()}}};
  table.resize(340, 50 * static_cast<int>(rows.size()));
  // Rows are placed by hand, 50 high and 340 wide, which gives five rows in a table 250 high.
  for (size_t i = 0; i < rows.size(); ++i) rows[i].cell->setGeometry(0, 50 * static_cast<int>(i), 340, 50);
  table.show();
  for (const Row& row : rows) {
    // Forces the layout now, so that the field widths measured below are final without running the
    // event loop.
    row.cell->layout()->activate();
    for (QLabel* field : row.fields) {
      // The field's right edge, in the cell's coordinates, must not pass 340. A label that insists
      // on the full width of its text would push beyond it.
      EXPECT_LE(field->mapTo(row.cell, QPoint(field->width(), 0)).x(), row.cell->width()) << row.name;
      // Uses the field's own font and inner width. A text that fitted would come back whole,
      // without the ellipsis, so the next check also proves that the sample is long enough to be
      // cut.
      const QString cut =
          field->fontMetrics().elidedText(field->text(), Qt::ElideRight, field->contentsRect().width());
      EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << row.name << ": " << cut.toStdString();
      // Drawn: the same field as a plain label showing the shortened text.
      QLabel plain(cut);
      // Font, palette and size are copied so that the text is the only thing the two drawings can
      // differ in.
      plain.setFont(field->font());
      plain.setPalette(field->palette());
      plain.resize(field->size());
      EXPECT_EQ(Drawn(*field), Drawn(plain)) << row.name;
    }
  }
  // What is cut can be read whole in the tool tip.
  for (QLabel* field : {team->title(), binder->textField(), section->titleTextField()})
    EXPECT_EQ(field->toolTip().toStdString(), text);
}

TEST_F(SearchCellsTest, TableInsideRuleAndRowSeparators) {
  QVGlobalSearchResultTableView table;
  table.resize(300, 200);
  // The left and top edges count as outside, unlike in QRect::contains: x has to be above 0 and
  // below the width, so 299 is the last column inside a table 300 wide.
  EXPECT_FALSE(table.isInside({0, 10}));
  EXPECT_TRUE(table.isInside({299, 10}));
  EXPECT_FALSE(table.isInside({300, 10}));
  EXPECT_FALSE(table.isInside({10, 0}));
  QVSearchResultTableRow row;
  row.resize(200, 50);
  // The line fills the bottom pixel row, 49 of 50, and leaves 5 free on each side: 5 + 190 = 195
  // of 200.
  EXPECT_EQ(row.separatorRect(), QRect(5, 49, 190, 1));
  QVSearchMoreResultTableRow more;
  more.resize(200, 28);
  // The more row starts its line at 40 but ends it at the same 195, so the width is 155.
  EXPECT_EQ(more.separatorRect(), QRect(40, 27, 155, 1));
}

TEST_F(SearchCellsTest, SpinnerStandsInForTheClearButton) {
  QWidget bar;
  QVSearchField field(&bar);
  field.setGeometry(100, 10, 200, 22);
  // The frame is in the parent's coordinates, since the spinner is a sibling of the field. The
  // field ends at x 300 and the spinner at 282 + 13 = 295, 5 short of it; its top is 5 below the
  // field's.
  EXPECT_EQ(QVSearchFieldSpinner::spinnerFrame(field.geometry()), QRect(282, 15, 13, 14));
  QVSearchFieldSpinner::showProgressIndicator(field);
  QVLineSpinnerView* first = QVSearchFieldSpinner::progressIndicator(field);
  // Showing twice must not pile up spinners: the earlier one is replaced, and the count below
  // stays at one.
  QVSearchFieldSpinner::showProgressIndicator(field);
  int spinners = 0;
  // Looks only at the bar's direct children, where the spinner is placed; widgets inside the field
  // are not counted.
  for (QWidget* child : bar.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    spinners += dynamic_cast<QVLineSpinnerView*>(child) ? 1 : 0;
  EXPECT_EQ(spinners, 1);
  EXPECT_NE(QVSearchFieldSpinner::progressIndicator(field), first);
  EXPECT_EQ(QVSearchFieldSpinner::progressIndicator(field)->geometry(), QRect(282, 15, 13, 14));
  EXPECT_FALSE(field.isClearButtonEnabled());
  // Hiding has to undo both halves: the spinner goes and the clear button returns. The last show
  // proves that the pair can be switched again afterwards.
  QVSearchFieldSpinner::hideProgressIndicator(field);
  EXPECT_EQ(QVSearchFieldSpinner::progressIndicator(field), nullptr);
  EXPECT_TRUE(field.isClearButtonEnabled());
  QVSearchFieldSpinner::showProgressIndicator(field);
  EXPECT_FALSE(field.isClearButtonEnabled());
}

TEST_F(SearchCellsTest, TheFieldAnnouncesTheFocus) {
  QWidget window;
  QVSearchField field(&window);
  window.show();
  int heard = 0;
  QObject::connect(&field, &QVSearchField::controlDidBecomeFirstResponder, &field, [&heard] { ++heard; });
  // Qt gives keyboard focus only to a widget in the active window, and activation may take a turn
  // of the event loop, hence the wait below.
  window.activateWindow();
  field.setFocus();
  EXPECT_TRUE(qvtest::QtWaitFor([&heard] { return heard > 0; }, 2000));
  // The wait ends as soon as one signal is heard; this adds that the same focus change did not
  // send two.
  EXPECT_EQ(heard, 1);
}

TEST_F(SearchCellsTest, ChatInputDrawsItsPlaceholderOnlyWhileEmpty) {
  QVChatInputView input;
  input.resize(200, 60);
  input.setPlaceHolder("Say something");
  input.show();
  // Grabbing forces a paint, and drewPlaceHolder tells what the latest paint did. Each change of
  // text below therefore needs another grab before the flag is read.
  input.grab();
  EXPECT_TRUE(input.drewPlaceHolder());
  EXPECT_EQ(input.placeHolderTextColor(), QColor(Qt::gray));
  EXPECT_EQ(input.font().pointSizeF(), 12);
  input.setPlainText("hi");
  input.grab();
  EXPECT_FALSE(input.drewPlaceHolder());
  input.clear();
  input.grab();
  EXPECT_TRUE(input.drewPlaceHolder());
}

}  // namespace
