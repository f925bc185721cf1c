// The page's view: its context menu offers no image or link downloads, no
// new windows and no inspector; the Edit menu's commands reach its page.
#pragma once

#include <QWebEngineView>

#include "app/uikit/QVPageEditing.h"

class QVWKWebView final : public QWebEngineView, public QVPageEditing {
 public:
  using QWebEngineView::QWebEngineView;

  QString pageSelection() const override { return selectedText(); }
  void replacePageSelection(const QString& text) override;
  void findInPage(const QString& text, bool backward) override;
  void jumpToPageSelection() override;
  void pasteAndMatchStyle() override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};
