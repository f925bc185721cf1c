// A section header of the search results: its title, cut at the tail with an
// ellipsis when the row is narrower, and its expand button. Main thread.
#pragma once

#include <QLabel>
#include <QWidget>

#include "app/uikit/QVCursorButton.h"

class QVSearchResultSectionCell : public QWidget {
 public:
  explicit QVSearchResultSectionCell(QWidget* parent = nullptr);

  QLabel* titleTextField() const { return titleTextField_; }
  // The title, with the whole of it as the tool tip for when it is cut.
  void setTitle(const QString& title);
  QVCursorButton* expandButton() const { return expandButton_; }
  // "search_expand" or "search_collapse".
  void setExpandImage(const QString& name);
  const QString& expandImage() const { return expandImage_; }

 private:
  QLabel* titleTextField_;
  QVCursorButton* expandButton_;
  QString expandImage_;
};
