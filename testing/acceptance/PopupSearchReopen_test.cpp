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

#include "testing/acceptance/PopupTimeline.h"

namespace {

// What the popup's search field holds now; none when it shows none.
std::optional<std::string> FieldText(qvtest::AccessibleTexts& texts, const QRect& popup) {
  const auto field = qvtest::SearchField(texts, popup);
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

  ASSERT_TRUE(qvtest::Search(run, texts, firstFrame, "Alpha", 1))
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
  // The popup as it opened: the same screen as the step before.
  picture = run.StepOfSameScreen("reopened-whole");
  // Opened at the pointer, which the search moved: its place may differ.
  EXPECT_EQ(qvtest::Geometry(QRect(QPoint(), reopened->size())),
            qvtest::Geometry(QRect(QPoint(), firstFrame.size())))
      << "the popup opened again at another size than at first: " << picture;
  EXPECT_EQ(FieldText(texts, *reopened), std::optional<std::string>(""))
      << "the search field does not show empty: " << picture << "\n"
      << texts.Last();

  ASSERT_TRUE(qvtest::Search(run, texts, *reopened, "Budget", 2))
      << "no second search answered: " << run.Failure("searched-again");
  const bool alone = run.WaitFor([&] {
    const std::optional<QRect> popup = qvtest::PopupFrame(run);
    return popup && FieldText(texts, *popup) == std::optional<std::string>("Budget");
  });
  picture = run.Step("searched-again");
  EXPECT_TRUE(alone) << "the second search is not its text alone: " << picture << "\n" << texts.Last();
}

}  // namespace
