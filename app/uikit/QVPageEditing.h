// What the Edit menu asks of a web page's view, which the web windows' view
// gives: the page's selected text, replacing the selection as typing would,
// finding a text, bringing the selection into view, and pasting the
// clipboard's text without its styles. Main thread.
#pragma once

#include <QString>

class QVPageEditing {
 public:
  virtual ~QVPageEditing();
  virtual QString pageSelection() const = 0;
  // In the field or editable part that holds the selection; elsewhere the
  // page is left as it is.
  virtual void replacePageSelection(const QString& text) = 0;
  virtual void findInPage(const QString& text, bool backward) = 0;
  virtual void jumpToPageSelection() = 0;
  virtual void pasteAndMatchStyle() = 0;
};
