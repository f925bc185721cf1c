/*
 * Asks the desktop's file manager over D-Bus to select a file, and falls back to opening its
 * folder. reveal only supplies the session bus and the desktop's opener; revealThrough does the
 * work with whatever bus and opener it is given. It returns once the call is sent, so the handler
 * holds its own folder and opener for the later answer.
 */
#include "app/transfer/QVFileManagerReveal.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <filesystem>

#include "base/QvTracerClient.h"

void QVFileManagerReveal::reveal(const std::string& path) {
  revealThrough(QDBusConnection::sessionBus(), path,
                [](const QUrl& folder) { QDesktopServices::openUrl(folder); });
}

void QVFileManagerReveal::revealThrough(const QDBusConnection& connection, const std::string& path,
                                        OpenFolder openFolder, int timeoutMs) {
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString()} << QString();
  const QUrl folder =
      QUrl::fromLocalFile(QString::fromStdString(std::filesystem::path(path).parent_path().string()));
  // A call that cannot go out at all is finished already; the watcher then
  // reports it on the next turn of the main loop, as it reports any answer.
  auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, timeoutMs));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [folder, openFolder = std::move(openFolder)](QDBusPendingCallWatcher* finished) {
                     // The watcher has no parent, so it is released here, before the early return,
                     // and deferred because it is still emitting.
                     finished->deleteLater();
                     if (!finished->isError()) return;
                     QV_LOG_INFO("the file manager did not show the file (%s), opening its folder",
                                 finished->error().name().toUtf8().constData());
                     if (openFolder) openFolder(folder);
                   });
}
