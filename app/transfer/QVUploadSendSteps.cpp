/*
 * Holds helpers that keep no state of their own: alert and title texts built around one localized
 * word, a check for an empty selection, window geometry with its animation, and a file copy. The
 * animation and the save dialog return at once and deliver their outcome later through the
 * callback they were given.
 */
#include "app/transfer/QVUploadSendSteps.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>
#include <filesystem>

#include "base/QvTracerClient.h"

#include "app/config/QVLocalizedCustomize.h"
#include "app/uikit/QVAlertBlocks.h"

QString QVUploadSendSteps::binderWord() {
  return QString::fromStdString(QVLocalizedCustomize::localizedStringWithName("binder"));
}

QString QVUploadSendSteps::newBinderTitle() { return QObject::tr("Create a new %1").arg(binderWord()); }

QString QVUploadSendSteps::selectBinderMessage() {
  return QObject::tr("Please select a %1 you want to save!").arg(binderWord());
}

bool QVUploadSendSteps::requireBinders(QWidget* window, const std::vector<std::shared_ptr<QVBinder>>& binders) {
  if (!binders.empty()) return true;
  QVAlertBlocks::showSheetModalForWindow(window, selectBinderMessage(), QString(), QVAlertBlocks::kWarning,
                                         {QObject::tr("OK")}, nullptr);
  return false;
}

QRect QVUploadSendSteps::sentAwayFrame(const QRect& frame, const QRect& screen) {
  // Only y changes: a 250 high frame on a screen starting at y 0 goes to y -250, so its bottom
  // edge meets the screen's top.
  return QRect(frame.x(), screen.y() - frame.height(), frame.width(), frame.height());
}

void QVUploadSendSteps::slideAway(QWidget* window, int milliseconds, std::function<void()> then) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // The window is the animation's parent, so destroying it early also drops the slide, and then
  // does not run.
  auto* slide = new QPropertyAnimation(window, "pos", window);
  slide->setDuration(milliseconds);
  slide->setEndValue(sentAwayFrame(window->frameGeometry(), screen ? screen->geometry() : QRect()).topLeft());
  QObject::connect(slide, &QPropertyAnimation::finished, window, [window, then = std::move(then)] {
    window->close();
    then();
  });
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void QVUploadSendSteps::chooseSavePlaceInDialog(QWidget* window, const QString& proposedName,
                                                std::function<void(const QString& path)> chosen) {
  auto* dialog = new QFileDialog(window, QObject::tr("Save To Local"), proposedName);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  // fileSelected comes only on acceptance, which is why declining leaves chosen uncalled.
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) { chosen(path); });
  dialog->open();
}

bool QVUploadSendSteps::saveCopy(const std::string& source, const std::string& target) {
  std::error_code error;
  // copy_file without options refuses an existing target, so it has to be cleared first.
  std::filesystem::remove_all(target, error);
  if (source.empty() || !std::filesystem::copy_file(source, target, error)) {
    QV_LOG_ERROR("saving an upload to a file failed: %s", error.message().c_str());
    return false;
  }
  return true;
}
