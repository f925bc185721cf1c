/*
 * Adds a trimmed context menu and a few editing and search commands to the web view. Replacing the
 * selection and scrolling to it run as scripts through RunOnPage, which passes no callback, so
 * both return without waiting for a result; finding and pasting use the engine's own actions.
 */
#include "app/web/QVWKWebView.h"

#include <QContextMenuEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QWebEnginePage>
#include <QWebEngineScript>

void QVWKWebView::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = createStandardContextMenu();
  for (const QWebEnginePage::WebAction hidden :
       {QWebEnginePage::DownloadImageToDisk, QWebEnginePage::DownloadLinkToDisk, QWebEnginePage::OpenLinkInNewWindow,
        QWebEnginePage::OpenLinkInNewTab, QWebEnginePage::OpenLinkInNewBackgroundTab,
        QWebEnginePage::DownloadMediaToDisk, QWebEnginePage::InspectElement, QWebEnginePage::ViewSource,
        QWebEnginePage::SavePage}) {
    // The standard menu holds the page's shared actions, so each is matched by pointer; one that
    // is not in this menu is simply skipped.
    menu->removeAction(pageAction(hidden));
  }
  // popup returns while the menu is still open, so the menu has to delete itself on closing.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

namespace {

// Run apart from the page's own scripts, which could replace what these call;
// the document is the same.
void RunOnPage(QWebEnginePage& page, const QString& script) {
  page.runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

}  // namespace

// A JSON document needs an array or object at its top, so the text is wrapped in an array and the
// script takes element 0: say "hi" travels as ["say \"hi\""][0].
void QVWKWebView::replacePageSelection(const QString& text) {
  // The text goes in as a JSON string, never as script.
  const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
  RunOnPage(*page(), QStringLiteral("document.execCommand('insertText', false, %1[0]);").arg(literal));
}

void QVWKWebView::findInPage(const QString& text, bool backward) {
  page()->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
}

// Does nothing without a selection. A range often starts in a text node, which has no
// scrollIntoView, so its parent element is scrolled instead; nodeType 1 is an element.
void QVWKWebView::jumpToPageSelection() {
  RunOnPage(*page(), QStringLiteral("(() => { const s = window.getSelection(); if (!s.rangeCount) return;"
                                    " const n = s.getRangeAt(0).startContainer;"
                                    " (n.nodeType === 1 ? n : n.parentElement).scrollIntoView({block: 'center'}); })();"));
}

void QVWKWebView::pasteAndMatchStyle() {
  triggerPageAction(QWebEnginePage::PasteAndMatchStyle);
}
