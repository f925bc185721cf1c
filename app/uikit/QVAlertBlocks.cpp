#include "QVAlertBlocks.h"

#include <QAbstractButton>

#include "QVLocalizedString.h"

namespace {

QMessageBox::Icon IconOf(int style) {
  switch (style) {
    case QVAlertBlocks::kInformational:
      return QMessageBox::Information;
    case QVAlertBlocks::kCritical:
      return QMessageBox::Critical;
    default:
      return QMessageBox::Warning;
  }
}

}  // namespace

QVAlertBlocks::QVAlertBlocks(QWidget* parent, const QString& message, const QString& informativeText, int style,
                             const QStringList& buttonTitles, Handler handler)
    : QMessageBox(parent), handler_(std::move(handler)) {
  setText(message);
  setInformativeText(informativeText);
  setIcon(IconOf(style));
  for (const QString& title : buttonTitles) addButton(title, QMessageBox::ActionRole);
  connect(this, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
    returnCode_ = kFirstButtonReturn + buttons().indexOf(button);
  });
}

void QVAlertBlocks::alertDidEnd() {
  if (handler_) handler_(returnCode_);
}

QVAlertBlocks* QVAlertBlocks::showSheetModalForWindow(QWidget* window, const QString& message,
                                                      const QString& informativeText, int style,
                                                      const QStringList& buttonTitles, Handler handler) {
  auto* alert = new QVAlertBlocks(window, message, informativeText, style, buttonTitles, std::move(handler));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  connect(alert, &QDialog::finished, alert, [alert] { alert->alertDidEnd(); });
  alert->open();
  return alert;
}

qint64 QVAlertBlocks::showModalMessage(const QString& message, const QString& informativeText, int style,
                                       const QStringList& buttonTitles, Handler handler) {
  QVAlertBlocks alert(nullptr, message, informativeText, style, buttonTitles, std::move(handler));
  alert.setWindowModality(Qt::ApplicationModal);
  alert.exec();
  alert.alertDidEnd();
  return alert.returnCode();
}

void QVAlertBlocks::showModleMessage(const QString& message, const QString& title) {
  QVAlertBlocks alert(nullptr, message, QString(), kWarning, {QString::fromStdString(QVLocalizedString("OK"))}, nullptr);
  alert.setWindowTitle(title);
  alert.exec();
}
