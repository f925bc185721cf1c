/*
 * Passes a script's text on with its origin mark; the exact type check also drops a number, which
 * toString() would otherwise turn into text.
 */
#include "app/web/QVJSManager.h"

#include <QWebEnginePage>

#include "app/web/QVWebPolicy.h"
#include "base/QvTracerClient.h"

QVJSManager::QVJSManager(QWebEnginePage& page, Receiver receiver, QObject* parent)
    : QObject(parent), page_(page), receiver_(std::move(receiver)) {}

void QVJSManager::postMessage(const QVariant& body) {
  if (body.typeId() != QMetaType::QString) {
    QV_LOG_INFO("script message without text ignored");
    return;
  }
  receiver_(body.toString().toStdString(), QVWebPolicy::isServerOrigin(page_.url()));
}
