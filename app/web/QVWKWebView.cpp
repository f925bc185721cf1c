#include "app/web/QVWKWebView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QWebEnginePage>

void QVWKWebView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  for (const QWebEnginePage::WebAction hidden :
       {QWebEnginePage::DownloadImageToDisk, QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::OpenLinkInNewWindow,
        QWebEnginePage::OpenLinkInNewTab, QWebEnginePage::OpenLinkInNewBackgroundTab,
        QWebEnginePage::DownloadMediaToDisk, QWebEnginePage::InspectElement, QWebEnginePage::ViewSource,
        QWebEnginePage::SavePage}) {
    menu->removeAction(pageAction(hidden));
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}
