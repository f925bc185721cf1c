#include "QVUploadSendSteps.h"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QWidget>

#include "shell/QVLocalizedCustomize.h"
#include "uikit/QVAlertBlocks.h"

QString QVUploadSendSteps::binderWord() {
  return QString::fromStdString(QVLocalizedCustomize::localizedStringWithName("binder"));
}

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
  return QRect(frame.x(), screen.y() - frame.height(), frame.width(), frame.height());
}

void QVUploadSendSteps::slideAway(QWidget* window, int milliseconds, std::function<void()> then) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  auto* slide = new QPropertyAnimation(window, "pos", window);
  slide->setDuration(milliseconds);
  slide->setEndValue(sentAwayFrame(window->frameGeometry(), screen ? screen->geometry() : QRect()).topLeft());
  QObject::connect(slide, &QPropertyAnimation::finished, window, [window, then = std::move(then)] {
    window->close();
    then();
  });
  slide->start(QAbstractAnimation::DeleteWhenStopped);
}
