// The texts a window shows its user: its title and every label's, button's
// and field's text or placeholder below it.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QWidget>
#include <string>
#include <vector>

namespace qvtest {

inline std::vector<std::string> WidgetTexts(const QWidget& window) {
  std::vector<std::string> texts = {window.windowTitle().toStdString()};
  for (const QLabel* label : window.findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    texts.push_back(button->text().toStdString());
  }
  for (const QLineEdit* field : window.findChildren<QLineEdit*>()) {
    texts.push_back(field->text().toStdString());
    texts.push_back(field->placeholderText().toStdString());
  }
  return texts;
}

// The texts that name the word (whole, any case).
inline std::vector<std::string> TextsNaming(const QWidget& window, const QString& word) {
  const QRegularExpression pattern("\\b" + QRegularExpression::escape(word) + "\\b",
                                   QRegularExpression::CaseInsensitiveOption);
  std::vector<std::string> found;
  for (const std::string& text : WidgetTexts(window)) {
    if (pattern.match(QString::fromStdString(text)).hasMatch()) found.push_back(text);
  }
  return found;
}

}  // namespace qvtest
