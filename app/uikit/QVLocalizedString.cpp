/*
 * Looks keys up through Qt's installed translators; an untranslated key returns as itself.
 */
#include "app/uikit/QVLocalizedString.h"

#include <QCoreApplication>

std::string QVLocalizedString(const std::string& key) {
  return QCoreApplication::translate("Localizable", key.c_str()).toStdString();
}
