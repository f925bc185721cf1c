/*
 * Looks keys up in Qt's installed translations, under the context "Localizable".
 */
#include "app/text/QVLocalizedString.h"

#include <QCoreApplication>

std::string QVLocalizedString(const std::string& key) {
  return QCoreApplication::translate("Localizable", key.c_str()).toStdString();
}
