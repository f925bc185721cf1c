/*
 * A line edit that keeps recent searches, stored in QSettings under the autosave name, and reports
 * gaining focus to its delegate first and then by signal.
 */
#include "QVSearchField.h"

#include <QSettings>

QVSearchField::QVSearchField(QWidget* parent) : QLineEdit(parent) { setClearButtonEnabled(true); }

void QVSearchField::setRecentSearches(const QStringList& searches) {
  recentSearches_ = searches;
  if (!recentsAutosaveName_.isEmpty()) QSettings().setValue(recentsAutosaveName_, recentSearches_);
}

void QVSearchField::setRecentsAutosaveName(const QString& name) {
  recentsAutosaveName_ = name;
  // The stored list replaces the one in memory, so the name has to be set before any searches that
  // are to be kept.
  if (!name.isEmpty()) recentSearches_ = QSettings().value(name).toStringList();
}

void QVSearchField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (extendDelegate_) extendDelegate_->controlDidBecomeFirstResponder(*this);
  emit controlDidBecomeFirstResponder(this);
}
