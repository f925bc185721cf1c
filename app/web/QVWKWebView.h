// The page's view: its context menu offers no image or link downloads, no
// new windows and no inspector.
#pragma once

#include <QWebEngineView>

class QVWKWebView final : public QWebEngineView {
 public:
  using QWebEngineView::QWebEngineView;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
};
