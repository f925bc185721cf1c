// The popup header's search field. Gaining the keyboard focus is its
// "became first responder": it tells its extend delegate, when one is set,
// and then announces it with controlDidBecomeFirstResponder, which the
// header takes as the signal to show the search page. The field keeps its
// recent searches (stored under its autosave name once it has one). Its
// picture buttons are named for a screen reader by their actions' tool tips,
// the clear button (the one action without) "Clear". Main thread.
#pragma once

#include <QLineEdit>
#include <QStringList>

class QVSearchField;

class QVSearchFieldDelegate {
 public:
  virtual ~QVSearchFieldDelegate() = default;
  virtual void controlDidBecomeFirstResponder(QVSearchField& field) = 0;
};

class QVSearchField : public QLineEdit {
  Q_OBJECT

 public:
  explicit QVSearchField(QWidget* parent = nullptr);

  // Not owned; must outlive the field or be cleared first.
  QVSearchFieldDelegate* extendDelegate() const { return extendDelegate_; }
  void setExtendDelegate(QVSearchFieldDelegate* delegate) { extendDelegate_ = delegate; }

  const QStringList& recentSearches() const { return recentSearches_; }
  void setRecentSearches(const QStringList& searches);
  // The settings key the recent searches live under; an empty name keeps them
  // in memory only. Setting a name reads what was stored under it.
  const QString& recentsAutosaveName() const { return recentsAutosaveName_; }
  void setRecentsAutosaveName(const QString& name);

 signals:
  void controlDidBecomeFirstResponder(QVSearchField* field);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  QVSearchFieldDelegate* extendDelegate_ = nullptr;
  QStringList recentSearches_;
  QString recentsAutosaveName_;
};
