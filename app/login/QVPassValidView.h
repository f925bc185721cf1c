// The checklist under the sign-up form's password: one line per requirement
// of the server's rule, green with a check mark when met and grey with a
// "+" otherwise. It only shows the checklist's verdict; whether a password
// passes is the same pure verdict, whatever the lines last showed. Main
// thread.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "app/login/QVPasswordChecklist.h"

class QVPassValidView : public QWidget {
 public:
  using RuleCompletion = std::function<void(const std::optional<QVPasswordRule>& rule)>;
  // Asks for the server's rule; the answer may come at once or later.
  using RuleFetcher = std::function<void(RuleCompletion completion)>;

  explicit QVPassValidView(const RuleFetcher& fetchRule, QWidget* parent = nullptr);

  // Builds the lines of a rule in force, once; none for any other rule.
  void setPasswordRule(const std::optional<QVPasswordRule>& rule);
  const std::optional<QVPasswordRule>& passwordRule() const { return passwordRule_; }
  const std::vector<QLabel*>& passwordStrengthViews() const { return passwordStrengthViews_; }

  // Restyles the lines for the password and tells the completion (if any)
  // whether all are met and the height the list needs.
  void updateLayoutWithPassword(const QString& password,
                                const std::function<void(bool allMet, double height)>& completion);
  bool isValidPassword(const QString& password) const;

  static QLabel* fetchLabelWithTitle(const QString& title, const QColor& textColor, QWidget* parent);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeLines();

  std::optional<QVPasswordRule> passwordRule_;
  std::vector<QLabel*> passwordStrengthViews_;
};
