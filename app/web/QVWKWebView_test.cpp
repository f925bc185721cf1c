// test-label: gui
// The Edit menu's commands on a page in the real engine: a case change
// replaces the selection in the page's field as typing would (a text that
// looks like markup goes in as text), the selection is what Use Selection
// for Find takes, finding goes through the page's matches both ways, the
// selection is brought into view, and pasting as plain text leaves the
// clipboard's styles behind.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QVariant>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <optional>

#include <gtest/gtest.h>

#include "app/uikit/QVTextEditCommands.h"
#include "app/web/QVWKWebView.h"
#include "testing/QtWaitFor.h"
#include "testing/fakes/WebTestApplication.h"

namespace {

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::WebTestApplication("QVWKWebView_test"));

constexpr int kWaitMs = 20000;

class PageEditing : public ::testing::Test {
 protected:
  void Load(const QString& body) {
    bool loaded = false;
    QObject::connect(&view_, &QWebEngineView::loadFinished, [&loaded](bool) { loaded = true; });
    view_.resize(400, 300);
    view_.setHtml("<html><body>" + body + "</body></html>");
    view_.show();
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return loaded; }, kWaitMs));
    view_.setFocus();
  }
  // The script's answer, once the page gave it.
  QVariant Run(const QString& script) {
    std::optional<QVariant> answer;
    view_.page()->runJavaScript(script, [&answer](const QVariant& value) { answer = value; });
    EXPECT_TRUE(qvtest::QtWaitFor([&] { return answer.has_value(); }, kWaitMs)) << script.toStdString();
    return answer.value_or(QVariant());
  }
  // The widget that holds the keyboard for the page.
  QWidget* Focus() { return view_.focusProxy() ? view_.focusProxy() : &view_; }
  bool WaitForSelection(const QString& text) {
    return qvtest::QtWaitFor([&] { return QVTextEditCommands::selection(Focus()) == text; }, kWaitMs);
  }

  QVWKWebView view_;
};

TEST_F(PageEditing, ACaseChangeReplacesTheSelectionInTheField) {
  Load("<input id='f' value='plans &lt;b&gt;for&lt;/b&gt; spring'>");
  Run("const f = document.getElementById('f'); f.focus(); f.setSelectionRange(0, 16);");
  ASSERT_TRUE(WaitForSelection("plans <b>for</b>"));
  ASSERT_TRUE(QVTextEditCommands::transformSelection(Focus(), QVTextEditCommands::Transformation::kUpperCase));
  EXPECT_TRUE(qvtest::QtWaitFor(
      [&] { return Run("document.getElementById('f').value").toString() == "PLANS <B>FOR</B> spring"; }, kWaitMs))
      << Run("document.getElementById('f').value").toString().toStdString();
  EXPECT_EQ(Run("document.querySelectorAll('b').length").toInt(), 0);
}

TEST_F(PageEditing, FindingGoesThroughTheMatchesBothWays) {
  Load("<p>first second</p><p>third second</p>");
  std::optional<QWebEngineFindTextResult> found;
  QObject::connect(view_.page(), &QWebEnginePage::findTextFinished,
                   [&found](const QWebEngineFindTextResult& result) { found = result; });
  const std::pair<bool, int> steps[] = {{false, 1}, {false, 2}, {true, 1}};
  for (const auto& [backward, active] : steps) {
    found.reset();
    EXPECT_TRUE(QVTextEditCommands::find(Focus(), "second", backward));
    ASSERT_TRUE(qvtest::QtWaitFor([&] { return found.has_value(); }, kWaitMs));
    EXPECT_EQ(found->numberOfMatches(), 2);
    EXPECT_EQ(found->activeMatch(), active) << (backward ? "backward" : "forward");
  }
}

TEST_F(PageEditing, JumpToSelectionScrollsItIntoView) {
  Load("<div style='height: 3000px'></div><p id='far'>far below</p>");
  Run("const r = document.createRange(); r.selectNodeContents(document.getElementById('far'));"
      "getSelection().removeAllRanges(); getSelection().addRange(r); scrollTo(0, 0);");
  ASSERT_TRUE(WaitForSelection("far below"));
  EXPECT_TRUE(QVTextEditCommands::jumpToSelection(Focus()));
  EXPECT_TRUE(qvtest::QtWaitFor([&] { return Run("window.scrollY").toInt() > 2000; }, kWaitMs));
}

TEST_F(PageEditing, PasteAndMatchStyleLeavesTheStylesBehind) {
  Load("<div id='e' contenteditable='true'></div>");
  Run("document.getElementById('e').focus();");
  auto* styled = new QMimeData;
  styled->setHtml("<b>bold</b>");
  styled->setText("bold");
  QApplication::clipboard()->setMimeData(styled);
  ASSERT_TRUE(QVTextEditCommands::pasteAndMatchStyle(Focus()));
  EXPECT_TRUE(qvtest::QtWaitFor(
      [&] { return Run("document.getElementById('e').textContent").toString() == "bold"; }, kWaitMs));
  EXPECT_EQ(Run("document.getElementById('e').querySelectorAll('b').length").toInt(), 0);
}

}  // namespace
