// The application's string table as text for widgets.
#pragma once

#include <QString>
#include <string>

#include "app/uikit/QVLocalizedString.h"

inline QString QVLocalizedText(const std::string& key) {
  return QString::fromStdString(QVLocalizedString(key));
}
