// test-label: acceptance
// test-timeout: 300
// A search in the tray popup, then the popup closed and opened again, as a
// user does it, signed in as the fixture's Ida: she opens the popup, clicks
// its search field, types part of a binder's name and the popup shows what
// was found, at that page's height;
// a click on the tray item closes the popup and the next one opens it. It
// opens as it did the first time: her whole timeline at its first size (no
// scroll bar), the search field empty; a search typed into it then is that
// text alone. The field is found where the accessibility bridge says it is
// (named "Search").
#include <gtest/gtest.h>

#include <optional>

#include "PopupTimeline.h"

namespace {

// The popup's search field as the bridge reads it: the edit field named
// "Search" in the popup's frame.
std::optional<qvtest::AccessibleTexts::Text> SearchField(qvtest::AccessibleTexts& texts, const QRect& popup) {
  std::optional<qvtest::AccessibleTexts::Text> field;
  texts.WaitFor([&](const qvtest::AccessibleTexts::Texts& shown) {
    for (const auto& text : shown) {
      if (text.role == "text" && text.name == "Search" && popup.contains(text.frame)) field = text;
    }
    return field.has_value();
  });
  return field;
}

// Clicks the popup's search field and types the text; true once the search
// for it was answered (the nth answer of the run).
bool Search(qvtest::QuorvelRun& run, qvtest::AccessibleTexts& texts, const QRect& popup,
            const std::string& text, int nth) {
  const auto field = SearchField(texts, popup);
  const auto window = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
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

// What the popup's search field holds now; none when it shows none.
std::optional<std::string> FieldText(qvtest::AccessibleTexts& texts, const QRect& popup) {
  const auto field = SearchField(texts, popup);
  if (!field) return std::nullopt;
  return field->text;
}

TEST(PopupSearchReopen, APopupClosedAfterASearchOpensAgainWholeWithAnEmptySearchField) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  qvtest::TrayHost tray(run);
  qvtest::SignInAndOpenPopup(run, texts, tray);
  if (HasFatalFailure()) return;
  const std::optional<QRect> first = qvtest::PopupFrame(run);
  ASSERT_TRUE(first) << run.Failure("popup");
  const QRect firstFrame = *first;

  ASSERT_TRUE(Search(run, texts, firstFrame, "Alpha", 1))
      << "no search answered: " << run.Failure("searched");
  // The search page took the popup's frame over: it has the results' height.
  const bool resized = run.WaitFor([&] {
    const std::optional<QRect> popup = qvtest::PopupFrame(run);
    return popup && popup->height() != firstFrame.height();
  });
  if (const std::optional<QRect> popup = qvtest::PopupFrame(run)) qvtest::SettledPicture(run, *popup);
  std::string picture = run.Step("searched");
  ASSERT_TRUE(resized) << "the search page did not size the popup: " << picture;

  qvtest::ClosePopup(run, tray, "closed");
  if (HasFatalFailure()) return;

  qvtest::OpenPopup(run, texts, tray, "reopened");
  if (HasFatalFailure()) return;
  const std::optional<QRect> reopened = qvtest::PopupFrame(run);
  ASSERT_TRUE(reopened) << run.Failure("reopened");
  picture = run.Step("reopened-whole");
  // Opened at the pointer, which the search moved: its place may differ.
  EXPECT_EQ(qvtest::Geometry(QRect(QPoint(), reopened->size())),
            qvtest::Geometry(QRect(QPoint(), firstFrame.size())))
      << "the popup opened again at another size than at first: " << picture;
  EXPECT_EQ(FieldText(texts, *reopened), std::optional<std::string>(""))
      << "the search field does not show empty: " << picture << "\n"
      << texts.Last();

  ASSERT_TRUE(Search(run, texts, *reopened, "Budget", 2))
      << "no second search answered: " << run.Failure("searched-again");
  const bool alone = run.WaitFor([&] {
    const std::optional<QRect> popup = qvtest::PopupFrame(run);
    return popup && FieldText(texts, *popup) == std::optional<std::string>("Budget");
  });
  picture = run.Step("searched-again");
  EXPECT_TRUE(alone) << "the second search is not its text alone: " << picture << "\n" << texts.Last();
}

}  // namespace
