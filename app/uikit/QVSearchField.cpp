/*
 * Names the inner buttons as each is polished, and on focus-in calls the delegate first and emits
 * the signal second. The recent searches live in memory and are copied to QSettings while an
 * autosave name is set.
 */
#include "app/uikit/QVSearchField.h"

#include <QAction>
#include <QChildEvent>
#include <QSettings>
#include <QToolButton>

QVSearchField::QVSearchField(QWidget* parent) : QLineEdit(parent) { setClearButtonEnabled(true); }

void QVSearchField::childEvent(QChildEvent* event) {
  QLineEdit::childEvent(event);
  // The field makes a button for each of its actions; by the time it is
  // polished the button holds its action.
  auto* button = event->type() == QEvent::ChildPolished ? qobject_cast<QToolButton*>(event->child()) : nullptr;
  // A button that already has a name keeps it.
  if (!button || !button->defaultAction() || !button->accessibleName().isEmpty()) return;
  const QString tip = button->defaultAction()->toolTip();
  button->setAccessibleName(tip.isEmpty() ? tr("Clear") : tip);
}

void QVSearchField::setRecentSearches(const QStringList& searches) {
  recentSearches_ = searches;
  if (!recentsAutosaveName_.isEmpty()) QSettings().setValue(recentsAutosaveName_, recentSearches_);
}

void QVSearchField::setRecentsAutosaveName(const QString& name) {
  recentsAutosaveName_ = name;
  // Replaces the searches held so far, with an empty list if nothing was stored; an empty name
  // leaves them as they are.
  if (!name.isEmpty()) recentSearches_ = QSettings().value(name).toStringList();
}

void QVSearchField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (extendDelegate_) extendDelegate_->controlDidBecomeFirstResponder(*this);
  emit controlDidBecomeFirstResponder(this);
}
