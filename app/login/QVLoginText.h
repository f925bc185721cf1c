// The login window's texts: the application's string table by English key.
#pragma once

#include <QString>

#include "uikit/QVLocalizedString.h"

inline QString QVLoginText(const char* key) {
  return QString::fromStdString(QVLocalizedString(key));
}
