/*
 * Shows a password rule as a column of labels and restyles them for each password it is given. The
 * constructor passes a callback to the fetcher; when a rule arrives, setPasswordRule creates the
 * labels and placeLines positions them by hand, as it does again on a resize. Labels and verdict
 * lines are paired by index, which works because both come from the same stored rule, in the same
 * order and without its zero counts.
 */
#include "app/login/QVPassValidView.h"

#include <QPointer>

#include "app/login/QVLoginLook.h"

#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVFontExtension.h"

namespace {

constexpr int kLineLeft = 20;
// The height of one label; rows are QVPasswordChecklist::kLineHeight = 21 apart, which leaves a
// gap of 5.
constexpr int kLineHeight = 16;

void Style(QLabel* label, const QString& text, const QColor& color) {
  QVSetTextColor(label, color);
  label->setText(text);
}

}  // namespace

QVPassValidView::QVPassValidView(const RuleFetcher& fetchRule, QWidget* parent) : QWidget(parent) {
  if (!fetchRule) return;
  // The answer may come after the view is gone; the guarded pointer is then null and the rule is
  // dropped.
  QPointer<QVPassValidView> self(this);
  fetchRule([self](const std::optional<QVPasswordRule>& rule) {
    if (self) self->setPasswordRule(rule);
  });
}

QLabel* QVPassValidView::fetchLabelWithTitle(const QString& title, const QColor& textColor, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(QVFontExtension::quorvelRegularFontWithSize(12));
  Style(label, title, textColor);
  return label;
}

void QVPassValidView::setPasswordRule(const std::optional<QVPasswordRule>& rule) {
  if (passwordRule_) return;  // the lines are built once
  // A rule that sets no requirement is stored as none, so a later call can still install a real
  // one.
  passwordRule_ = QVPasswordChecklist::ruleInForce(rule);
  if (!passwordRule_) return;
  for (const QVPasswordChecklist::Line& line : QVPasswordChecklist::initialLines(*passwordRule_)) {
    QLabel* label = fetchLabelWithTitle(line.text, QVColorExtension::quorvelGray60Color(), this);
    label->show();
    passwordStrengthViews_.push_back(label);
  }
  // Adding labels causes no resize event, so they have to be placed here.
  placeLines();
}

void QVPassValidView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeLines();
}

// Line i: 21 x i below the top, 20 in from the left, to the right edge.
void QVPassValidView::placeLines() {
  for (size_t index = 0; index < passwordStrengthViews_.size(); ++index) {
    // Row 2 starts at 42; a view narrower than 20 gives a width of 0, not a negative one.
    passwordStrengthViews_[index]->setGeometry(
        kLineLeft, static_cast<int>(QVPasswordChecklist::kLineHeight * static_cast<double>(index)),
        std::max(0, width() - kLineLeft), kLineHeight);
  }
}

void QVPassValidView::updateLayoutWithPassword(const QString& password,
                                               const std::function<void(bool allMet, double height)>& completion) {
  const QVPasswordChecklist::Verdict verdict = QVPasswordChecklist::evaluate(passwordRule_, password);
  for (size_t index = 0; index < verdict.lines.size() && index < passwordStrengthViews_.size(); ++index) {
    const QVPasswordChecklist::Line& line = verdict.lines[index];
    Style(passwordStrengthViews_[index], line.text,
          line.met ? QVColorExtension::quorvelGreenColor() : QVColorExtension::quorvelGray60Color());
  }
  if (completion) completion(verdict.allMet, verdict.height);
}

// Until a rule in force is stored, any non-empty password passes.
bool QVPassValidView::isValidPassword(const QString& password) const {
  return QVPasswordChecklist::isValidPassword(passwordRule_, password);
}
