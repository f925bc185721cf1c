// The application's questions (its modal message boxes) as a user meets
// them: found by a text they show, read as a screen reader reads it, and
// answered with the button of a name.
#pragma once

#include <xcb/xcb.h>

#include <QRect>
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "testing/acceptance/AccessibleTexts.h"
#include "testing/acceptance/QuorvelRun.h"

namespace qvtest {

struct ShownQuestion {
  xcb_window_t window = 0;
  QRect frame;
};

// The top-most window that holds a showing text of that name, once one
// does; none when none did within the time.
inline std::optional<ShownQuestion> QuestionShowing(QuorvelRun& run, AccessibleTexts& texts,
                                                    const std::string& name,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  std::optional<ShownQuestion> found;
  texts.WaitFor(
      [&](const AccessibleTexts::Texts& shown) {
        for (const auto& text : shown) {
          if (text.name != name || text.frame.isEmpty()) continue;
          for (const auto& window : run.desktop().ViewableWindows()) {
            const QRect frame(window.frame.x, window.frame.y, window.frame.width, window.frame.height);
            if (frame.contains(text.frame)) found = ShownQuestion{window.window, frame};
          }
        }
        return found.has_value();
      },
      timeout);
  return found;
}

// Clicks the question's button of that name; true once its window went.
inline bool AnswerQuestion(QuorvelRun& run, AccessibleTexts& texts, const ShownQuestion& question,
                           const std::string& button) {
  if (!texts.Click(button, {}, question.frame)) return false;
  return run.WaitFor([&] {
    const auto windows = run.desktop().ViewableWindows();
    return std::none_of(windows.begin(), windows.end(),
                        [&](const auto& window) { return window.window == question.window; });
  });
}

}  // namespace qvtest
